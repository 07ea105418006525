// Chart benchmark, headless part: draws a 2,000-point chart (10 bookmakers ×
// 200 captures of one market and side) in happy-dom and, in the same run, the
// reference: the same points as the history table's price chips. Also counts
// the chart's re-renders while its parent ticks 100 times with unchanged chart
// input. happy-dom's DOM is far slower than a browser's: its mount times only
// compare the two; the frame budget is measured in the real window
// (bench/chart/window.mjs).
//   node bench/chart/run.mjs [--runs 30]
// Writes bench/chart/results.json and prints it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const i = process.argv.indexOf('--runs');
const runs = i > 0 ? process.argv[i + 1] : '30';
const out = path.join(here, 'results.json');
const r = spawnSync(
  process.execPath,
  [path.join(root, 'node_modules/vitest/vitest.mjs'), 'run', '--config', path.join(here, 'vitest.config.mts')],
  {
    cwd: root,
    env: { ...process.env, BENCH_RUNS: runs, BENCH_OUT: out, NO_COLOR: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  },
);
if (r.status !== 0) {
  process.stdout.write(r.stdout);
  process.exit(r.status ?? 1);
}
const res = JSON.parse(fs.readFileSync(out, 'utf8'));
console.log(JSON.stringify(res, null, 2));
const ok = res.chartRendersOn100UnrelatedTicks === 0;
console.log(ok ? 'chart: no re-render on unrelated ticks' : 'chart: RE-RENDERS ON UNRELATED TICKS');
process.exit(ok ? 0 : 2);
