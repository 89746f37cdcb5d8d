'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();

test('the hidden progress block takes no space until an event shows it', async () => {
  const page = await env.open({script: h.launcherScript()});
  const measure = () => page.evaluate(() => {
    const zone = document.getElementById('progress-zone');
    const actions = document.querySelector('.main-plate > .actions').getBoundingClientRect();
    const identity = document.getElementById('identity-zone').getBoundingClientRect();
    return {
      display: getComputedStyle(zone).display,
      height: zone.getBoundingClientRect().height,
      spacing: identity.top - actions.bottom,
      gap: parseFloat(getComputedStyle(zone.parentElement).rowGap),
    };
  });
  const hidden = await measure();
  assert.equal(hidden.display, 'none');
  assert.equal(hidden.height, 0);
  assert.equal(hidden.spacing, hidden.gap, 'one panel gap between the buttons and the operator');

  await h.emit(page, 'download-progress', {percent: 5, bytes_done: 5, bytes_total: 100});
  const shown = await measure();
  assert.equal(shown.display, 'flex');
  assert.ok(shown.height > 0);
});

test('a long status stays on one line and ends in an ellipsis', async () => {
  const long = 'manifest fetch failed: http client: could not connect to the distribution server';
  const page = await env.open({
    script: h.launcherScript({
      get_status: {value: h.replies.status(false)},
      check_for_updates: {reject: long},
    }),
  });
  const m = await page.evaluate(() => {
    const text = document.getElementById('status-text');
    const chip = document.getElementById('status-chip');
    const style = getComputedStyle(text);
    return {
      text: text.textContent,
      scrollWidth: text.scrollWidth,
      clientWidth: text.clientWidth,
      whiteSpace: style.whiteSpace,
      textOverflow: style.textOverflow,
      height: text.getBoundingClientRect().height,
      lineHeight: parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.55,
      chipWidth: chip.getBoundingClientRect().width,
    };
  });
  assert.equal(m.text, long);
  assert.ok(m.scrollWidth > m.clientWidth, 'the text is cut');
  assert.equal(m.whiteSpace, 'nowrap');
  assert.equal(m.textOverflow, 'ellipsis');
  assert.ok(m.height < 1.5 * m.lineHeight, `one line: ${m.height}px for ${m.lineHeight}px lines`);
  assert.ok(m.chipWidth <= 28 * 16, `chip ${m.chipWidth}px wide`);
});

// At the window's minimum width a long status must give way to the brand, inside the header.
test(
    'at the 720px minimum width a long status stays inside the header, clear of the brand',
    async () => {
      const long =
          'manifest fetch failed: error sending request for url (https://127.0.0.1:9/manifest.json)';
      const page = await env.open({
        script: h.launcherScript({
          get_status: {value: h.replies.status(false)},
          check_for_updates: {reject: long},
        }),
        viewport: {width: 720, height: 640},
      });
      const m = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const text = document.getElementById('status-text');
        return {
          nav: box('.nav'),
          tag: box('.tag'),
          chip: box('#status-chip'),
          cut: text.scrollWidth > text.clientWidth,
          identity: box('#identity-zone'),
          heading: box('.sub-display'),
        };
      });
      assert.ok(
          m.chip.right <= m.nav.right, `chip ends at ${m.chip.right}, header at ${m.nav.right}`);
      assert.ok(m.chip.left - m.tag.right >= 8, `${m.chip.left - m.tag.right}px from the tag`);
      assert.ok(m.cut, 'the status is cut with its ellipsis');
      assert.ok(
          m.heading.top - m.identity.top >= 16,
          `the operator heading starts ${m.heading.top - m.identity.top}px below its hairline`);
    });

// Two 240px field bases and the 16px gap need 496px of panel content.
const FIELD_CASES = [
  {width: 560, stacked: true},
  {width: 600, stacked: false},
  {width: 920, stacked: false},
];

for (const c of FIELD_CASES) {
  test(
      `at a ${c.width}px window the fields ${c.stacked ? 'stack' : 'sit side by side'}`,
      async () => {
        const page =
            await env.open({script: h.launcherScript(), viewport: {width: c.width, height: 780}});
        const m = await page.evaluate(() => {
          const [key, name] =
              [...document.querySelectorAll('.field')].map((f) => f.getBoundingClientRect());
          return {content: document.querySelector('.fields').clientWidth, key, name};
        });
        assert.equal(m.content < 496, c.stacked, `panel content is ${m.content}px`);
        assert.equal(m.name.top >= m.key.bottom, c.stacked, 'CALLSIGN below GAME KEY');
        if (!c.stacked) assert.equal(m.name.top, m.key.top);
      });
}

test('CALLSIGN stops at 20 characters and GAME KEY hides what is typed', async () => {
  const page = await env.open({script: h.launcherScript()});
  await page.click('#inp-name');
  await page.keyboard.type('A'.repeat(25));
  const m = await page.evaluate(() => {
    const key = document.getElementById('inp-key');
    const name = document.getElementById('inp-name');
    return {
      name: name.value,
      nameType: name.type,
      nameAutocomplete: name.autocomplete,
      nameSpellcheck: name.spellcheck,
      keyType: key.type,
      keyAutocomplete: key.autocomplete,
      keySpellcheck: key.spellcheck,
      keyPlaceholder: key.placeholder,
    };
  });
  assert.deepEqual(m, {
    name: 'A'.repeat(20),
    nameType: 'text',
    nameAutocomplete: 'off',
    nameSpellcheck: false,
    keyType: 'password',
    keyAutocomplete: 'off',
    keySpellcheck: false,
    keyPlaceholder: (process.env.VORNHOLD_GAME_KEY_PREFIX ?? 'vh_live_') + '…',
  });
});
