// Board benchmark in the real window: a full board (up to 600 in-play + 600
// not-started + 30 finished rows) fed at 200 messages per second for 60 s,
// against the same board idle for 60 s.
//   ZENTRO_BUILD=<build dir> node bench/board/run.mjs [--seconds 60] [--rate 200]
//   BENCH_CSS='<rules>' adds a style sheet after login (for experiments).
// Reported per phase, measured inside the page:
//   latency  from a feed message's arrival (start of the socket's message
//            handler) to the start of the second animation frame after it: by
//            then the frame holding the message's changes has been styled, laid
//            out and painted (an upper bound by up to one frame interval)
//   script   time in the feed message handlers plus the re-render they queue
//            (the microtask flush that follows each handler), share of wall time
//   style+layout  measured in each animation-frame callback by forcing the
//            frame's pending style and layout (the work the frame does anyway),
//            share of wall time
//   frames   frames per second and the 95th-percentile frame interval
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEMO, freePort, sleep, start, startX, stop, stopAll, waitFor } from '../../tests/e2e/harness.mjs';
import { login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';
import { startFeedProxy } from './feed-proxy.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const SECONDS = arg('seconds', 60);
const RATE = arg('rate', 200);
const MATCHES = arg('matches', 400);

// Installed before login, so the board's feed socket is created through it.
const INSTRUMENT = `
  const B = (window.__bench = { lat: [], script: 0, layout: 0, frames: [], msgs: 0, t0: performance.now() });
  let pending = [];
  let painting = [];
  let lastFrame = 0;
  (function loop() {
    requestAnimationFrame((ts) => {
      const r0 = performance.now();
      for (const a of painting) B.lat.push(r0 - a);
      painting = pending;
      pending = [];
      if (lastFrame) B.frames.push(ts - lastFrame);
      lastFrame = ts;
      void document.body.offsetHeight;
      B.layout += performance.now() - r0;
      loop();
    });
  })();
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    set onmessage(fn) {
      super.onmessage = (e) => {
        const a = performance.now();
        B.msgs++;
        pending.push(a);
        fn(e);
        // Runs after the re-render that the handler queued as a microtask.
        Promise.resolve().then(() => { B.script += performance.now() - a; });
      };
    }
    get onmessage() { return super.onmessage; }
  };
  window.__benchReset = () => { B.lat = []; B.script = 0; B.layout = 0; B.frames = []; B.msgs = 0; B.t0 = performance.now(); };
  window.__benchRead = () => ({ lat: B.lat, script: B.script, layout: B.layout, frames: B.frames, msgs: B.msgs, wall: performance.now() - B.t0 });
`;

function pct(sorted, p) {
  if (!sorted.length) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function summarise(name, r) {
  const lat = [...r.lat].sort((a, b) => a - b);
  const frames = [...r.frames].sort((a, b) => a - b);
  const round = (x) => (x === null ? null : +x.toFixed(1));
  return {
    phase: name,
    seconds: round(r.wall / 1000),
    messages: r.msgs,
    latencyP50Ms: round(pct(lat, 50)),
    latencyP95Ms: round(pct(lat, 95)),
    fps: round(frames.length / (r.wall / 1000)),
    frameP95Ms: round(pct(frames, 95)),
    scriptShare: +(r.script / r.wall).toFixed(3),
    styleLayoutShare: +(r.layout / r.wall).toFixed(3),
    busyShare: +((r.script + r.layout) / r.wall).toFixed(3),
  };
}

async function main() {
  await startX();
  const port = await freePort();
  const demo = start(DEMO, [
    '--port',
    String(port),
    '--seed',
    '7',
    '--db',
    ':memory:',
    '--matches',
    String(MATCHES),
    '--rate-limit',
    '0',
  ]);
  await waitFor(
    () =>
      fetch(`http://127.0.0.1:${port}/api/prognova/matches?status=NS&pageSize=1`).then(
        () => true,
        () => false,
      ),
    {
      timeout: 30000,
      what: 'demo service',
    },
  );
  const proxy = await startFeedProxy({
    upstream: `http://127.0.0.1:${port}/api/prognova`,
    inflate: { IN_PLAY: 600, NS: 600 },
  });
  const home = makeHome();
  const v = await openViewer(home, { apiBase: proxy.apiBase });
  try {
    await v.run(INSTRUMENT);
    await login(v);
    if (process.env.BENCH_CSS)
      await v.run(
        "const st=document.createElement('style'); st.textContent=arguments[0]; document.head.appendChild(st);",
        process.env.BENCH_CSS,
      );
    const rows = await waitFor(
      async () => {
        const n = Number(await v.run("return document.querySelector('.match-table')?.dataset.count ?? 0"));
        return n >= 1000 ? n : null;
      },
      { timeout: 60000, what: 'a full board' },
    );
    // Every in-play match of the unfiltered board is on the feed.
    const inPlay = await waitFor(() => (proxy.subscribed() >= 600 ? proxy.subscribed() : null), {
      timeout: 30000,
      what: 'feed subscriptions',
    });
    // Let the first summaries and stats loads settle.
    await sleep(15000);
    // Keep the board awake without touching the feed.
    await v.run("document.querySelector('.match-table').dispatchEvent(new Event('mousemove', { bubbles: true }))");

    await v.run('window.__benchReset()');
    await sleep(SECONDS * 1000);
    const idle = summarise('idle', await v.run('return window.__benchRead()'));

    await v.run("window.dispatchEvent(new Event('mousemove'))");
    proxy.startFeed(RATE);
    await v.run('window.__benchReset()');
    await sleep(SECONDS * 1000);
    const busy = summarise(`feed ${RATE}/s`, await v.run('return window.__benchRead()'));
    proxy.stopFeed();

    const result = {
      date: new Date().toISOString(),
      cpus: os.cpus().length,
      loadAverage: os.loadavg().map((x) => +x.toFixed(2)),
      rows,
      inPlay,
      subscribed: proxy.subscribed(),
      idle,
      busy,
    };
    // BENCH_RESULTS names another file (the test command's short run keeps the recorded figures).
    const out =
      process.env.BENCH_RESULTS ?? path.join(here, process.env.BENCH_CSS ? 'results-experiment.json' : 'results.json');
    fs.writeFileSync(out, JSON.stringify({ ...result, css: process.env.BENCH_CSS ?? null }, null, 2) + '\n');
    console.table([idle, busy]);
    console.log(`rows ${rows}, in play ${inPlay}, subscribed ${result.subscribed}`);
  } finally {
    await v.close();
    await proxy.close();
    await stop(demo);
    removeHome(home);
    await stopAll();
  }
}

await main();
