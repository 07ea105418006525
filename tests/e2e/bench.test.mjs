// Every benchmark once in a short form: each still runs to its closing line
// against the current build. Figures are not judged here (bench/README.md).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BUILD, assert } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function runBench(args, env = {}, program = process.execPath) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, {
      cwd: root,
      env: { ...process.env, ZENTRO_BUILD: BUILD, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.once('error', reject);
    child.once('exit', (code) =>
      code === 0 ? resolve(out) : reject(new Error(`${args[0]} exited ${code}:\n${out.slice(-2000)}`)),
    );
  });
}

const lastLines = (out) => out.trim().split('\n').slice(-3).join(' | ');

export const scenarios = [
  {
    name: 'document: sizes of every embedded file, first paint and total',
    timeoutMs: 180000,
    run: async () => {
      const out = await runBench(['bench/document/run.mjs', '--top', '5']);
      assert(/^first paint [\d.]+ KB$/m.test(out), `first-paint line: ${lastLines(out)}`);
      assert(/^total [\d.]+ KB brotli q11, \d+ files$/m.test(out), `total line: ${lastLines(out)}`);
      // The entry alone loads at start; the split must leave chunks to load later.
      assert(/^assets\/\S+\.js +[\d.]+ +[\d.]+ *$/m.test(out), `a chunk loaded on demand: ${out}`);
    },
  },
  {
    name: 'startup: one run each of the viewer and the bare window, with phases and the ratio line',
    timeoutMs: 180000,
    run: async () => {
      const out = await runBench(['bench/startup/run.mjs', BUILD, '1']);
      assert(/modules parsed and evaluated +[\d.]+/.test(out), `phases: ${out}`);
      assert(/^ratio +[\d.]+ +[\d.]+$/m.test(out), `ratio line: ${lastLines(out)}`);
    },
  },
  {
    name: 'board: a few seconds idle and under the feed, with its table',
    timeoutMs: 240000,
    run: async () => {
      const results = path.join(os.tmpdir(), `zv-board-bench-${process.pid}.json`);
      try {
        const out = await runBench(['bench/board/run.mjs', '--seconds', '3'], { BENCH_RESULTS: results });
        assert(
          /feed 200\/s/.test(out) && /^rows \d+, in play \d+, subscribed \d+$/m.test(out),
          `table: ${lastLines(out)}`,
        );
        const r = JSON.parse(fs.readFileSync(results, 'utf8'));
        assert(r.busy.messages > 0, `the feed reached the board: ${JSON.stringify(r.busy)}`);
      } finally {
        fs.rmSync(results, { force: true });
      }
    },
  },
  {
    name: 'relay: direct, host and page round trips and the ratio lines',
    timeoutMs: 180000,
    run: async () => {
      const out = await runBench(['bench/relay/run.mjs', '20']);
      assert(/^median ratio page_relay \/ direct_cpp: [\d.]+$/m.test(out), `ratio line: ${lastLines(out)}`);
    },
  },
  {
    name: 'cpu: the build against itself on a live board, with its table and ratio line',
    timeoutMs: 240000,
    run: async () => {
      const out = await runBench(['bench/cpu/run.mjs', BUILD, BUILD, '--seconds', '3', '--runs', '1']);
      const row = new RegExp(`^\\| ${BUILD.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} \\| ([\\d.]+) \\|`, 'm').exec(out);
      assert(row && Number(row[1]) > 0, `a table row with the tree's CPU: ${lastLines(out)}`);
      assert(/^ratio [\d.]+$/m.test(out), `ratio line: ${lastLines(out)}`);
    },
  },
  {
    name: 'feed: one small step, the fast burst and the login pair, each with its row',
    timeoutMs: 300000,
    run: async () => {
      const out = await runBench(['bench/feed/run.sh', BUILD], { CLIENTS: '20', LOGIN_CLIENTS: '20' }, 'bash');
      // clients connected expected delivered deliv/s p50 p99 max dropped cpu
      const rows = [...out.matchAll(/^ *(\d+) +(\d+) +(\d+) +(\d+) +[\d.]+ +[\d.]+ +[\d.]+ +[\d.]+ +\d+ +[\d.]+$/gm)];
      const step = rows.find((r) => r[1] === '20' && r[3] === String(Number(r[2]) * 1000));
      assert(step && Number(step[4]) > 0, `the 20-client step delivered: ${out}`);
      assert(rows.some((r) => r[1] === '100' && r[3] === String(Number(r[2]) * 20000)), `the fast burst row: ${out}`);
      assert(/^# p99 ratio with logins \/ without: [\d.]+$/m.test(out), `login ratio line: ${lastLines(out)}`);
    },
  },
  {
    name: 'widget: main window and widget for a minute, with the closing PSS line',
    timeoutMs: 240000,
    run: async () => {
      const out = await runBench(['bench/widget/run.mjs', '--watch', '1']);
      assert(/^main \+ widget after 1 min: [\d.]+ MiB PSS$/m.test(out), `closing line: ${lastLines(out)}`);
    },
  },
];
