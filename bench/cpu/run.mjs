// CPU the viewer spends on a live board: seconds of CPU per minute used by its
// whole process tree (UI, web and network processes), and the part of it that
// goes to compositing (the compositor thread and, without a GPU, Mesa's
// llvmpipe threads). Builds alternate against one demo service, so a change
// and its reference are measured side by side in one run.
//   node bench/cpu/run.mjs <build dir> [reference build dir] [--seconds 30] [--runs 3]
// Run it inside the test session of scripts/test.sh (D-Bus with a keyring).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { descendantPids, sleep, startDemo, stopAll, viewersOn } from '../../tests/e2e/harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const SECONDS = arg('seconds', 30);
const RUNS = arg('runs', 3);
const SETTLE_MS = 10_000;
const builds = process.argv
  .slice(2)
  .filter((a, i, all) => !a.startsWith('--') && !all[i - 1]?.startsWith('--'))
  .map((b) => ({ dir: b, bin: path.resolve(b, 'zentrovia-viewer') }));
if (builds.length === 0) builds.push({ dir: 'build/test', bin: path.resolve('build/test/zentrovia-viewer') });
for (const b of builds) {
  if (!fs.existsSync(b.bin)) {
    console.error(`missing ${b.bin}; build it first`);
    process.exit(2);
  }
}
const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

const ticksOf = (statFile) => {
  const f = fs.readFileSync(statFile, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]); // utime + stime
};

/** CPU ticks so far of every thread in the tree, by kind. */
function sample(rootPid) {
  const out = { tree: 0, web: 0, compositing: 0 };
  for (const pid of [rootPid, ...descendantPids(rootPid)]) {
    let web = false;
    try {
      web = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const t = ticksOf(`/proc/${pid}/task/${tid}/stat`);
        const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        out.tree += t;
        if (web) out.web += t;
        if (web && (/^llvmpipe/.test(name) || /Compositor/.test(name))) out.compositing += t;
      }
    } catch {
      // a process or thread that ended meanwhile
    }
  }
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const demo = await startDemo();
if (!demo) {
  console.error('the demo service is not built');
  process.exit(2);
}
const results = builds.map(() => []);
try {
  for (let run = 0; run < RUNS; run++) {
    for (const [i, b] of builds.entries()) {
      const home = makeHome();
      const v = await openViewer(home, demo, { binary: b.bin });
      try {
        await login(v);
        await livePricedRows(v, 3);
        await v.driver.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 900 });
        await sleep(SETTLE_MS);
        const pid = viewersOn(path.join(home, 'data'), b.bin)[0]?.pid;
        if (!pid) throw new Error('viewer process not found');
        const a = sample(pid);
        await sleep(SECONDS * 1000);
        const z = sample(pid);
        const perMin = (k) => ((z[k] - a[k]) / HZ) * (60 / SECONDS);
        const r = { tree: perMin('tree'), web: perMin('web'), compositing: perMin('compositing') };
        results[i].push(r);
        console.log(
          `${b.dir} run ${run + 1}: tree ${r.tree.toFixed(1)} s/min, web ${r.web.toFixed(1)}, compositing ${r.compositing.toFixed(1)}`,
        );
      } finally {
        await v.close();
        removeHome(home);
      }
    }
  }
} finally {
  await stopAll();
}

console.log(`\nCPU seconds per minute of a live board (medians of ${RUNS} runs of ${SECONDS} s)`);
console.log('| build | process tree | web process | compositing |\n|---|---|---|---|');
const med = results.map((rs) => ({
  tree: median(rs.map((r) => r.tree)),
  web: median(rs.map((r) => r.web)),
  compositing: median(rs.map((r) => r.compositing)),
}));
for (const [i, b] of builds.entries())
  console.log(`| ${b.dir} | ${med[i].tree.toFixed(1)} | ${med[i].web.toFixed(1)} | ${med[i].compositing.toFixed(1)} |`);
if (builds.length > 1) console.log(`ratio ${(med[0].tree / med[1].tree).toFixed(2)}`);
process.exit(0);
