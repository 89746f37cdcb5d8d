'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();
const {player} = h.replies;

const OFFLINE_LINE = 'Paste your game key to join Ostreval. Leave blank to launch offline.';
const BOTH_OR_NEITHER = 'enter both the game key and a callsign, or leave both blank';

const LINE_CASES = [
  {
    name: 'no saved identity',
    reply: {value: player(false)},
    expect: {identity: OFFLINE_LINE, name: ''}
  },
  {
    name: 'a saved key and callsign',
    reply: {value: player(true, 'Kest')},
    expect: {identity: 'Operator Kest is cleared to join Ostreval.', name: 'Kest'},
  },
  {
    name: 'a saved key with an empty callsign',
    reply: {value: player(true, '')},
    expect: {identity: OFFLINE_LINE, name: ''},
  },
  {
    name: 'a callsign without a saved key',
    reply: {value: player(false, 'Kest')},
    expect: {identity: OFFLINE_LINE, name: ''},
  },
  {
    name: 'a failed identity read is not shown',
    reply: {reject: 'secret store unavailable'},
    expect: {identity: OFFLINE_LINE, status: 'READY TO PLAY', chip: 'status-chip ok'},
  },
];

for (const c of LINE_CASES) {
  test(`identity line: ${c.name}`, async () => {
    const page = await env.open({script: h.launcherScript({get_player_status: c.reply})});
    await h.expectState(page, c.expect);
  });
}

// `identity` lists the get_player_status answers: at start-up, then after a save.
const SAVE_CASES = [
  {
    name: 'both fields are trimmed and saved, the key field is emptied',
    identity: [player(false), player(true, 'Kest')],
    fields: {key: ' vh_live_abcdef ', name: ' Kest '},
    holdSave: true,
    invoked: [
      ['save_player_config', {gameKey: 'vh_live_abcdef', displayName: 'Kest'}], 'get_player_status'
    ],
    expect: {
      status: 'OPERATOR SAVED',
      chip: 'status-chip ok',
      key: '',
      name: 'Kest',
      identity: 'Operator Kest is cleared to join Ostreval.',
      saveEnabled: true
    },
  },
  {
    name: 'a saved identity with an empty callsign leaves the field alone',
    identity: [player(false), player(true, '')],
    fields: {key: 'vh_live_abcdef', name: 'Kest'},
    invoked: ['save_player_config', 'get_player_status'],
    expect: {status: 'OPERATOR SAVED', identity: OFFLINE_LINE, key: '', name: 'Kest'},
  },
  {
    name: 'both blank with a saved key only rereads the identity',
    identity: [player(true, 'Kest'), player(true, 'Vex')],
    fields: {key: '', name: '  '},
    invoked: ['get_player_status'],
    expect: {
      status: 'READY TO PLAY',
      chip: 'status-chip ok',
      name: 'Vex',
      identity: 'Operator Vex is cleared to join Ostreval.'
    },
  },
  {
    name: 'a blank key with the saved callsign only rereads the identity',
    identity: [player(true, 'Kest'), player(true, 'Kest')],
    fields: {key: ' ', name: ' Kest '},
    invoked: ['get_player_status'],
    expect: {status: 'READY TO PLAY', identity: 'Operator Kest is cleared to join Ostreval.'},
  },
  {
    name: 'both blank without a saved key is refused',
    identity: [player(false)],
    fields: {},
    invoked: [],
    expect:
        {status: 'ERROR', chip: 'status-chip err', identity: BOTH_OR_NEITHER, saveEnabled: true},
  },
  {
    name: 'a key without a callsign is refused and kept',
    identity: [player(false)],
    fields: {key: 'vh_live_abcdef'},
    invoked: [],
    expect: {status: 'ERROR', identity: BOTH_OR_NEITHER, key: 'vh_live_abcdef', saveEnabled: true},
  },
  {
    name: 'a callsign without a key is refused and kept',
    identity: [player(true, 'Kest')],
    fields: {name: 'Vex'},
    invoked: [],
    expect: {status: 'ERROR', identity: BOTH_OR_NEITHER, name: 'Vex', saveEnabled: true},
  },
  {
    name: 'a refusal of the backend is shown and the fields are kept',
    identity: [player(false)],
    fields: {key: 'vh_live_abcdef', name: 'admin'},
    save: {reject: 'that display name is reserved'},
    invoked: ['save_player_config'],
    expect: {
      status: 'ERROR',
      chip: 'status-chip err',
      identity: 'that display name is reserved',
      key: 'vh_live_abcdef',
      name: 'admin',
      saveEnabled: true
    },
  },
];

for (const c of SAVE_CASES) {
  test(`SAVE OPERATOR: ${c.name}`, async () => {
    const save = c.holdSave ? h.HOLD : (c.save ?? {value: c.identity.at(-1)});
    const page = await env.open({
      script: h.launcherScript({
        get_player_status: c.identity.map((value) => ({value})),
        save_player_config: save,
      }),
    });
    if (c.fields.key !== undefined) await page.fill('#inp-key', c.fields.key);
    if (c.fields.name !== undefined) await page.fill('#inp-name', c.fields.name);
    const start = (await h.calls(page)).length;
    await h.click(page, 'btn-save-id');
    if (c.holdSave) {
      await h.waitHeld(page, 'save_player_config');
      await h.expectState(page, {saveEnabled: false, playEnabled: true}, 'while saving');
      await h.release(page, 'save_player_config', {value: c.identity.at(-1)});
    }
    await h.expectState(page, c.expect);
    const invoked = (await h.calls(page)).slice(start);
    assert.deepEqual(
        invoked.map((x, i) => Array.isArray(c.invoked[i]) ? [x.call, x.args] : x.call), c.invoked);
  });
}

// A player's double click: the second click comes after the first save ended (the key field is
// empty then and the callsign field shows the saved name), or while it still runs (the button is
// disabled then). Either way one save, and the page says it was saved.
for (const holdSave of [false, true]) {
  test(
      `SAVE OPERATOR: a double click saves once (${holdSave ? 'slow' : 'quick'} save)`,
      async () => {
        const page = await env.open({
          script: h.launcherScript({
            get_player_status: [{value: player(false)}, {value: player(true, 'Kest')}],
            save_player_config: holdSave ? h.HOLD : {value: null},
          }),
        });
        await page.fill('#inp-key', 'vh_live_abcdef');
        await page.fill('#inp-name', 'Kest');
        const start = (await h.calls(page)).length;
        const box = await page.locator('#btn-save-id').boundingBox();
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        await page.mouse.click(x, y);
        if (holdSave) await h.waitHeld(page, 'save_player_config');
        await page.waitForTimeout(120);
        await page.mouse.click(x, y, {clickCount: 2});
        if (holdSave) await h.release(page, 'save_player_config', {value: null});
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        await h.expectState(page, {
          status: 'OPERATOR SAVED',
          chip: 'status-chip ok',
          identity: 'Operator Kest is cleared to join Ostreval.',
          key: '',
          name: 'Kest',
          saveEnabled: true,
        });
        const invoked = (await h.calls(page)).slice(start).map((x) => x.call);
        const saves = invoked.filter((call) => call === 'save_player_config');
        assert.equal(saves.length, 1, JSON.stringify(invoked));
      });
}

// A save that starts under the error line of an earlier save shows the identity line again.
test('SAVE OPERATOR: a new save clears the error line of the last one', async () => {
  const page = await env.open({
    script: h.launcherScript({
      get_player_status: {value: player(true, 'Kest')},
      save_player_config: [{reject: 'that display name is reserved'}, h.HOLD],
    }),
  });
  await page.fill('#inp-key', 'vh_live_abcdef');
  await page.fill('#inp-name', 'admin');
  await h.click(page, 'btn-save-id');
  await h.expectState(page, {status: 'ERROR', identity: 'that display name is reserved'});
  await page.fill('#inp-name', 'Vex');
  await h.click(page, 'btn-save-id');
  await h.waitHeld(page, 'save_player_config');
  await h.expectState(page, {identity: 'Operator Kest is cleared to join Ostreval.'});
});
