'use strict';

// The status dot's pulse runs on the page's own timer, so these cases drive the page's clock: it
// runs freely while the page loads and answers, and is paused while the dot is sampled.
const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();
let clockInstalled = false;

async function open(options) {
  if (!clockInstalled) {
    await env.page.clock.install();
    clockInstalled = true;
  }
  return env.open(options);
}

const SAMPLE_MS = 250;

// The dot's opacity every quarter second over four seconds of the page's clock.
async function sampleDot(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  const seen = [];
  try {
    for (let t = 0; t <= 4000; t += SAMPLE_MS) {
      seen.push(await page.evaluate(
          () => Number(getComputedStyle(document.querySelector('.dot')).opacity)));
      await page.clock.runFor(SAMPLE_MS);
    }
  } finally {
    await page.clock.resume();
  }
  return seen;
}

// Pulsing: full opacity and a quarter take turns, each for a whole second.
function assertPulses(seen, what) {
  const changes = [];
  for (let i = 1; i < seen.length; i++) {
    assert.ok(seen[i] === 1 || seen[i] === 0.25, `${what}: opacity ${seen[i]}`);
    if (seen[i] !== seen[i - 1]) changes.push(i);
  }
  assert.equal(changes.length, 4, `${what}: ${seen}`);
  for (let i = 1; i < changes.length; i++) {
    assert.equal((changes[i] - changes[i - 1]) * SAMPLE_MS, 1000, `${what}: ${seen}`);
  }
}

function assertSteady(seen, what) {
  assert.ok(seen.every((opacity) => opacity === 1), `${what}: ${seen}`);
}

// The dot pulses while work is under way or failed and holds still on success or reduced motion.
const DOT_CASES = [
  {name: 'ready', check: {value: h.replies.check({client: true})}, pulses: false},
  {name: 'no client', check: {value: h.replies.check()}, playable: false, pulses: true},
  {name: 'check failed', check: {reject: 'manifest fetch failed'}, playable: false, pulses: true},
  {name: 'checking', check: h.HOLD, pulses: true},
  {name: 'checking, reduced motion', check: h.HOLD, motion: 'reduce', pulses: false},
];

test('the status dot pulses only while the chip is not ok and motion is allowed', async () => {
  for (const c of DOT_CASES) {
    const page = await open({
      script: h.launcherScript({
        check_for_updates: c.check,
        get_status: {value: h.replies.status(c.playable ?? true)},
      }),
      reducedMotion: c.motion,
    });
    const seen = await sampleDot(page);
    if (c.pulses) {
      assertPulses(seen, c.name);
    } else {
      assertSteady(seen, c.name);
    }
  }
});

// A pulse that has ended leaves the dot at full opacity, whichever half it was in.
test('the pulse stops at full opacity when the chip turns ok or motion is reduced', async () => {
  const stops = [
    async (page) => {
      await h.release(page, 'check_for_updates', {value: h.replies.check()});
      assert.equal(
          await page.evaluate(() => document.getElementById('status-chip').className),
          'status-chip ok');
    },
    (page) => page.emulateMedia({reducedMotion: 'reduce'}),
  ];
  for (const stop of stops) {
    const page = await open({script: h.launcherScript({check_for_updates: h.HOLD})});
    const seen = await sampleDot(page);
    assertPulses(seen, 'before');
    // Stop in the dim half, where a pulse left running would show.
    if (seen.at(-1) === 1) await page.clock.runFor(1000);
    assert.equal(
        await page.evaluate(() => getComputedStyle(document.querySelector('.dot')).opacity),
        '0.25');
    await stop(page);
    // A change of the media query reaches the page's listener with its next rendering step.
    await page.waitForFunction(
        () => getComputedStyle(document.querySelector('.dot')).opacity === '1', null,
        {polling: 20});
    assertSteady(await sampleDot(page), 'after');
  }
});
