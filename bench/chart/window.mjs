// Chart benchmark in the real window: the 变动 tab of an in-play match whose
// odds history a bench-only proxy replaces with 2,000 points of one market and
// side (10 bookmakers × 200 captures of Asian Handicap, lines moving), against
// the same tab with the demo service's own history (the reference) in the same
// run. Measured in the page, per full draw (a click on the home side's chip
// after the away side's: every series and path is built and patched anew):
// script from the click to the end of the re-render, the style and layout it
// forces, and the time to the second animation frame after the click (by then
// the frame holding the change has been painted), with an idle two-frame wait
// as the frame baseline. Also counts the chart's DOM changes while the board
// runs for 20 s with the tab open.
//   ZENTRO_BUILD=<build dir> node bench/chart/window.mjs [--rounds 20]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEMO, freePort, sleep, start, startX, stopAll, waitFor } from '../../tests/e2e/harness.mjs';
import { login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, def) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const ROUNDS = arg('rounds', 20);

function bigHistory() {
  const points = [];
  const t0 = Date.now() - 200 * 20_000;
  let seed = 11;
  const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  for (let b = 0; b < 10; b++) {
    let price = 1.9;
    let line = -0.5;
    for (let i = 0; i < 200; i++) {
      price = Math.max(1.3, Math.min(3, price * (1 + (rnd() - 0.5) * 0.04)));
      if (i % 50 === 49) line -= 0.25;
      points.push({
        capturedAt: new Date(t0 + i * 20_000 + b * 700).toISOString().replace('Z', ''),
        bookmaker: [
          'Bet365',
          'Crown',
          'Macauslot',
          'Pinnacle',
          'William Hill',
          'Ladbrokes',
          'Bwin',
          '1xBet',
          'Interwetten',
          'HKJC',
        ][b],
        market: 'Asian Handicap',
        handicapLine: line,
        odds: JSON.stringify([
          { value: `Home ${line}`, odd: price.toFixed(2) },
          { value: `Away ${-line}`, odd: (3.8 - price).toFixed(2) },
        ]),
      });
    }
  }
  return points;
}

/** Passes every request to the demo service; the big match's odds history is replaced. */
function startProxy(upstream, bigId) {
  const target = new URL(upstream);
  const body = JSON.stringify({ code: 0, message: 'ok', data: { points: bigHistory() } });
  const server = http.createServer((req, res) => {
    if (bigId.value && req.url.includes(`/matches/${bigId.value}/odds-history`)) {
      res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      return res.end(body);
    }
    const up = http.request(
      { host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers },
      (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      },
    );
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port })),
  );
}

const round = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, v.map((x) => +x.toFixed(1))]));

const MEASURE = `
  const done = arguments[arguments.length - 1];
  const rounds = arguments[0];
  // Each click on the other side's chip draws that side's whole series anew.
  const chips = () => [...document.querySelectorAll('.odds-chart .chart-bar .chip')];
  const frames2 = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
  (async () => {
    const script = [], layout = [], frame = [], idle = [];
    for (let i = 0; i < rounds; i++) {
      for (const show of [false, true]) {
        await frames2();
        const t = performance.now();
        chips()[show ? 0 : 1].click();
        // Vue re-renders in a microtask after the clicks; this one runs after it.
        await Promise.resolve();
        await Promise.resolve();
        const t1 = performance.now();
        document.querySelector('.odds-chart svg').getBoundingClientRect();
        document.body.offsetHeight;
        const t2 = performance.now();
        await frames2();
        const t3 = performance.now();
        // The home side is the one with 2,000 points.
        if (show) {
          script.push(t1 - t);
          layout.push(t2 - t1);
          frame.push(t3 - t);
        }
      }
      const t = performance.now();
      await frames2();
      idle.push(performance.now() - t);
    }
    done({
      script: [med(script), p95(script)],
      layout: [med(layout), p95(layout)],
      toSecondFrame: [med(frame), p95(frame)],
      idleTwoFrames: [med(idle), p95(idle)],
    });
  })();`;

async function openHistory(v, id) {
  await v.run(`document.querySelector('.trow[data-id="${id}"]').click();`);
  await v.run(
    `[...document.querySelectorAll('.detail-tabs button')].find((b) => b.textContent.trim() === '变动').click();`,
  );
  await waitFor(() => v.run("return document.querySelector('.odds-chart g.series path.flat') ? 1 : 0"), {
    timeout: 20000,
    what: 'chart drawn',
  });
}

async function main() {
  await startX();
  const port = await freePort();
  start(DEMO, ['--port', String(port), '--seed', '7', '--db', ':memory:', '--rate-limit', '0']);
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
  const bigId = { value: null };
  const proxy = await startProxy(`http://127.0.0.1:${port}`, bigId);
  const home = makeHome();
  const v = await openViewer(home, { apiBase: `http://127.0.0.1:${proxy.port}/api/prognova` });
  try {
    await login(v);
    await v.driver.manage().setTimeouts({ script: 300000 });
    const ids = await waitFor(
      () =>
        v.run(`const r = [...document.querySelectorAll('.trow')].filter((x) => x.querySelector('.status-live') && x.querySelector('.c-odds .odds-line')).map((x) => x.dataset.id);
               return r.length >= 2 ? r.slice(0, 2) : null;`),
      { timeout: 30000, what: 'two in-play rows' },
    );
    const [refId, id] = ids;
    bigId.value = id;
    await openHistory(v, refId);
    await sleep(1000);
    const reference = await v.driver.executeAsyncScript(MEASURE, ROUNDS);
    await openHistory(v, id);
    await sleep(1000);
    const big = await v.driver.executeAsyncScript(MEASURE, ROUNDS);
    const drawnPoints = await v.run(
      "return [...document.querySelectorAll('.odds-chart path.flat')].reduce((n, p) => n + (p.getAttribute('d').match(/M/g) || []).length, 0);",
    );
    // Redraws while the board runs (feed, reloads, the tab's own 15 s refresh): none expected.
    await v.run(`window.__chartMutations = 0; window.__chartWhat = [];
      new MutationObserver((l) => { window.__chartMutations += l.length; for (const m of l) if (window.__chartWhat.length < 8) window.__chartWhat.push(m.type + ' ' + (m.attributeName || '') + ' ' + (m.target.getAttribute && m.target.getAttribute('class')) + ' @' + Math.round(performance.now() / 1000)); }).observe(document.querySelector('.odds-chart svg'), { subtree: true, childList: true, attributes: true });`);
    await sleep(20000);
    const mutations = await v.run('return window.__chartMutations;');
    const changes = await v.run('return window.__chartWhat;');
    const result = {
      when: new Date().toISOString(),
      method:
        'real window (WebKitGTK under Xvfb); a click on the side chip drawing the 2,000-point side anew: script (click to end of re-render), forced style+layout, to the second frame; [median, p95] ms',
      rounds: ROUNDS,
      chart2000: { points: drawnPoints, ...round(big) },
      referenceDemoHistory: round(reference),
      chartDomChangesIn20sOfBoardActivity: mutations,
      firstChanges: changes,
    };
    fs.writeFileSync(path.join(here, 'results-window.json'), `${JSON.stringify(result, null, 2)}\n`);
    console.log(JSON.stringify(result, null, 2));
  } finally {
    await v.close();
    proxy.server.close();
    await stopAll();
    removeHome(home);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
