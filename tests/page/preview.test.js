'use strict';

const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();

// Opened in a plain browser the page has no bridge object at all.
test('outside the launcher the page settles on its preview texts', async () => {
  const page = await env.open({bridge: false});
  await h.expectState(page, {
    status: 'DEV — BROWSER PREVIEW',
    chip: 'status-chip',
    headline: 'LAUNCHER — 0.1.0 (dev)',
    blurb: 'Checking for updates…',
    identity: 'Paste your game key to join Ostreval. Leave blank to launch offline.',
    play: 'PLAY',
    playEnabled: false,
    checkEnabled: true,
    saveEnabled: true,
  });
});

const CLICK_CASES = [
  {
    button: 'btn-check',
    expect: {
      status: 'not running inside the launcher',
      chip: 'status-chip err',
      blurb: 'not running inside the launcher',
      playEnabled: false
    },
  },
  {button: 'btn-save-id', expect: {status: 'SAVE UNAVAILABLE (DEV)', chip: 'status-chip err'}},
  {
    button: 'btn-save-id',
    fields: {key: 'vh_live_abcdef', name: 'Kest'},
    expect: {
      status: 'SAVE UNAVAILABLE (DEV)',
      chip: 'status-chip err',
      key: 'vh_live_abcdef',
      name: 'Kest',
      saveEnabled: true
    },
  },
];

for (const c of CLICK_CASES) {
  test(
      `outside the launcher ${c.button} ${c.fields ? 'with typed fields ' : ''}fails`, async () => {
        const page = await env.open({bridge: false});
        if (c.fields) {
          await page.fill('#inp-key', c.fields.key);
          await page.fill('#inp-name', c.fields.name);
        }
        await h.click(page, c.button);
        await h.expectState(page, c.expect);
      });
}
