// Widget open/close cycles against the web process's memory, in the real
// window with the demo service: the widget window shares the main window's web
// process, so whatever a closed widget leaves behind stays there.
//   ZENTRO_BUILD=<build dir> node bench/widget/run.mjs [--cycles 50] [--block 10] [--kinds plain,widget]
//   ZENTRO_BUILD=<build dir> node bench/widget/run.mjs --watch 10
// --watch N: instead of cycles, main window and widget open for N minutes on
// the live board with a live match's 量化 tab shown; the PSS of the viewer's
// whole process tree (UI, web and network processes) each minute.
// Kinds of cycle, in alternating blocks on the same viewer:
//   widget  open the widget from the top bar, wait for its rows, close it with ✕
//   widget-main  the same, closed from the main window (no pointer event in the widget)
//   plain   the same window label opened on a script-free page of the same origin
//           (the document's style sheet) and closed again: what WebKit itself
//           keeps per opened and closed view
// Reported: RSS and PSS of the web process (MiB) before and after each block,
// the summed growth per kind, and its per-cycle figure.
import fs from 'node:fs';
import { By } from 'selenium-webdriver';
import { VIEWER, invokeIn, sleep, startDemo, stop, stopAll, waitFor } from '../../tests/e2e/harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';

const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const CYCLES = arg('cycles', 50);
const WATCH_MIN = arg('watch', 0);
const BLOCK = arg('block', 10);
// widget: closed with ✕; widget-main: closed from the main window (no pointer event in the widget)
const KINDS = (
  process.argv.includes('--kinds') ? process.argv[process.argv.indexOf('--kinds') + 1] : 'plain,widget'
).split(',');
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

// PSS of a process and all its descendants, MiB.
function treePss(root) {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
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
      kib += Number(/^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      // ended meanwhile
    }
  }
  return kib / 1024;
}

async function watch(v, root, minutes) {
  const d = v.driver;
  const main = await d.getWindowHandle();
  await v.run(`const r = [...document.querySelectorAll('.trow')].find((x) => x.querySelector('.status-live'));
    (r ?? document.querySelector('.trow')).click();`);
  await waitFor(
    () =>
      v.run(`const b = [...document.querySelectorAll('.detail-tabs button')].find((x) => x.textContent.trim() === '量化');
        if (b) b.click(); return !!b;`),
    { timeout: 15000, what: '量化 tab' },
  );
  await v.click(WIDGET_BUTTON);
  const widget = await waitFor(async () => (await d.getAllWindowHandles()).find((h) => h !== main), {
    timeout: 15000,
    what: 'widget window',
  });
  await d.switchTo().window(widget);
  await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'widget rows' });
  await d.switchTo().window(main);
  const samples = [];
  const t0 = Date.now();
  console.log('minute   PSS MiB (viewer process tree: main window + widget)');
  for (let m = 0; m <= minutes; m++) {
    if (m > 0) {
      // A user's presence now and then, so the board never pauses as idle.
      for (let i = 0; i < 4; i++) {
        await sleep(t0 + (m - 1) * 60000 + (i + 1) * 15000 - Date.now());
        await v.run("window.dispatchEvent(new Event('mousemove'))");
      }
    }
    const pss = treePss(root);
    samples.push(pss);
    console.log(`${String(m).padStart(6)} ${pss.toFixed(1).padStart(9)}`);
  }
  console.log(`main + widget after ${minutes} min: ${samples.at(-1).toFixed(1)} MiB PSS`);
}

function memory(pid) {
  const roll = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(roll)?.[1] ?? NaN);
  return { rss: kb('Rss') / 1024, pss: kb('Pss') / 1024 };
}

async function widgetCycle(v, main, closeFromMain = false) {
  const d = v.driver;
  await v.click(WIDGET_BUTTON);
  const handle = await waitFor(async () => (await d.getAllWindowHandles()).find((h) => h !== main), {
    timeout: 15000,
    what: 'widget window',
  });
  await d.switchTo().window(handle);
  await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'widget rows' });
  if (closeFromMain) {
    await d.switchTo().window(main);
    const closed = await invokeIn(d, 'window:close', { label: 'widget' });
    if (!closed.ok) throw new Error(`window:close: ${closed.error}`);
  } else {
    // The window goes away under the click: WebDriver may report it as gone.
    await d
      .findElement(By.css('button[title="关闭"]'))
      .click()
      .catch(() => null);
    await d.switchTo().window(main);
  }
  await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { timeout: 10000, what: 'widget closed' });
}

async function plainCycle(v, main, url) {
  const d = v.driver;
  const made = await invokeIn(d, 'window:create', { label: 'widget', url, width: 380, height: 480 });
  if (!made.ok) throw new Error(`window:create: ${made.error}`);
  const handle = await waitFor(async () => (await d.getAllWindowHandles()).find((h) => h !== main), {
    timeout: 15000,
    what: 'plain window',
  });
  await d.switchTo().window(handle);
  await waitFor(async () => (await d.executeScript('return document.readyState')) === 'complete', {
    what: 'plain page',
  });
  await d.switchTo().window(main);
  const closed = await invokeIn(d, 'window:close', { label: 'widget' });
  if (!closed.ok) throw new Error(`window:close: ${closed.error}`);
  await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { timeout: 10000, what: 'plain closed' });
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
    if (WATCH_MIN > 0) {
      await watch(v, root, WATCH_MIN);
      return;
    }
    const web = webProcesses(root);
    if (web.length !== 1) throw new Error(`expected one web process, found ${web.length}`);
    const pid = web[0];
    const plainUrl = (
      await v.run("return document.querySelector('link[rel=stylesheet]').getAttribute('href')")
    ).replace(/^\//, '');
    // Warm-up: the first windows pull in code paths and caches that stay.
    for (let i = 0; i < 3; i++) {
      await widgetCycle(v, main);
      await plainCycle(v, main, plainUrl);
    }
    await sleep(3000);
    const first = memory(pid);
    const growth = Object.fromEntries(KINDS.map((k) => [k, { rss: 0, pss: 0, n: 0, ms: 0 }]));
    const f = (x) => x.toFixed(1).padStart(8);
    console.log(`web process ${pid}; blocks of ${BLOCK}, ${CYCLES} cycles per kind`);
    console.log('block            RSS MiB  PSS MiB   ΔRSS    ΔPSS    s');
    console.log(`start           ${f(first.rss)} ${f(first.pss)}`);
    for (let done = 0; done < CYCLES; done += BLOCK) {
      // Alternating order, so neither kind always runs on the warmer process.
      for (const kind of (done / BLOCK) % 2 === 0 ? KINDS : [...KINDS].reverse()) {
        const before = memory(pid);
        const t0 = Date.now();
        for (let i = 0; i < Math.min(BLOCK, CYCLES - done); i++) {
          if (kind === 'plain') await plainCycle(v, main, plainUrl);
          else await widgetCycle(v, main, kind === 'widget-main');
        }
        const ms = Date.now() - t0;
        await sleep(2000);
        const after = memory(pid);
        const g = growth[kind];
        g.rss += after.rss - before.rss;
        g.pss += after.pss - before.pss;
        g.n += Math.min(BLOCK, CYCLES - done);
        g.ms += ms;
        console.log(
          `${kind.padEnd(7)} ${String(done + BLOCK).padStart(3)}     ${f(after.rss)} ${f(after.pss)} ${f(after.rss - before.rss)} ${f(after.pss - before.pss)} ${(ms / 1000).toFixed(1).padStart(5)}`,
        );
      }
    }
    if (webProcesses(root).length !== 1 || webProcesses(root)[0] !== pid) throw new Error('web process changed');
    const last = memory(pid);
    console.log(
      `end             ${f(last.rss)} ${f(last.pss)}   total ${f(last.rss - first.rss)} ${f(last.pss - first.pss)}`,
    );
    for (const [kind, g] of Object.entries(growth)) {
      console.log(
        `${kind.padEnd(7)} ${g.n} cycles: ΔRSS ${g.rss.toFixed(1)} MiB (${((g.rss * 1024) / g.n).toFixed(0)} KiB/cycle), ΔPSS ${g.pss.toFixed(1)} MiB (${((g.pss * 1024) / g.n).toFixed(0)} KiB/cycle), ${(g.ms / g.n).toFixed(0)} ms/cycle`,
      );
    }
    for (const k of KINDS.filter((x) => x !== 'plain' && growth.plain))
      console.log(`ratio ${k}/plain ΔRSS per cycle: ${(growth[k].rss / growth.plain.rss).toFixed(2)}`);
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
