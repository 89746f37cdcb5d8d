'use strict';

// Starts Debian's chromium for the page tests and watches it. A browser that exits, drops its
// connection or loses its page ends every wait on it at once, and the failure quotes the last lines
// the browser wrote: a browser that cannot run (its GPU process dying, say) must fail the suite in
// seconds and say why, not leave each step to run into its limit.

const {StringDecoder} = require('node:string_decoder');
const {chromium} = require('playwright-core');

const BROWSER = '/usr/bin/chromium';

// A browser that fails to start is given one more chance: a first start on a busy machine can
// fail where the second one does not.
const LAUNCH_ATTEMPTS = 2;

// How many of the browser's last lines of error output a failure quotes, and how long a line may
// be before only its end is kept.
const KEPT_LINES = 30;
const LINE_LIMIT = 2000;

// A slow, busy machine may take many seconds to start a browser; the limit only ends a start that
// is stuck.
const LAUNCH_LIMIT_MS = 60000;

// After losing its connection or its page, the browser is given this long to exit by itself, so
// that the failure can say how it ended; then its whole process group is killed.
const EXIT_GRACE_MS = 2000;

// Keeps the last `count` lines written to `stream`, without taking them from its other readers.
function lastLines(stream, count) {
  const decoder = new StringDecoder('utf8');
  let lines = [];
  let partial = '';
  stream.on('data', (chunk) => {
    const parts = (partial + decoder.write(chunk)).split('\n');
    partial = parts.pop().slice(-LINE_LIMIT);
    lines.push(
        ...parts.filter((line) => line.trim() !== '').map((line) => line.slice(-LINE_LIMIT)));
    if (lines.length > count) lines = lines.slice(-count);
  });
  return () => [...lines, ...(partial.trim() ? [partial] : [])].slice(-count);
}

function exitText(code, signal) {
  return signal ? `signal ${signal}` : `code ${code}`;
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms).unref());
}

// One running browser: the server process that playwright started, the client connected to it
// and what became of them.
class BrowserSession {
  constructor(server, browser, lines) {
    this.server = server;
    this.browser = browser;
    this.process = server.process();
    this.lines = lines;
    // The first sign that the browser or its page was lost, and how the browser exited unless the
    // session killed it.
    this.lost = null;
    this.exit = null;
    this.closing = false;
    this.killing = false;
    this.exited = new Promise((resolve) => {
      if (this.process.exitCode !== null || this.process.signalCode !== null) {
        this.exit = exitText(this.process.exitCode, this.process.signalCode);
        resolve();
        return;
      }
      this.process.once('exit', (code, signal) => {
        if (!this.killing) this.exit = exitText(code, signal);
        resolve();
      });
    });
    void this.exited.then(() => this.lose(`the browser exited (${this.exit ?? 'killed'})`));
    browser.on('disconnected', () => this.lose('the browser closed its connection'));
  }

  // Counts a crash or closing of `page` that the tests did not ask for as losing the browser.
  watch(page) {
    page.on('crash', () => this.lose('the page crashed'));
    page.on('close', () => this.lose('the page closed'));
  }

  lose(what) {
    if (this.closing || this.lost) return;
    this.lost = what;
    void this.settle();
  }

  // Whatever still waits on a lost browser fails at once: once its process has ended (or had the
  // grace to), the process group is killed, so no helper process left holding the browser's pipes
  // keeps the connection open. Then the cause goes to the error output, in case no later step of
  // the suite gets to report it.
  async settle() {
    await Promise.race([this.exited, delay(EXIT_GRACE_MS)]);
    if (this.lost !== 'the page crashed') await this.kill();
    process.stderr.write(`\n${this.error().message}\n`);
  }

  // The browser leads a process group of its own; its helpers may outlive it and must go too.
  async kill() {
    this.killing = true;
    try {
      process.kill(-this.process.pid, 'SIGKILL');
    } catch {
      // The group is gone already.
    }
    await this.server.kill().catch(() => {});
  }

  // What was lost and the browser's last lines, as the failure of whatever asks after it.
  error() {
    let text = this.lost;
    if (this.exit && !this.lost.startsWith('the browser exited')) {
      text += `; the browser exited (${this.exit})`;
    }
    const lines = this.lines();
    text += lines.length ?
        `; the browser's last lines:\n${lines.map((line) => '  ' + line).join('\n')}` :
        '; the browser wrote nothing after it started';
    return new Error(text);
  }

  async close() {
    this.closing = true;
    if (this.lost) {
      await this.kill();
      return;
    }
    await this.browser.close().catch(() => {});
    await this.server.close();
  }
}

async function start(options) {
  const server = await chromium.launchServer(options);
  const lines = lastLines(server.process().stderr, KEPT_LINES);
  try {
    const browser = await chromium.connect(server.wsEndpoint(), {timeout: LAUNCH_LIMIT_MS});
    return new BrowserSession(server, browser, lines);
  } catch (error) {
    await server.kill().catch(() => {});
    const said = lines();
    if (said.length) error.message += `\nthe browser's last lines:\n${said.join('\n')}`;
    throw error;
  }
}

// `executablePath` is the browser to start; browser.test.js starts stand-ins that fail.
async function launchBrowser(extraArgs = [], {executablePath = BROWSER} = {}) {
  const options = {
    executablePath,
    headless: true,
    timeout: LAUNCH_LIMIT_MS,
    args: [
      ...extraArgs,
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  };
  let failure;
  for (let attempt = 0; attempt < LAUNCH_ATTEMPTS; ++attempt) {
    try {
      return await start(options);
    } catch (error) {
      failure = error;
    }
  }
  throw new Error(
      `the browser did not start in ${LAUNCH_ATTEMPTS} attempts; the last one failed with: ` +
          failure.message,
      {cause: failure});
}

module.exports = {
  LAUNCH_ATTEMPTS,
  launchBrowser
};
