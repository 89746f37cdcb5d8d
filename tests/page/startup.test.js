'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();

const held = {
  'listen:download-progress': h.HOLD,
  get_status: h.HOLD,
  get_player_status: h.HOLD,
  check_for_updates: h.HOLD,
};

test('start-up subscribes, reads status and identity, then checks, in that order', async () => {
  const page = await env.open({script: held});
  assert.deepEqual(
      (await h.calls(page)).map((c) => c.call),
      ['listen:download-progress', 'get_status', 'get_player_status', 'check_for_updates']);
  assert.deepEqual((await h.calls(page)).slice(1).map((c) => c.args), [{}, {}, {}]);
  await h.expectState(page, {
    status: 'CHECKING…',
    chip: 'status-chip',
    headline: 'CLIENT —',
    blurb: 'Checking for updates…',
    identity: 'Paste your game key to join Ostreval. Leave blank to launch offline.',
    play: 'PLAY',
    playEnabled: false,
    checkEnabled: true,
    saveEnabled: true,
    progressShown: false,
    key: '',
    name: '',
  });

  await h.release(page, 'listen:download-progress', {value: null});
  assert.equal((await h.calls(page)).at(-1).call, 'listen:launcher-update-progress');

  // The status refresh may enable PLAY while the start-up check is still out.
  await h.release(page, 'get_status', {value: h.replies.status(true)});
  await h.expectState(
      page, {status: 'CHECKING…', headline: 'LAUNCHER — 0.1.9', play: 'PLAY', playEnabled: true});
});

const STATUS_CASES = [
  {
    name: 'a failed status read shows STATUS ERROR and changes nothing else',
    script: {get_status: {reject: 'internal state lock poisoned'}},
    expect:
        {status: 'STATUS ERROR', chip: 'status-chip err', headline: 'CLIENT —', playEnabled: false},
  },
  {
    name: 'an empty launcher version shows a question mark',
    script: {get_status: {value: h.replies.status(false, '')}},
    expect: {headline: 'LAUNCHER — ?', playEnabled: false},
  },
  {
    name: 'an absent launcher version shows a question mark',
    script: {get_status: {value: {playable: true}}},
    expect: {headline: 'LAUNCHER — ?', playEnabled: true},
  },
  {
    name: 'a failed first subscription makes no second one',
    script: {'listen:download-progress': {reject: 'event bus gone'}},
    expect: {status: 'CHECKING…', chip: 'status-chip'},
    calls: ['listen:download-progress', 'get_status', 'get_player_status', 'check_for_updates'],
  },
];

for (const c of STATUS_CASES) {
  test(c.name, async () => {
    const page = await env.open({script: {...held, ...c.script}});
    await h.expectState(page, c.expect);
    if (c.calls) assert.deepEqual((await h.calls(page)).map((x) => x.call), c.calls);
  });
}
