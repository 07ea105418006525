// Price-move alerts in the real window against the demo service: a steam move
// set off by the test control raises the row badge and the 盘口异动 entry
// within 2 s of the feed message that completes it, and a click on the entry
// opens 变动 on that market and side with the chart drawn.
import { WebSocket } from 'ws';
import { By } from 'selenium-webdriver';
import { assert, sleep, waitFor, withSession } from './harness.mjs';

const BOOKS = 3;
const PCT = 5;

async function login(s) {
  const state = await waitFor(
    () =>
      s.run(
        "return document.querySelector('.acct-name') ? 'in' : document.querySelector('input[name=\"account\"]') ? 'out' : null",
      ),
    { timeout: 20000, what: 'start-up finished' },
  );
  if (state === 'in') return;
  for (const [name, value] of [
    ['account', 'demo'],
    ['password', 'demo12345'],
  ]) {
    const el = await s.driver.findElement(By.css(`input[name="${name}"]`));
    await el.clear();
    await el.sendKeys(value);
  }
  await s.driver.findElement(By.css('button.primary')).click();
  await waitFor(() => s.run("return document.querySelector('.acct-name') ? 1 : 0"), {
    timeout: 15000,
    what: 'logged in',
  });
}

async function post(url, body, token) {
  const res = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body ?? {}),
  });
  const json = await res.json();
  assert(res.ok && json.code === 0, `${url}: ${res.status} ${JSON.stringify(json)}`);
  return json.data;
}

/**
 * Watches the feed of one match as a second client and resolves with the
 * arrival time of the message that makes `BOOKS` bookmakers move one side of
 * a main market the same way by at least `PCT` % (or change its line) from
 * where they stood before the control. Keeps the arrival time of every
 * capture, so the viewer's lag can be taken from the capture it names as the
 * one that completed its move (its window may start earlier than ours).
 */
function watchSteam(wsBase, token, id, reply) {
  const ws = new WebSocket(`${wsBase}/ws/feed?token=${token}`);
  const MAIN = ['Match Winner', 'Asian Handicap', 'Goal Line', 'Over/Under'];
  const prices = (odds) => {
    try {
      return Object.fromEntries(JSON.parse(odds).map((it) => [String(it.value).split(' ')[0], Number(it.odd)]));
    } catch {
      return {};
    }
  };
  const before = new Map(); // market|book → {prices, line} before the move
  for (const m of reply.markets ?? [])
    for (const b of m.bookmakers ?? [])
      before.set(`${m.market}|${b.bookmaker}`, { prices: prices(b.odds), line: b.handicapLine });
  const moved = new Map(); // market|side|direction (or market|line) → set of books
  const log = []; // what each counted book did, for a failure's message
  const arrivals = new Map(); // capture time (ms) → arrival time of its first message
  let armed = false;
  let resolveDone;
  const done = new Promise((r) => (resolveDone = r));
  const count = (k, book, at, what) => {
    log.push(`${k} ${book} ${what}`);
    const set = moved.get(k) ?? new Set();
    set.add(book);
    moved.set(k, set);
    if (set.size >= BOOKS) resolveDone({ at, key: k });
  };
  ws.on('open', () => ws.send(JSON.stringify({ op: 'sub', ids: [id] })));
  ws.on('message', (raw) => {
    const at = Date.now();
    let m;
    try {
      m = JSON.parse(String(raw));
    } catch {
      return;
    }
    const d = m?.data;
    if (m?.channel !== 'odds' || !d || !MAIN.includes(d.market)) return;
    const captured = new Date(`${d.capturedAt}Z`).getTime();
    if (!arrivals.has(captured)) arrivals.set(captured, at);
    const key = `${d.market}|${d.bookmaker}`;
    const now = { prices: prices(d.odds), line: d.handicapLine };
    const b = before.get(key);
    if (!armed || !b) {
      before.set(key, now);
      return;
    }
    const gap = `captured ${d.capturedAt}`;
    if (b.line !== now.line) return count(`${d.market}|line`, d.bookmaker, at, `${b.line} → ${now.line}, ${gap}`);
    for (const [side, p] of Object.entries(now.prices)) {
      const change = p / b.prices[side] - 1;
      if (Math.abs(change) * 100 >= PCT - 1e-9)
        count(`${d.market}|${side}|${change > 0}`, d.bookmaker, at, `${b.prices[side]} → ${p}, ${gap}`);
    }
  });
  return {
    arm: () => (armed = true),
    done,
    log,
    arrivals,
    close: () => ws.close(),
    opened: new Promise((r) => ws.on('open', r)),
  };
}

export const scenarios = [
  {
    name: 'a steam move raises the row badge and the 盘口异动 entry; the entry opens 变动 with the chart',
    timeoutMs: 180000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        assert(s.demo, 'demo service is built');
        await s.ready();
        await login(s);
        const { accessToken } = await post(`${s.demo.apiBase}/auth/login`, { account: 'demo', password: 'demo12345' });

        // An in-play row with prices and no move yet, as early in the match as the board has one.
        const id = await waitFor(
          () =>
            s.run(`const rows = [...document.querySelectorAll('.trow')].filter((x) => x.querySelector('.status-live') && x.querySelector('.c-odds .odds-line') && !x.querySelector('.move-badge'));
                   const min = (r) => parseInt(r.querySelector('.c-status').textContent, 10) || 99;
                   rows.sort((a, b) => min(a) - min(b));
                   return rows[0]?.dataset.id ?? null;`),
          { timeout: 30000, what: 'in-play row with prices' },
        );
        const res = await fetch(`${s.demo.apiBase}/matches/${id}/odds?scope=all`, {
          headers: { authorization: `Bearer ${accessToken}` },
        });
        const watch = watchSteam(s.demo.base.replace(/^http/, 'ws'), accessToken, id, (await res.json()).data);
        await watch.opened;
        await sleep(500);
        watch.arm();
        await post(`${s.demo.base}/__test/matches/${id}/steam`, { side: 'home' });

        let badgeAt = null;
        let entryAt = null;
        const poll = (async () => {
          const end = Date.now() + 60000;
          while ((!badgeAt || !entryAt) && Date.now() < end) {
            const r = await s.run(
              `return [!!document.querySelector('.trow[data-id="${id}"] .move-badge'), !!document.querySelector('.move-item[data-match="${id}"]')];`,
            );
            if (r[0] && !badgeAt) badgeAt = Date.now();
            if (r[1] && !entryAt) entryAt = Date.now();
            await sleep(100);
          }
        })();
        const steam = await Promise.race([watch.done, sleep(45000).then(() => null)]);
        await poll;
        watch.close();
        assert(steam, `${BOOKS} books moved ${PCT} % on the feed within 45 s of the steam control`);
        assert(badgeAt, `row badge shown (feed moves: ${watch.log.join('; ')})`);
        assert(entryAt, '盘口异动 entry shown');
        const capture = Number(
          await s.run(`return document.querySelector('.move-item[data-match="${id}"]').dataset.at;`),
        );
        // Ours when the viewer's move was completed by a reply rather than a feed message.
        const completed = watch.arrivals.get(capture) ?? steam.at;
        const lag = Math.max(badgeAt, entryAt) - completed;
        console.log(
          `     badge ${badgeAt - completed} ms, entry ${entryAt - completed} ms after the completing message`,
        );
        assert(lag <= 2000, `badge and entry within 2 s of the completing message (took ${lag} ms)`);
        const badge = await s.run(
          `return document.querySelector('.trow[data-id="${id}"] .move-badge').textContent.trim();`,
        );
        assert(/^[▼▲] (\d+ %|盘口) · \d+ 家$/.test(badge), `badge text: ${badge}`);
        await s.screenshot('moves-list');
        // A goal, so the chart has a marker to show.
        await post(`${s.demo.base}/__test/matches/${id}/goal`, { side: 'home' });
        await sleep(1500);

        // Follow the entry: 变动 opens on its market and side and the chart draws.
        const entry = await s.run(
          `const e = document.querySelector('.move-item[data-match="${id}"]'); e.click(); return e.textContent;`,
        );
        await waitFor(
          () => s.run("return document.querySelector('.detail-tabs button.active')?.textContent.trim() === '变动'"),
          {
            timeout: 5000,
            what: '变动 tab active',
          },
        );
        const chart = await waitFor(
          () =>
            s.run(`const svg = document.querySelector('.odds-chart svg');
                   if (!svg || !svg.querySelector('g.series path.flat')) return null;
                   return {
                     series: svg.querySelectorAll('g.series').length,
                     market: document.querySelector('.odds-chart select').selectedOptions[0]?.textContent.trim(),
                     side: document.querySelector('.odds-chart .chart-bar .chip.active')?.textContent.trim(),
                     goals: svg.querySelectorAll('g.event.goal').length,
                     steps: svg.querySelectorAll('path.step-up, path.step-down').length,
                     lineMarks: svg.querySelectorAll('g.line-change').length,
                   };`),
          { timeout: 15000, what: 'chart drawn' },
        );
        assert(chart.series >= BOOKS, `chart has a line per book (${chart.series})`);
        assert(chart.market && entry.includes(chart.market), `chart on the entry's market: ${chart.market} / ${entry}`);
        assert(chart.side && entry.includes(chart.side), `chart on the entry's side: ${chart.side} / ${entry}`);
        assert(chart.goals >= 1, 'the forced goal is marked');
        // A move of lines only ("盘口") shows as line changes, a priced one as price steps.
        if (entry.includes('盘口'))
          assert(chart.lineMarks >= 1, `line changes marked (${entry}; ${JSON.stringify(chart)})`);
        else assert(chart.steps >= 1, `price steps drawn (${entry}; ${JSON.stringify(chart)})`);
        await s.screenshot('moves-chart');

        // The row's hover card carries the sparkline of its main prices.
        const pos =
          await s.run(`const e = document.querySelector('.trow[data-id="${id}"] .c-home'); e.scrollIntoView({ block: 'center' });
          const b = e.getBoundingClientRect(); return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };`);
        await s.driver.actions().move({ x: pos.x, y: pos.y, origin: 'viewport' }).perform();
        const sparks = await waitFor(
          () => s.run("return document.querySelectorAll('.hover-card .sparklines .spark path').length || null"),
          { timeout: 15000, what: 'hover-card sparkline' },
        );
        assert(sparks === 2, `handicap and total sparklines (${sparks})`);
        await s.screenshot('hover-sparkline');
      }),
  },
];
