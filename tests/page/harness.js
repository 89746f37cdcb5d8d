'use strict';

// Drives the configured launcher page in Debian's chromium with a scripted bridge object in place
// of the desktop shell. The page is served from loopback; every other request (the web fonts) is
// refused at once, so nothing waits on the network, unless a suite asks for a font host that
// accepts connections and never answers.

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const assert = require('node:assert/strict');
const {after, before} = require('node:test');
const {launchBrowser} = require('./browser.js');

const PAGE_FILES = {
  '/index.html': 'text/html; charset=utf-8',
  '/style.css': 'text/css; charset=utf-8',
  '/js/launcher.js': 'text/javascript; charset=utf-8',
};

function pageDir() {
  const dir = process.env.VORNHOLD_PAGE_DIR;
  if (!dir) throw new Error('VORNHOLD_PAGE_DIR must name the configured page (<build>/ui)');
  return dir;
}

async function startServer(dir) {
  const server = http.createServer((req, res) => {
    const file = new URL(req.url, 'http://page').pathname;
    const type = PAGE_FILES[file];
    if (!type) {
      res.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(path.join(dir, file));
    res.writeHead(200, {'content-type': type, 'cache-control': 'no-store'}).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {base, close: () => new Promise((resolve) => server.close(resolve))};
}

// The hosts of the page's web fonts.
const FONT_HOSTS = ['fonts.googleapis.com', 'fonts.gstatic.com'];

// Accepts every connection and never sends a byte, as a network that drops packets looks to a
// browser that has connected.
async function startBlackhole() {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Runs inside the page before its own script, with the script of answers taken from the page's
// query ("bridge"; without it the page gets no bridge at all). Each command's answers: {value}
// resolves, {reject} rejects with that string, {hold: true} waits for release(). An array gives
// successive calls successive answers, the last one repeating. Subscriptions are scripted under
// "listen:<event>" and succeed when not scripted.
function installFakeBridge() {
  const scripted = new URLSearchParams(location.search).get('bridge');
  if (scripted === null) return;
  const script = JSON.parse(scripted);
  const calls = [];
  const held = [];
  const handlers = {};
  const used = {};
  const macrotask = () => new Promise((resolve) => setTimeout(resolve, 0));

  function nextAnswer(key) {
    const entry = script[key];
    if (!Array.isArray(entry)) return entry;
    const index = used[key] ?? 0;
    used[key] = index + 1;
    return entry[Math.min(index, entry.length - 1)];
  }

  function answer(key, outcome) {
    if (outcome === undefined) return Promise.reject(`unscripted ${key}`);
    if (outcome.hold) return new Promise((resolve, reject) => held.push({key, resolve, reject}));
    if ('reject' in outcome) return Promise.reject(outcome.reject);
    return Promise.resolve(outcome.value === undefined ? null : structuredClone(outcome.value));
  }

  window.__VORNHOLD__ = {
    core: {
      invoke(name, args) {
        calls.push({call: name, args: JSON.parse(JSON.stringify(args ?? null))});
        return answer(name, nextAnswer(name));
      },
    },
    event: {
      listen(name, handler) {
        const key = 'listen:' + name;
        calls.push({call: key});
        return answer(key, nextAnswer(key) ?? {value: null}).then(() => {
          (handlers[name] ??= []).push(handler);
        });
      },
    },
  };

  window.__fakeBridge = {
    calls,
    held: () => held.map((h) => h.key),
    async release(key, outcome) {
      const index = held.findIndex((h) => h.key === key);
      if (index < 0) throw new Error(`nothing held for ${key}`);
      const [entry] = held.splice(index, 1);
      if ('reject' in outcome) {
        entry.reject(outcome.reject);
      } else {
        entry.resolve(outcome.value ?? null);
      }
      await macrotask();
    },
    async emit(name, event) {
      for (const handler of handlers[name] ?? []) handler(event);
      await macrotask();
    },
  };
}

// The page chains its work on promises only, so one macrotask lets every unheld reply land.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

async function click(page, id) {
  await page.click('#' + id);
  await settle(page);
}

function snapshot(page) {
  return page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    return {
      status: el('status-text').textContent,
      chip: el('status-chip').className,
      headline: el('client-version').textContent,
      blurb: el('client-blurb').textContent,
      identity: el('identity-blurb').textContent,
      play: el('btn-play').textContent,
      playEnabled: !el('btn-play').disabled,
      checkEnabled: !el('btn-check').disabled,
      saveEnabled: !el('btn-save-id').disabled,
      progressShown: !el('progress-zone').hidden,
      progressLabel: el('progress-label').textContent,
      percent: el('progress-pct').textContent,
      fill: el('progress-fill').style.width,
      bytes: el('progress-bytes').textContent,
      key: el('inp-key').value,
      name: el('inp-name').value,
    };
  });
}

// Compares only the members that `expected` names, so a case states what it is about.
async function expectState(page, expected, label) {
  const actual = await snapshot(page);
  const picked = Object.fromEntries(Object.keys(expected).map((k) => [k, actual[k]]));
  assert.deepEqual(picked, expected, label);
}

function calls(page) {
  return page.evaluate(() => window.__fakeBridge.calls);
}

async function waitHeld(page, key) {
  try {
    await page.waitForFunction((k) => window.__fakeBridge.held().includes(k), key, {
      timeout: STEP_LIMIT_MS,
    });
  } catch {
    const state = await page.evaluate(() => window.__fakeBridge.held());
    assert.fail(`expected a held ${key}; held: ${JSON.stringify(state)}`);
  }
}

function release(page, key, outcome) {
  return page.evaluate(([k, o]) => window.__fakeBridge.release(k, o), [key, outcome]);
}

// `payload` undefined sends an event object without a payload member.
function emit(page, name, payload) {
  return page.evaluate(
      ([n, hasPayload, p]) => window.__fakeBridge.emit(n, hasPayload ? {payload: p} : {}),
      [name, payload !== undefined, payload ?? null]);
}

// A slow, busy machine may take many seconds for a browser step; these limits only end a run that
// is stuck, they time nothing.
const STEP_LIMIT_MS = 60000;

// One server, one browser and one page per test file. Each case navigates the page afresh, which
// drops every script state of the case before. With `fonts: 'blackhole'` the font hosts resolve
// to a loopback server that accepts and never answers. Once the browser or its page is lost, every
// later case fails at once with the cause, and so does the end of the file. `executablePath`
// starts another browser in place of Debian's.
function pageSuite({fonts = 'refused', executablePath} = {}) {
  const env = {runs: 0};
  before(async () => {
    env.server = await startServer(pageDir());
    const args = [];
    if (fonts === 'blackhole') {
      env.blackhole = await startBlackhole();
      const rules = FONT_HOSTS.map((host) => `MAP ${host} 127.0.0.1:${env.blackhole.port}`);
      args.push(`--host-resolver-rules=${rules.join(',')}`);
    }
    env.session = await launchBrowser(args, {executablePath});
    env.browser = env.session.browser;
    const context = await env.browser.newContext();
    const base = env.server.base;
    const reachable = (url) =>
        url.startsWith(base + '/') || (env.blackhole && FONT_HOSTS.includes(new URL(url).hostname));
    await context.route(
        '**/*', (route) => reachable(route.request().url()) ? route.continue() : route.abort());
    env.page = await context.newPage();
    env.session.watch(env.page);
    env.page.setDefaultTimeout(STEP_LIMIT_MS);
    env.page.setDefaultNavigationTimeout(STEP_LIMIT_MS);
    await env.page.addInitScript(installFakeBridge);
  });
  after(async () => {
    await env.session?.close();
    await env.server?.close();
    await env.blackhole?.close();
    if (env.session?.lost) throw env.session.error();
  });
  // `waitUntil` as for page.goto: a page whose font sheet never arrives never fires its load event.
  env.open = async ({script, bridge = true, viewport, reducedMotion, waitUntil = 'load'} = {}) => {
    if (env.session?.lost) throw env.session.error();
    const page = env.page;
    await page.setViewportSize(viewport ?? {width: 920, height: 780});
    await page.emulateMedia({reducedMotion: reducedMotion ?? 'no-preference'});
    const query = new URLSearchParams({run: String(++env.runs)});
    if (bridge) query.set('bridge', JSON.stringify(script ?? {}));
    await page.goto(`${env.server.base}/index.html?${query}`, {waitUntil});
    await settle(page);
    return page;
  };
  return env;
}

// Replies as the backend gives them.
const replies = {
  status: (playable, launcher_version = '0.1.9') => ({
    launcher_version,
    build_version: '0.1.9',
    manifest_version: null,
    installed_client_version: playable ? '1.4.0' : null,
    last_check: null,
    generated_at: null,
    playable,
  }),
  check: ({launcher = false, client = false, target = '0.2.0'} = {}) => ({
    launcher_update_available: launcher,
    client_update_available: client,
    target_launcher_version: target,
    target_client_version: '1.5.0',
  }),
  player: (key_configured, display_name = null) => ({key_configured, display_name}),
};

const HOLD = {
  hold: true
};

// A launcher with a playable client, no saved identity and nothing to update; cases override
// what they are about.
function launcherScript(overrides = {}) {
  return {
    get_status: {value: replies.status(true)},
    get_player_status: {value: replies.player(false)},
    check_for_updates: {value: replies.check()},
    download_client: {value: null},
    launch_game: {value: null},
    ...overrides,
  };
}

module.exports = {
  HOLD,
  STEP_LIMIT_MS,
  calls,
  click,
  emit,
  expectState,
  launcherScript,
  pageSuite,
  release,
  replies,
  waitHeld,
};
