// Start-up and memory of the viewer beside a bare WebKitGTK window, under a
// private Xvfb. Runs alternate; prints medians and the viewer/baseline ratio.
//   node bench/startup/run.mjs <build dir> [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { hasGpuRenderNode } from '../../tests/e2e/harness.mjs';

const build = path.resolve(process.argv[2] ?? 'build/bench');
const runs = Number(process.argv[3] ?? 7);
const SETTLE_MS = 3000;
const baselineBin = path.join(build, 'bench', 'zv-bench-baseline');
const programs = [
  { name: 'viewer', bin: path.join(build, 'zentrovia-viewer'), ready: /\] info: first paint / },
  { name: 'baseline', bin: baselineBin, ready: /^ready$/m },
];
// Without a GPU render node the viewer paints on the CPU without compositing;
// the bare window painting the same way shows what that choice alone is worth.
if (!hasGpuRenderNode()) {
  programs.push({
    name: 'base-plain',
    bin: baselineBin,
    ready: /^ready$/m,
    env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' },
  });
}
for (const p of programs) {
  if (!fs.existsSync(p.bin)) {
    console.error(`missing ${p.bin}; build it first`);
    process.exit(2);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startX() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    x.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve(`:${buf.trim()}`);
    });
    x.once('exit', () => reject(new Error('Xvfb ended')));
    setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
  });
  return { x, display };
}

// PSS of a process and all its descendants, in KiB.
function treePss(root) {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parent.set(Number(pid), ppid);
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!tree.has(pid) && tree.has(ppid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  let kib = 0;
  for (const pid of tree) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return { kib, processes: tree.size };
}

async function once(p, display) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-bench-'));
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    ...p.env,
  };
  delete env.WEBKIT_INSPECTOR_SERVER;
  const t0 = process.hrtime.bigint();
  const child = spawn(p.bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let loadedAt = null;
  const ms = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${p.name}: no ready line in 30 s: ${out}`)), 30000);
    const onData = (d) => {
      out += d;
      if (loadedAt === null && /^loaded$/m.test(out)) loadedAt = Number(process.hrtime.bigint() - t0) / 1e6;
      if (p.ready.test(out)) {
        clearTimeout(timer);
        resolve(Number(process.hrtime.bigint() - t0) / 1e6);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => reject(new Error(`${p.name} exited ${code}: ${out}`)));
  });
  await sleep(SETTLE_MS);
  const phases = phasesOf(out, ms);
  const mem = treePss(child.pid);
  child.removeAllListeners('exit');
  child.kill('SIGTERM');
  await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  await sleep(500);
  fs.rmSync(home, { recursive: true, force: true });
  return { ms, loadedMs: loadedAt, pssMiB: mem.kib / 1024, processes: mem.processes, phases };
}

// The viewer's ready line carries its milestones since navigation began:
// "first paint P ms (page a, script b, run c, mounted d)". Split into phases.
function phasesOf(out, totalMs) {
  const m = /first paint ([\d.]+) ms(?: \(([^)]*)\))?/.exec(out);
  if (!m) return null;
  const paint = Number(m[1]);
  const at = Object.fromEntries(
    (m[2] ?? '')
      .split(', ')
      .filter(Boolean)
      .map((p) => {
        const [k, v] = p.split(' ');
        return [k, Number(v)];
      }),
  );
  if (!['page', 'run', 'mounted'].every((k) => Number.isFinite(at[k]))) return null;
  // WebKit keeps no resource timing for the application scheme's scripts: the
  // fetch of the entry script and its evaluation then show as one phase.
  const script = Number.isFinite(at.script) ? at.script : at.page;
  return {
    'spawn to navigation (processes, GTK, web process)': totalMs - paint,
    'page request (scheme, decompress, parse)': at.page,
    'entry script and style sheet fetched': script - at.page,
    'modules parsed and evaluated': at.run - script,
    'view mounted': at.mounted - at.run,
    'mount to first frame painted': paint - at.mounted,
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const { x, display } = await startX();
const results = Object.fromEntries(programs.map((p) => [p.name, []]));
try {
  // One warm-up each (shared libraries into the page cache), then alternate.
  for (const p of programs) await once(p, display);
  for (let i = 0; i < runs; i++) {
    for (const p of i % 2 ? [...programs].reverse() : programs) results[p.name].push(await once(p, display));
  }
} finally {
  x.kill('SIGTERM');
}

const row = (name) => {
  const r = results[name];
  return {
    name,
    ms: median(r.map((v) => v.ms)),
    pss: median(r.map((v) => v.pssMiB)),
    procs: median(r.map((v) => v.processes)),
  };
};
const v = row('viewer');
const withPhases = results.viewer.filter((r) => r.phases);
if (withPhases.length) {
  console.log('viewer start-up phases, ms (medians)');
  for (const k of Object.keys(withPhases[0].phases)) {
    console.log(
      `  ${k.padEnd(52)}${median(withPhases.map((r) => r.phases[k]))
        .toFixed(1)
        .padStart(8)}`,
    );
  }
}
const b = row('baseline');
const fmt = (n, d = 0) => n.toFixed(d).padStart(10);
// The bare windows' page load ends before their first frame; the ready line is the frame.
for (const p of programs.slice(1)) {
  const loaded = results[p.name].map((r) => r.loadedMs).filter((n) => n !== null);
  if (loaded.length)
    console.log(
      `${p.name}: page loaded at ${median(loaded).toFixed(0)} ms, first frame at ${row(p.name).ms.toFixed(0)} ms (medians)`,
    );
}
console.log(`runs: ${runs} each, alternating, after one warm-up; PSS ${SETTLE_MS / 1000} s after ready`);
console.log(`${'program'.padEnd(10)}${'start ms'.padStart(10)}${'PSS MiB'.padStart(10)}${'procs'.padStart(10)}`);
for (const r of programs.map((p) => row(p.name)))
  console.log(`${r.name.padEnd(10)}${fmt(r.ms)}${fmt(r.pss, 1)}${fmt(r.procs)}`);
console.log(`${'ratio'.padEnd(10)}${fmt(v.ms / b.ms, 2)}${fmt(v.pss / b.pss, 2)}`);
