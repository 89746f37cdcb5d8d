'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('./harness.js');

const env = h.pageSuite();

// Events arrive in this order on one page, so each row also shows what the previous left behind.
const EVENTS = [
  {
    event: ['download-progress', {percent: 37, bytes_done: 1048576, bytes_total: 3145728}],
    expect: {
      progressShown: true,
      progressLabel: 'DOWNLOADING',
      percent: '37%',
      fill: '37%',
      bytes: '1.0 MB / 3.0 MB'
    },
  },
  {
    event: ['download-progress', undefined],
    expect: {progressLabel: 'DOWNLOADING', percent: '0%', fill: '0%', bytes: '1.0 MB / 3.0 MB'},
  },
  {
    event: ['launcher-update-progress', {percent: 100, bytes_done: 5242880, bytes_total: 5242880}],
    expect: {
      progressLabel: 'UPDATING LAUNCHER',
      percent: '100%',
      fill: '100%',
      bytes: '5.0 MB / 5.0 MB'
    },
  },
  {
    event: ['download-progress', null],
    expect: {progressLabel: 'DOWNLOADING', percent: '0%', bytes: '5.0 MB / 5.0 MB'},
  },
  {
    event: ['download-progress', {percent: '50', bytes_done: 1024}],
    expect: {percent: '0%', bytes: '5.0 MB / 5.0 MB'},
  },
  {
    event: ['download-progress', {percent: 12, bytes_done: 'verifying', bytes_total: 9}],
    expect: {percent: '12%', fill: '12%', bytes: 'verifying'},
  },
];

test('progress events show and fill the progress block', async () => {
  const page = await env.open({script: h.launcherScript()});
  await h.expectState(page, {progressShown: false});
  for (const row of EVENTS) {
    await h.emit(page, ...row.event);
    await h.expectState(page, row.expect, JSON.stringify(row.event));
  }
});

test('the bar covers the given share of its track', async () => {
  const page = await env.open({script: h.launcherScript(), reducedMotion: 'reduce'});
  await h.emit(page, 'download-progress', {percent: 37, bytes_done: 1, bytes_total: 3});
  const share = await page.evaluate(() => {
    const width = (id) => document.getElementById(id).getBoundingClientRect().width;
    return width('progress-fill') /
        document.querySelector('.hairline').getBoundingClientRect().width;
  });
  assert.ok(Math.abs(share - 0.37) < 0.005, `bar covers ${share} of the track`);
});
