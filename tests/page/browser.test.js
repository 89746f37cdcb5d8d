'use strict';

// The browser under the page tests: a browser lost in the middle of a suite fails it at once with
// the cause and the browser's last lines, and a browser that fails to start gets a second start.

const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('node:test');
const {LAUNCH_ATTEMPTS, launchBrowser} = require('./browser.js');

// A suite whose browser is lost waits for ever unless the harness ends it; this only bounds how
// long such a failure takes to show, however busy the machine.
const SUITE_LIMIT_MS = 120000;

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vornhold-page-'));
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
  return dir;
}

function standIn(dir, body) {
  const file = path.join(dir, 'browser');
  fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, {mode: 0o755});
  return file;
}

// Runs fixtures/lose_browser.js as a suite of its own and returns what each of its cases failed
// with.
async function loseBrowser(t, {loss, holder}) {
  const dir = scratch(t);
  const report = path.join(dir, 'report');
  const env = {...process.env, VORNHOLD_LOSS: loss, VORNHOLD_REPORT: report};
  // Without this the inner runner would take itself for a file of the outer one.
  delete env.NODE_TEST_CONTEXT;
  if (holder) {
    // A helper that outlives the browser keeps the browser's pipes open after it has gone.
    env.VORNHOLD_BROWSER =
        standIn(dir, `sleep ${SUITE_LIMIT_MS / 1000 + 120} &\nexec /usr/bin/chromium "$@"`);
  }
  const child = spawn(
      process.execPath, ['--test', path.join(__dirname, 'fixtures/lose_browser.js')],
      {env, stdio: ['ignore', 'pipe', 'pipe']});
  let output = '';
  child.stdout.on('data', (chunk) => output += chunk);
  child.stderr.on('data', (chunk) => output += chunk);
  let timer;
  const code = await Promise.race([
    new Promise((resolve) => child.on('exit', resolve)),
    new Promise((resolve) => timer = setTimeout(resolve, SUITE_LIMIT_MS, 'still waiting')),
  ]);
  clearTimeout(timer);
  if (code === 'still waiting') child.kill('SIGKILL');
  assert.equal(code, 1, `the suite whose browser was lost ended with: ${code}\n${output}`);
  const lines = fs.readFileSync(report, 'utf8').trim().split('\n');
  return Object.assign({}, ...lines.map((line) => JSON.parse(line)));
}

const LOSS_CASES = [
  {
    name: 'a browser killed while a helper of its own still holds its pipes',
    loss: 'kill',
    holder: true,
    cause: /^the browser exited \(signal SIGKILL\); the browser wrote nothing after it started$/,
  },
  {
    name: 'a browser whose GPU process keeps dying until it gives up',
    loss: 'gpu',
    cause:
        /^the browser exited \(signal \w+\); the browser's last lines:\n(  .*\n)*  .*GPU process isn't usable\. Goodbye\./,
  },
  {
    name: 'a page that crashes',
    loss: 'page-crash',
    cause: /^the page crashed; the browser/,
  },
];

for (const {name, cause, ...how} of LOSS_CASES) {
  test(`${name} fails the waiting case at once and every later one with the cause`, async (t) => {
    const failures = await loseBrowser(t, how);
    assert.ok(failures.wait, 'the waiting case ended');
    assert.match(failures.open ?? '(passed)', cause);
  });
}

const LAUNCH_CASES = [
  {name: 'a browser that fails its first start is started again', failing: 1, starts: true},
  {name: 'a browser that fails every start is given up, quoting it', failing: LAUNCH_ATTEMPTS},
];

for (const {name, failing, starts} of LAUNCH_CASES) {
  test(name, async (t) => {
    const dir = scratch(t);
    const count = path.join(dir, 'starts');
    const browser = standIn(dir, [
      `echo . >> '${count}'`,
      `if [ "$(wc -l < '${count}')" -le ${failing} ]; then`,
      `  echo "GPU process isn't usable. Goodbye." >&2`,
      '  exit 1',
      'fi',
      'exec /usr/bin/chromium "$@"',
    ].join('\n'));
    const started = launchBrowser([], {executablePath: browser});
    if (starts) {
      const session = await started;
      t.after(() => session.close());
      assert.match(session.browser.version(), /^\d+\./);
    } else {
      await assert.rejects(started, (error) => {
        assert.match(error.message, new RegExp(`did not start in ${LAUNCH_ATTEMPTS} attempts`));
        assert.match(error.message, /GPU process isn't usable\. Goodbye\./);
        return true;
      });
    }
    const lines = fs.readFileSync(count, 'utf8').trim().split('\n');
    assert.equal(lines.length, failing + (starts ? 1 : 0), 'starts of the browser');
  });
}
