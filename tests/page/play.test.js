'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');
const {RUNTIME_MISSING_LINE, RUNTIME_UPDATE_LINE, downloading} = require('./download_replies.js');

const env = h.pageSuite();
const {check, player, status} = h.replies;

const MANUAL = 'Linux launcher updates are not automatic yet — replace the AppImage manually';
const BOTH_OR_NEITHER = 'enter both the game key and a callsign, or leave both blank';
const PROGRESS = {
  percent: 37,
  bytes_done: 1048576,
  bytes_total: 3145728
};
const BUSY = {
  playEnabled: false,
  checkEnabled: false
};
const EARLY_EXIT = 'game exited early with code 1 — see proton.log';
const READY_LINE = 'The client is ready. Press PLAY to launch.';
const UPDATE_LINE = 'An update is available. Press PLAY to download, verify, and install.';
const REPAIR_LINE = 'The installed client is incomplete. Press PLAY to download, verify, and ' +
    'install what is missing.';
const LAUNCHER_LINE = 'A launcher update is available (0.2.0). UPDATE LAUNCHER downloads, ' +
    'verifies, and installs it — the launcher will close and restart on the new version.';
// version.txt names the offered version, but the executable or the runtime is missing.
const REPAIR_STATUS = {
  ...status(false),
  installed_client_version: '1.5.0'
};
const OFFLINE = {
  gameKey: '',
  displayName: ''
};

// Each step waits for a held command, optionally emits an event, checks the page, then answers.
const FLOW_CASES = [
  {
    name: 'a pending launcher update runs the launcher update and shows its rejection',
    script: {check_for_updates: {value: check({launcher: true})}, apply_launcher_update: h.HOLD},
    steps: [{
      held: 'apply_launcher_update',
      emit: ['launcher-update-progress', PROGRESS],
      expect: {
        status: 'UPDATING LAUNCHER…',
        chip: 'status-chip',
        progressLabel: 'UPDATING LAUNCHER',
        progressShown: true,
        ...BUSY
      },
      answer: {reject: MANUAL},
    }],
    invoked: ['apply_launcher_update'],
    expect: {
      status: MANUAL,
      chip: 'status-chip err',
      blurb: MANUAL,
      progressShown: false,
      play: 'UPDATE LAUNCHER',
      playEnabled: true,
      checkEnabled: true
    },
  },
  {
    name: 'an applied launcher update falls back to the pending client update',
    script: {
      check_for_updates: {value: check({launcher: true, client: true})},
      apply_launcher_update: {value: null}
    },
    invoked: ['apply_launcher_update', 'get_status'],
    expect: {
      status: 'LAUNCHER UPDATE',
      chip: 'status-chip ok',
      play: 'UPDATE & PLAY',
      playEnabled: true,
      checkEnabled: true
    },
  },
  {
    name: 'a client update downloads with progress, then launches offline',
    script: {
      get_status: [{value: status(false)}, {value: status(false)}, {value: status(true)}],
      check_for_updates: {value: check({client: true})},
      download_client: h.HOLD,
      launch_game: h.HOLD,
    },
    steps: [
      {
        held: 'download_client',
        emit: ['download-progress', PROGRESS],
        expect: {
          status: 'UPDATING CLIENT…',
          chip: 'status-chip',
          progressShown: true,
          progressLabel: 'DOWNLOADING',
          percent: '37%',
          ...BUSY
        },
        answer: {value: null},
      },
      {
        held: 'launch_game',
        expect:
            {status: 'LAUNCHING…', progressShown: false, blurb: READY_LINE, play: 'PLAY', ...BUSY},
        answer: {value: null}
      },
    ],
    invoked: [
      ['download_client', {}], 'get_status', ['launch_game', OFFLINE], 'get_player_status',
      'get_status'
    ],
    expect: {
      status: 'LAUNCHED',
      chip: 'status-chip ok',
      blurb: READY_LINE,
      play: 'PLAY',
      playEnabled: true,
      checkEnabled: true
    },
  },
  {
    name: 'a repair installs what is missing and PLAY stays usable after a failed launch',
    script: {
      get_status: [{value: REPAIR_STATUS}, {value: REPAIR_STATUS}, {value: status(true)}],
      check_for_updates: {value: downloading('repair')},
      download_client: h.HOLD,
      launch_game: h.HOLD,
    },
    steps: [
      {
        held: 'download_client',
        expect: {status: 'INSTALLING CLIENT…', blurb: REPAIR_LINE, play: 'UPDATE & PLAY', ...BUSY},
        answer: {value: null},
      },
      {
        held: 'launch_game',
        expect: {status: 'LAUNCHING…', blurb: READY_LINE, play: 'PLAY', ...BUSY},
        answer: {reject: EARLY_EXIT},
      },
    ],
    invoked: ['download_client', 'get_status', 'launch_game'],
    expect: {
      status: EARLY_EXIT,
      chip: 'status-chip err',
      blurb: EARLY_EXIT,
      play: 'PLAY',
      playEnabled: true,
      checkEnabled: true
    },
  },
  {
    // The launch needs no runtime that get_status could miss: the client is playable as it is.
    name: 'PLAY repairing a client that get_status calls playable says why it downloads',
    script: {check_for_updates: {value: downloading('repair')}, download_client: h.HOLD},
    steps: [{
      held: 'download_client',
      expect: {blurb: REPAIR_LINE, play: 'UPDATE & PLAY', ...BUSY},
      answer: {value: null},
    }],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED', blurb: READY_LINE, play: 'PLAY', playEnabled: true},
  },
  {
    name: 'a missing runtime is installed under its own line',
    script: {
      get_status: [{value: REPAIR_STATUS}, {value: REPAIR_STATUS}, {value: status(true)}],
      check_for_updates: {value: downloading(null, 'missing')},
      download_client: h.HOLD,
    },
    steps: [{
      held: 'download_client',
      emit: ['download-progress', PROGRESS],
      expect: {blurb: RUNTIME_MISSING_LINE, progressShown: true, play: 'UPDATE & PLAY', ...BUSY},
      answer: {value: null},
    }],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED', blurb: READY_LINE, play: 'PLAY', playEnabled: true},
  },
  {
    name: 'an older runtime is updated under its own line',
    script: {check_for_updates: {value: downloading(null, 'update')}, download_client: h.HOLD},
    steps: [{
      held: 'download_client',
      expect: {blurb: RUNTIME_UPDATE_LINE, play: 'UPDATE & PLAY', ...BUSY},
      answer: {value: null},
    }],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED', blurb: READY_LINE, play: 'PLAY'},
  },
  {
    name: 'a failed launch after a client update offers PLAY, not the update',
    script: {check_for_updates: {value: check({client: true})}, launch_game: {reject: EARLY_EXIT}},
    invoked: ['download_client', 'get_status', 'launch_game'],
    expect: {status: EARLY_EXIT, blurb: EARLY_EXIT, play: 'PLAY', playEnabled: true},
  },
  {
    name: 'a ready client still asks the backend for the client first',
    script: {download_client: h.HOLD},
    steps: [{
      held: 'download_client',
      expect: {status: 'PREPARING…', chip: 'status-chip', ...BUSY},
      answer: {value: null}
    }],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED', chip: 'status-chip ok', playEnabled: true},
  },
  {
    name: 'a failed download hides the progress and shows the error',
    script: {check_for_updates: {value: check({client: true})}, download_client: h.HOLD},
    fields: {key: 'vh_live_abcdef', name: 'Kest'},
    steps: [{
      held: 'download_client',
      emit: ['download-progress', PROGRESS],
      expect: {progressShown: true},
      answer: {reject: 'client sha256 mismatch'}
    }],
    invoked: ['download_client'],
    expect: {
      status: 'client sha256 mismatch',
      chip: 'status-chip err',
      blurb: 'client sha256 mismatch',
      progressShown: false,
      play: 'UPDATE & PLAY',
      playEnabled: true,
      checkEnabled: true,
      key: 'vh_live_abcdef',
      name: 'Kest'
    },
  },
  {
    name: 'a failed launch shows the error and keeps the typed identity',
    script: {launch_game: {reject: 'game exited early with code 1 — see proton.log'}},
    fields: {key: 'vh_live_abcdef', name: 'Kest'},
    invoked: [
      'download_client', 'get_status',
      ['launch_game', {gameKey: 'vh_live_abcdef', displayName: 'Kest'}]
    ],
    expect: {
      status: 'game exited early with code 1 — see proton.log',
      chip: 'status-chip err',
      playEnabled: true,
      checkEnabled: true,
      key: 'vh_live_abcdef',
      name: 'Kest'
    },
  },
  {
    name: 'a typed key and callsign are trimmed, mint a ticket and clear the key field',
    script: {
      launch_game: h.HOLD,
      get_player_status: [{value: player(false)}, {value: player(true, 'Kest')}]
    },
    fields: {key: '  vh_live_abcdef ', name: ' Kest  '},
    steps: [
      {held: 'launch_game', expect: {status: 'MINTING TICKET…', ...BUSY}, answer: {value: null}}
    ],
    invoked: [
      'download_client', 'get_status',
      ['launch_game', {gameKey: 'vh_live_abcdef', displayName: 'Kest'}], 'get_player_status',
      'get_status'
    ],
    expect: {
      status: 'LAUNCHED — JOINING OSTREVAL',
      chip: 'status-chip ok',
      key: '',
      name: 'Kest',
      identity: 'Operator Kest is cleared to join Ostreval.'
    },
  },
  {
    name: 'a callsign typed without a key is not sent',
    script: {launch_game: h.HOLD},
    fields: {name: 'Kest'},
    steps: [{held: 'launch_game', expect: {status: 'LAUNCHING…'}, answer: {value: null}}],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED', chip: 'status-chip ok', name: 'Kest'},
  },
  {
    name: 'a key typed without a callsign is sent alone and the backend refuses it',
    script: {launch_game: h.HOLD},
    fields: {key: 'vh_live_abcdef'},
    steps:
        [{held: 'launch_game', expect: {status: 'LAUNCHING…'}, answer: {reject: BOTH_OR_NEITHER}}],
    invoked: [
      'download_client', 'get_status', ['launch_game', {gameKey: 'vh_live_abcdef', displayName: ''}]
    ],
    expect: {status: BOTH_OR_NEITHER, chip: 'status-chip err', key: 'vh_live_abcdef'},
  },
  {
    name: 'a saved key with empty fields mints a ticket and sends nothing typed',
    script: {launch_game: h.HOLD, get_player_status: {value: player(true, 'Kest')}},
    fields: {name: ''},
    steps: [{held: 'launch_game', expect: {status: 'MINTING TICKET…'}, answer: {value: null}}],
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED — JOINING OSTREVAL', chip: 'status-chip ok'},
  },
  {
    name: 'a saved key with its callsign shown sends neither',
    script: {get_player_status: {value: player(true, 'Kest')}},
    invoked: [
      'download_client', 'get_status', ['launch_game', OFFLINE], 'get_player_status', 'get_status'
    ],
    expect: {status: 'LAUNCHED — JOINING OSTREVAL', name: 'Kest'},
  },
];

async function fill(page, fields = {}) {
  if (fields.key !== undefined) await page.fill('#inp-key', fields.key);
  if (fields.name !== undefined) await page.fill('#inp-name', fields.name);
}

function invokedSince(all, start) {
  return all.slice(start).filter((c) => !c.call.startsWith('listen:'));
}

for (const c of FLOW_CASES) {
  test(c.name, async () => {
    const page = await env.open({script: h.launcherScript(c.script)});
    await fill(page, c.fields);
    const start = (await h.calls(page)).length;
    await h.click(page, 'btn-play');
    for (const step of c.steps ?? []) {
      await h.waitHeld(page, step.held);
      if (step.emit) await h.emit(page, ...step.emit);
      await h.expectState(page, step.expect, `while ${step.held} runs`);
      await h.release(page, step.held, step.answer);
    }
    await h.expectState(page, c.expect);
    const invoked = invokedSince(await h.calls(page), start);
    assert.deepEqual(
        invoked.map((x, i) => Array.isArray(c.invoked[i]) ? [x.call, x.args] : x.call), c.invoked);
  });
}

// Work that began before PLAY may end during it; PLAY must stay disabled until the flow ends.
const GUARD_CASES = [
  {
    name: 'a check that ends during PLAY leaves PLAY disabled',
    script: {check_for_updates: h.HOLD, download_client: h.HOLD},
    late: ['check_for_updates', {value: check({client: true})}],
  },
  {
    name: 'a status read that ends during PLAY leaves PLAY disabled',
    script: {
      get_status: [h.HOLD, {value: status(true)}],
      download_client: h.HOLD,
      check_for_updates: {value: check({client: true})}
    },
    late: ['get_status', {value: status(true)}],
  },
];

for (const c of GUARD_CASES) {
  test(c.name, async () => {
    const page = await env.open({script: h.launcherScript(c.script)});
    await h.expectState(page, {playEnabled: true});
    await h.click(page, 'btn-play');
    await h.waitHeld(page, 'download_client');
    await h.release(page, ...c.late);
    await h.expectState(page, {playEnabled: false, checkEnabled: false});
    await page.$eval('#btn-play', (b) => b.click());
    await h.release(page, 'download_client', {value: null});
    await h.expectState(page, {status: 'LAUNCHED', playEnabled: true, checkEnabled: true});
    const downloads = (await h.calls(page)).filter((x) => x.call === 'download_client');
    assert.equal(downloads.length, 1, 'one PLAY flow only');
  });
}

// A PLAY flow that starts under the error line of an earlier flow shows the state's own line.
// `first` is the flow that leaves the error: a PLAY, or the start-up check.
const CLEARED_CASES = [
  {
    name: 'a failed download',
    script: {
      check_for_updates: {value: check({client: true})},
      download_client: [{reject: 'payload integrity check failed for client-1.5.0.zip'}, h.HOLD],
    },
    held: 'download_client',
    expect: {status: 'UPDATING CLIENT…', blurb: UPDATE_LINE, play: 'UPDATE & PLAY'},
  },
  {
    name: 'a failed runtime repair',
    script: {
      get_status: {value: REPAIR_STATUS},
      check_for_updates: {value: downloading(null, 'missing')},
      download_client: [{reject: 'runtime sha256 mismatch'}, h.HOLD],
    },
    held: 'download_client',
    expect: {blurb: RUNTIME_MISSING_LINE, play: 'UPDATE & PLAY'},
  },
  {
    name: 'a failed launch',
    script: {launch_game: {reject: EARLY_EXIT}, download_client: [{value: null}, h.HOLD]},
    held: 'download_client',
    expect: {status: 'PREPARING…', blurb: READY_LINE},
  },
  {
    name: 'a refused launcher update',
    script: {
      check_for_updates: {value: check({launcher: true})},
      apply_launcher_update: [{reject: 'Linux launcher updates are not automatic yet'}, h.HOLD],
    },
    held: 'apply_launcher_update',
    expect: {status: 'UPDATING LAUNCHER…', blurb: LAUNCHER_LINE},
  },
  {
    name: 'a failed start-up check',
    script: {check_for_updates: {reject: 'manifest fetch failed'}, download_client: h.HOLD},
    first: 'check',
    held: 'download_client',
    expect: {status: 'PREPARING…', blurb: READY_LINE, play: 'PLAY'},
  },
];

for (const c of CLEARED_CASES) {
  test(`PLAY clears the error line of ${c.name}`, async () => {
    const page = await env.open({script: h.launcherScript(c.script)});
    if (c.first !== 'check') await h.click(page, 'btn-play');
    await h.expectState(
        page, {chip: 'status-chip err', checkEnabled: true}, 'after the first flow');
    await h.click(page, 'btn-play');
    await h.waitHeld(page, c.held);
    await h.expectState(page, {...c.expect, ...BUSY});
  });
}
