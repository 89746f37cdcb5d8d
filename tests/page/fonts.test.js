'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

// The font hosts accept the connection and then say nothing, for as long as the test runs.
const env = h.pageSuite({fonts: 'blackhole'});

test('a font host that never answers holds up neither the script nor the start-up', async () => {
  // The browser gives up on a silent host after a while; the page must not wait for that.
  const ended = [];
  const onEnd = (request) => {
    if (new URL(request.url()).hostname === 'fonts.googleapis.com') ended.push(request.url());
  };
  env.page.on('requestfinished', onEnd);
  env.page.on('requestfailed', onEnd);
  const page = await env.open({script: h.launcherScript(), waitUntil: 'commit'});
  await page.waitForFunction(
      () => document.getElementById('status-text')?.textContent === 'READY TO PLAY');
  assert.deepEqual(ended, [], 'the page settled while the font sheet was still on its way');
  await h.expectState(page, {
    status: 'READY TO PLAY',
    chip: 'status-chip ok',
    headline: 'LAUNCHER — 0.1.9',
    playEnabled: true,
  });
  const fonts = await page.evaluate(() => {
    const sheet = [...document.querySelectorAll('link[rel=stylesheet]')].find(
        (link) => link.href.startsWith('https://fonts.googleapis.com/'));
    return {
      asked: Boolean(sheet),
      family: getComputedStyle(document.querySelector('.wordmark')).fontFamily,
    };
  });
  assert.equal(fonts.asked, true, 'the page still asks for its web fonts');
  assert.match(fonts.family, /^Teko, "Arial Narrow", Impact, sans-serif$/);
});
