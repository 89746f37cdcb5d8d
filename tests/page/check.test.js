'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');
const {RUNTIME_MISSING_LINE, RUNTIME_UPDATE_LINE, downloading} = require('./download_replies.js');

const env = h.pageSuite();
const {check, status} = h.replies;

const LAUNCHER_LINE = (version) => `A launcher update is available (${version}). UPDATE LAUNCHER ` +
    'downloads, verifies, and installs it — the launcher will close and restart on the new version.';
const FAILURE = 'manifest signature verification failed';
const INSTALLED_SUFFIX = ' A verified client is already installed — PLAY will launch it.';
const UPDATE_LINE = 'An update is available. Press PLAY to download, verify, and install.';
const REPAIR_LINE = 'The installed client is incomplete. Press PLAY to download, verify, and ' +
    'install what is missing.';

// The start-up check runs the same flow as CHECK FOR UPDATES.
const CHECK_CASES = [
  {
    name: 'a launcher update names its target version',
    script: {check_for_updates: {value: check({launcher: true})}},
    expect: {
      status: 'LAUNCHER UPDATE',
      chip: 'status-chip ok',
      blurb: LAUNCHER_LINE('0.2.0'),
      play: 'UPDATE LAUNCHER',
      playEnabled: true,
    },
  },
  {
    name: 'a launcher update with an empty target says new version and wins over a client update',
    script: {
      get_status: {value: status(false)},
      check_for_updates: {value: check({launcher: true, client: true, target: ''})},
    },
    expect: {
      status: 'LAUNCHER UPDATE',
      chip: 'status-chip ok',
      blurb: LAUNCHER_LINE('new version'),
      play: 'UPDATE LAUNCHER',
      playEnabled: true,
    },
  },
  {
    name: 'a launcher update without a target member says new version',
    script: {check_for_updates: {value: {launcher_update_available: true}}},
    expect: {blurb: LAUNCHER_LINE('new version'), play: 'UPDATE LAUNCHER'},
  },
  {
    name: 'a client update offers UPDATE & PLAY even without an installed client',
    script: {get_status: {value: status(false)}, check_for_updates: {value: check({client: true})}},
    expect: {
      status: 'UPDATE AVAILABLE',
      chip: 'status-chip ok',
      blurb: UPDATE_LINE,
      play: 'UPDATE & PLAY',
      playEnabled: true,
    },
  },
  {
    name: 'a current client that cannot start is offered as a repair',
    script: {
      get_status: {value: {...status(false), installed_client_version: '1.5.0'}},
      check_for_updates: {value: downloading('repair')},
    },
    expect: {
      status: 'REPAIR AVAILABLE',
      chip: 'status-chip ok',
      blurb: REPAIR_LINE,
      play: 'UPDATE & PLAY',
      playEnabled: true,
    },
  },
  {
    name: 'an older client that cannot start is offered the update',
    script: {
      get_status: {value: {...status(false), installed_client_version: '1.4.0'}},
      check_for_updates: {value: check({client: true})},
    },
    expect: {status: 'UPDATE AVAILABLE', blurb: UPDATE_LINE, play: 'UPDATE & PLAY'},
  },
  {
    name: 'no update with a playable client is ready to play',
    script: {},
    expect: {
      status: 'READY TO PLAY',
      chip: 'status-chip ok',
      blurb: 'The client is ready. Press PLAY to launch.',
      headline: 'LAUNCHER — 0.1.9',
      play: 'PLAY',
      playEnabled: true,
    },
  },
  {
    name: 'readiness comes from the status read that the check makes',
    script: {get_status: [{value: status(false)}, {value: status(true)}]},
    expect: {status: 'READY TO PLAY', playEnabled: true},
  },
  {
    name: 'no update and no client',
    script: {get_status: {value: status(false)}},
    expect: {
      status: 'NO CLIENT',
      chip: 'status-chip err',
      blurb: 'No client is installed and no update is available.',
      play: 'PLAY',
      playEnabled: false,
    },
  },
  {
    name: 'a failed check with a playable client says PLAY still works',
    script: {check_for_updates: {reject: FAILURE}},
    expect: {
      status: 'UPDATE CHECK FAILED',
      chip: 'status-chip err',
      blurb: FAILURE + INSTALLED_SUFFIX,
      play: 'PLAY',
      playEnabled: true,
    },
  },
  {
    name: 'a failed check without a client shows the error itself',
    script: {get_status: {value: status(false)}, check_for_updates: {reject: FAILURE}},
    expect: {status: FAILURE, chip: 'status-chip err', blurb: FAILURE, playEnabled: false},
  },
  {
    name: 'an unreadable reply counts as a failed check',
    script: {check_for_updates: {value: null}},
    expect: {status: 'UPDATE CHECK FAILED', chip: 'status-chip err', playEnabled: true},
  },
];

for (const c of CHECK_CASES) {
  test(c.name, async () => {
    const page = await env.open({script: h.launcherScript(c.script)});
    await h.expectState(page, c.expect);
  });
}

// The line names what PLAY will download; a repair is a download while the installed version is
// current. `playable` is what get_status says: a client without its assets still counts as one.
const DOWNLOAD_CASES = [
  {
    name: 'an incomplete client that get_status calls playable',
    playable: true,
    reply: downloading('repair'),
    status: 'REPAIR AVAILABLE',
    blurb: REPAIR_LINE,
  },
  {
    name: 'a whole client without its runtime',
    playable: false,
    reply: downloading(null, 'missing'),
    status: 'REPAIR AVAILABLE',
    blurb: RUNTIME_MISSING_LINE,
  },
  {
    name: 'a whole client with an older runtime',
    playable: true,
    reply: downloading(null, 'update'),
    status: 'UPDATE AVAILABLE',
    blurb: RUNTIME_UPDATE_LINE,
  },
  {
    name: 'an incomplete client without its runtime',
    playable: false,
    reply: downloading('repair', 'missing'),
    status: 'REPAIR AVAILABLE',
    blurb: REPAIR_LINE,
  },
  {
    name: 'a client update beside a missing runtime',
    playable: false,
    reply: downloading('update', 'missing'),
    status: 'UPDATE AVAILABLE',
    blurb: UPDATE_LINE,
  },
  {
    name: 'a client update beside an older runtime',
    playable: true,
    reply: downloading('update', 'update'),
    status: 'UPDATE AVAILABLE',
    blurb: UPDATE_LINE,
  },
  {
    name: 'download kinds without the client flag',
    playable: true,
    reply: {...check(), client_download: 'repair', runtime_download: 'missing'},
    status: 'READY TO PLAY',
    blurb: 'The client is ready. Press PLAY to launch.',
    play: 'PLAY',
  },
];

for (const c of DOWNLOAD_CASES) {
  test(`the check's line for ${c.name}`, async () => {
    const page = await env.open({
      script: h.launcherScript(
          {get_status: {value: status(c.playable)}, check_for_updates: {value: c.reply}}),
    });
    await h.expectState(page, {
      status: c.status,
      chip: 'status-chip ok',
      blurb: c.blurb,
      play: c.play ?? 'UPDATE & PLAY',
      playEnabled: true,
    });
  });
}

// A recheck after a repair was offered says what the new reply says, not the old line.
test('a recheck replaces the download line of the check before', async () => {
  const page = await env.open({
    script: h.launcherScript({check_for_updates: [{value: downloading(null, 'missing')}, h.HOLD]}),
  });
  await h.expectState(page, {status: 'REPAIR AVAILABLE', blurb: RUNTIME_MISSING_LINE});
  await h.click(page, 'btn-check');
  await h.waitHeld(page, 'check_for_updates');
  await h.release(page, 'check_for_updates', {value: downloading(null, 'update')});
  await h.expectState(page, {status: 'UPDATE AVAILABLE', blurb: RUNTIME_UPDATE_LINE});
});

// A second check, started by CHECK FOR UPDATES after the start-up check.
const RECHECK_CASES = [
  {
    name: 'a failed recheck drops the client update',
    first: check({client: true}),
    second: {reject: FAILURE},
    expect: {status: FAILURE, blurb: FAILURE, play: 'PLAY', playEnabled: false},
  },
  {
    name: 'a failed recheck keeps an earlier launcher update',
    first: check({launcher: true}),
    second: {reject: FAILURE},
    expect: {status: FAILURE, chip: 'status-chip err', play: 'UPDATE LAUNCHER', playEnabled: true},
  },
  {
    name: 'a recheck without updates clears the launcher update',
    first: check({launcher: true}),
    second: {value: check()},
    playable: true,
    expect: {status: 'READY TO PLAY', play: 'PLAY', playEnabled: true},
  },
];

for (const c of RECHECK_CASES) {
  test(c.name, async () => {
    const page = await env.open({
      script: h.launcherScript({
        get_status: {value: status(Boolean(c.playable))},
        check_for_updates: [{value: c.first}, h.HOLD],
      }),
    });
    await h.click(page, 'btn-check');
    await h.waitHeld(page, 'check_for_updates');
    await h.expectState(
        page, {status: 'CHECKING…', chip: 'status-chip', playEnabled: false, checkEnabled: true});
    await h.release(page, 'check_for_updates', c.second);
    await h.expectState(page, c.expect);
  });
}

// A check that starts under an error line of an earlier flow shows its own line while it runs.
const CLEARED_CASES = [
  {
    name: 'a failed check without a client',
    script: {get_status: {value: status(false)}, check_for_updates: [{reject: FAILURE}, h.HOLD]},
  },
  {
    name: 'a failed check with a playable client',
    script: {check_for_updates: [{reject: FAILURE}, h.HOLD]},
  },
  {
    name: 'a failed download',
    script: {
      check_for_updates: [{value: check({client: true})}, h.HOLD],
      download_client: {reject: 'payload integrity check failed'}
    },
    play: true,
  },
];

for (const c of CLEARED_CASES) {
  test(`a new check clears the error line of ${c.name}`, async () => {
    const page = await env.open({script: h.launcherScript(c.script)});
    if (c.play) await h.click(page, 'btn-play');
    const before = await page.$eval('#client-blurb', (e) => e.textContent);
    assert.ok(before.startsWith(c.play ? 'payload integrity' : FAILURE), before);
    await h.click(page, 'btn-check');
    await h.waitHeld(page, 'check_for_updates');
    await h.expectState(page, {status: 'CHECKING…', blurb: 'Checking for updates…'});
    await h.release(page, 'check_for_updates', {value: check({client: true})});
    await h.expectState(page, {status: 'UPDATE AVAILABLE', blurb: UPDATE_LINE});
  });
}
