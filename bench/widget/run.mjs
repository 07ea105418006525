// Widget open/close cycles against the web process's memory, in the real
// window with the demo service: the widget window shares the main window's web
// process, so whatever one widget document leaves behind stays there.
//   ZENTRO_BUILD=<build dir> node bench/widget/run.mjs [--cycles 50]
// Phases, one run, same viewer:
//   idle    the logged-in board alone for as long as the cycles take
//   cycles  N × (open the widget from the top bar, wait for its rows, close it with ✕)
// Reported: RSS and PSS of the web process (MiB) at each phase's end, and the
// growth of each phase; cycles − idle is what the widget itself leaves behind.
import fs from 'node:fs';
import { By } from 'selenium-webdriver';
import { VIEWER, sleep, startDemo, stop, stopAll, waitFor } from '../../tests/e2e/harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const CYCLES = arg('cycles', 50);
const WIDGET_BUTTON = 'button[title="独立小窗 · 实时比分"]';

function viewerPid(dataHome) {
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== VIEWER) continue;
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`))
        return Number(pid);
    } catch {
      // not ours
    }
  }
  return null;
}

function webProcesses(root) {
  const kids = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === root && name.startsWith('WebKitWebProces')) kids.push(Number(pid));
    } catch {
      // ended meanwhile
    }
  }
  return kids;
}

function memory(pid) {
  const roll = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(roll)?.[1] ?? NaN);
  return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
}

async function cycle(v, main) {
  const d = v.driver;
  await v.click(WIDGET_BUTTON);
  const handle = await waitFor(async () => (await d.getAllWindowHandles()).find((h) => h !== main), {
    timeout: 15000,
    what: 'widget window',
  });
  await d.switchTo().window(handle);
  await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'widget rows' });
  await d.findElement(By.css('button[title="关闭"]')).click();
  await d.switchTo().window(main);
  await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { timeout: 10000, what: 'widget closed' });
}

async function main() {
  const demo = await startDemo();
  if (!demo) throw new Error('demo service not built');
  const home = makeHome();
  let v = null;
  try {
    v = await openViewer(home, demo);
    await login(v);
    await livePricedRows(v, 3);
    const main = await v.driver.getWindowHandle();
    const root = viewerPid(`${home}/data`);
    const web = webProcesses(root);
    if (web.length !== 1) throw new Error(`expected one web process, found ${web.length}`);
    const pid = web[0];
    // Warm-up: the first widget pulls in code paths and caches that stay.
    for (let i = 0; i < 3; i++) await cycle(v, main);
    await sleep(5000);
    const start = memory(pid);

    const t0 = Date.now();
    const marks = [];
    for (let i = 1; i <= CYCLES; i++) {
      await cycle(v, main);
      if (i % 10 === 0) marks.push({ cycles: i, ...memory(pid) });
    }
    const cyclesMs = Date.now() - t0;
    await sleep(5000);
    const afterCycles = memory(pid);
    if (webProcesses(root).length !== 1 || webProcesses(root)[0] !== pid) throw new Error('web process changed');

    // Baseline: the board alone for the same time.
    await sleep(cyclesMs);
    const afterIdle = memory(pid);

    const f = (x) => x.toFixed(1).padStart(8);
    console.log(`web process ${pid}; ${CYCLES} cycles took ${(cyclesMs / 1000).toFixed(1)} s`);
    console.log('point                 RSS MiB  PSS MiB');
    console.log(`after warm-up        ${f(start.rss)} ${f(start.pss)}`);
    for (const m of marks) console.log(`after ${String(m.cycles).padStart(3)} cycles     ${f(m.rss)} ${f(m.pss)}`);
    console.log(`cycles end (+5 s)    ${f(afterCycles.rss)} ${f(afterCycles.pss)}`);
    console.log(`idle as long        ${f(afterIdle.rss)} ${f(afterIdle.pss)}`);
    const grow = afterCycles.pss - start.pss;
    const idle = afterIdle.pss - afterCycles.pss;
    console.log(`growth  cycles ${grow.toFixed(1)} MiB PSS (${((grow * 1024) / CYCLES).toFixed(0)} KiB/cycle), idle ${idle.toFixed(1)} MiB PSS`);
  } finally {
    if (v) await v.close();
    await stop(demo.child);
    removeHome(home);
  }
}

try {
  await main();
} finally {
  await stopAll();
}
process.exit(0);
