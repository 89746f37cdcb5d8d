'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const {pageSuite} = require('./harness.js');

const env = pageSuite();

const CASES = [
  [0, '0 B'],
  [-1, '0 B'],
  [undefined, '0 B'],
  [null, '0 B'],
  [NaN, '0 B'],
  ['2048', '0 B'],
  [1, '1 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1280, '1.3 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [3145728, '3.0 MB'],
  [1610612736, '1.5 GB'],
  [1024 ** 4, '1.0 TB'],
  [1024 ** 5, '1024.0 TB'],
];

test('formatBytes writes sizes in binary units with one decimal above bytes', async () => {
  const page = await env.open({bridge: false});
  const texts =
      await page.evaluate((inputs) => inputs.map((n) => formatBytes(n)), CASES.map(([n]) => n));
  CASES.forEach(([n, text], i) => assert.equal(texts[i], text, `formatBytes(${n})`));
});
