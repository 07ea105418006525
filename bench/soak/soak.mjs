// A long watch of the real viewer (main window and score widget) against the
// demo service with an accelerated world and short-lived tokens, driven by a
// script that acts as a user. It checks all the time that each goal is
// announced once, that no score or clock steps back (unless the service took a
// goal back), that the user is never sent to the login view, that neither
// document has an uncaught error, that the feed comes back after each drop, and
// how the memory of the process tree grows.
//   runSoak({ minutes, speed, tokenTtl, log }) → report (see the end of runSoak)
import fs from 'node:fs';
import { descendantPids, sleep, startDemo, stop, viewersOn, waitFor } from '../../tests/e2e/harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from '../../tests/e2e/viewer-session.mjs';

const WIDGET_BUTTON = 'button[title="独立小窗 · 实时比分"]';
const DETAIL_TABS = 9;

// Installed in each document: uncaught errors, rejected promises, what the
// board announces (goal://scored) and broadcasts (live://tick), the sentences
// spoken, and the feed sockets it opens.
const MONITOR = `
  if (!window.__soak) {
    const m = (window.__soak = { errors: [], goals: [], ticks: [], spoken: [], sockets: [], refreshes: 0, since: Date.now() });
    addEventListener('error', (e) => m.errors.push('error: ' + String(e.message || e.error)));
    addEventListener('unhandledrejection', (e) =>
      m.errors.push('unhandled rejection: ' + String((e.reason && e.reason.message) || e.reason)));
    if (window.speechSynthesis) {
      const proto = Object.getPrototypeOf(window.speechSynthesis);
      const speak = proto.speak;
      proto.speak = function (u) {
        // The widget reports no goal event: the rows showing the sentence's team
        // (and score, once painted) name its match.
        const s = { at: Date.now(), text: u.text, rows: [] };
        const g = /^进球！(主队|客队) (.+)，比分 (\d+) 比 (\d+)$/.exec(u.text || '');
        if (g) {
          const side = g[1] === '主队' ? 'home' : 'away';
          for (const r of document.querySelectorAll('.widget-row')) {
            if ((r.querySelector('.name.' + side) || {}).textContent?.trim() !== g[2]) continue;
            const score = ((r.querySelector('.score') || {}).textContent || '').replace(/\s/g, '');
            s.rows.push({ id: r.dataset.id, scored: score === g[3] + ':' + g[4] });
          }
        }
        m.spoken.push(s);
        try { speak.call(this, u); } catch (e) { /* no voice */ }
      };
    }
    const ipc = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
    const post = ipc.postMessage;
    ipc.postMessage = function (msg) {
      if (msg && msg.cmd === 'api_request') {
        try { if (JSON.parse(msg.args).path === '/auth/refresh') m.refreshes++; } catch (e) { /* not ours to judge */ }
      } else if (msg && msg.cmd === 'event:emit') {
        try {
          const a = JSON.parse(msg.args);
          if (a.event === 'goal://scored') m.goals.push({ at: Date.now(), ...a.payload });
          else if (a.event === 'live://tick' && a.payload) m.ticks.push(a.payload.matches || []);
        } catch (e) { /* not ours to judge */ }
      }
      return post.call(this, msg);
    };
    // Relayed requests that take the page link.
    const link = window.__zentroLink;
    if (link) {
      window.__zentroLink = {
        open: () => link.open(),
        request(method, path, body, token) {
          if (path === '/auth/refresh') m.refreshes++;
          return link.request(method, path, body, token);
        },
      };
    }
    const WS = window.WebSocket;
    const Hooked = function (url, protocols) {
      const ws = protocols === undefined ? new WS(url) : new WS(url, protocols);
      m.sockets.push({ ws, at: Date.now() });
      return ws;
    };
    Hooked.prototype = WS.prototype;
    Object.assign(Hooked, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
    window.WebSocket = Hooked;
  }
  return true;`;

// Takes what the monitor gathered since the last call.
const DRAIN = `
  const m = window.__soak;
  if (!m) return null;
  const out = { errors: m.errors, goals: m.goals, ticks: m.ticks, spoken: m.spoken, refreshes: m.refreshes,
    openSockets: m.sockets.filter((s) => s.ws.readyState === 1).map((s) => s.at),
    login: !!document.querySelector('.card h2') && !document.querySelector('.acct-name'),
    widgetRows: [...document.querySelectorAll('.widget-row')].map((r) => ({ id: r.dataset.id,
      score: (r.querySelector('.score') || {}).textContent, clock: (r.querySelector('.clock') || {}).textContent })) };
  m.errors = []; m.goals = []; m.ticks = []; m.spoken = []; m.refreshes = 0;
  m.sockets = m.sockets.filter((s) => s.ws.readyState <= 1);
  return out;`;

const PHASE = { NS: 0, '1H': 1, HT: 2, '2H': 3, ET: 4, BT: 5, P: 6, FT: 7, AET: 7, PEN: 7 };

function fulltime(score) {
  try {
    const ft = JSON.parse(score)?.fulltime;
    return ft && typeof ft.home === 'number' && typeof ft.away === 'number' ? ft : null;
  } catch {
    return null;
  }
}

/**
 * PSS of one process by kind of mapping, MiB: `malloc` (the brk heap of the C
 * allocator: GLib, GStreamer, Mesa, cairo), `anon` (other anonymous memory:
 * WebKit's own allocator, the JS heap, JIT) and `file` (libraries, fonts).
 * Tells whose memory grows when the total does.
 */
export function pssByKind(pid) {
  const kb = { malloc: 0, anon: 0, file: 0 };
  let kind = 'anon';
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    if (/^[0-9a-f]+-[0-9a-f]+ /.test(line)) {
      const path = line.trim().split(/\s+/)[5];
      kind = path === '[heap]' ? 'malloc' : !path || path.startsWith('[') ? 'anon' : 'file';
    } else if (line.startsWith('Pss:')) kb[kind] += Number(line.split(/\s+/)[1]);
  }
  return Object.fromEntries(Object.entries(kb).map(([k, v]) => [k, Math.round(v / 1024)]));
}

/**
 * PSS of the viewer and every process under it, MiB; `parts` by process name,
 * and for the web process also by kind of mapping ("WebKitWebProces malloc", …).
 */
export function treePss(rootPid, parts = null) {
  let kb = 0;
  for (const pid of [rootPid, ...descendantPids(rootPid)]) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (!m) continue;
      kb += Number(m[1]);
      if (parts) {
        const name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
        parts[name] = Math.round((parts[name] ?? 0) + Number(m[1]) / 1024);
        if (name.startsWith('WebKitWebProces'))
          for (const [kind, mib] of Object.entries(pssByKind(pid))) parts[`${name} ${kind}`] = (parts[`${name} ${kind}`] ?? 0) + mib;
      }
    } catch {
      // ended meanwhile
    }
  }
  return kb / 1024;
}

/**
 * Growth between the start and the end of a PSS series: the median of the last
 * samples over the median of the first ones, so one sample caught in the middle
 * of a collection does not decide it.
 */
export function pssGrowth(series) {
  if (series.length < 2) return null;
  const k = Math.max(1, Math.min(3, Math.floor(series.length / 2)));
  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  return median(series.slice(-k)) / median(series.slice(0, k)) - 1;
}

/**
 * The match a spoken sentence was about: the main window's goal event names it;
 * in the widget, the one row of that team, or the one of them showing the
 * score. Undefined when the widget shows several and none or both fit.
 */
export function sentenceMatch(spoken, spokenMatch) {
  const rows = spoken.rows ?? [];
  if (rows.length === 0) return spokenMatch.get(spoken.text) ?? '';
  if (rows.length === 1) return rows[0].id;
  const scored = rows.filter((r) => r.scored);
  return scored.length === 1 ? scored[0].id : undefined;
}

async function post(demo, p, body = {}) {
  const res = await fetch(`${demo.base}${p}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  return res.ok;
}

/** Whether the service itself took a goal of this match back (a VAR event); null when it could not be asked. */
async function serviceReversed(demo, id) {
  // One login for all the checks: logging in for each would meet the service's login limits.
  const events = async () => {
    demo.checkToken ??= await fetch(`${demo.apiBase}/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ account: 'demo', password: 'demo12345' }),
    }).then((r) => r.json()).then((j) => j?.data?.accessToken ?? null);
    return fetch(`${demo.apiBase}/matches/${id}/events`, { headers: { authorization: `Bearer ${demo.checkToken}` } });
  };
  try {
    let res = await events();
    if (res.status === 401) {
      demo.checkToken = null;
      res = await events();
    }
    if (!res.ok) return null;
    return JSON.stringify((await res.json())?.data ?? null).includes('VAR');
  } catch {
    return null;
  }
}

export async function runSoak({ minutes = 60, speed = 4, tokenTtl = 150, sampleEveryMs = 5 * 60_000, log = console.log } = {}) {
  const demo = await startDemo(['--speed', String(speed), '--token-ttl', String(tokenTtl)]);
  if (!demo) throw new Error('the demo service is not built');
  const home = makeHome();
  let v = null;
  const report = {
    minutes, speed, tokenTtl,
    goalsAnnounced: 0, duplicates: [], rescoredAfterVar: 0, stepsBack: [], reversalsSeen: 0, logouts: 0, errors: [],
    refreshes: 0, drops: 0, dropsRecovered: 0, goalsForced: 0, faults: 0, actions: 0,
    pss: [], pssGrowth: null, widgetAnnouncements: 0, unattributed: [],
  };
  try {
    v = await openViewer(home, demo);
    const d = v.driver;
    await login(v);
    await livePricedRows(v, 3);
    await d.manage().window().setRect({ x: 0, y: 0, width: 1190, height: 900 });
    await v.run("localStorage.setItem('aa-goal-alert', JSON.stringify({ sound: true, voice: true, scope: 'all' }))");
    await v.run(MONITOR);
    const main = await d.getWindowHandle();
    await v.click(WIDGET_BUTTON);
    const widget = await waitFor(async () => (await d.getAllWindowHandles()).find((h) => h !== main), {
      timeout: 15000,
      what: 'widget window',
    });
    await d.switchTo().window(widget);
    await waitFor(() => v.count('.widget-row'), { timeout: 20000, what: 'widget rows' });
    await v.run(MONITOR);
    await d.switchTo().window(main);

    const viewerPid = viewersOn(`${home}/data`)[0]?.pid;
    const announced = new Map(); // "match|h:a" → where
    const spokenMatch = new Map(); // spoken sentence → match id
    const last = new Map(); // match id → { h, a, phase, elapsed, window }
    const t0 = Date.now();
    const end = t0 + minutes * 60_000;
    const warmUp = Math.min(10 * 60_000, (minutes * 60_000) / 4); // every page and panel visited once
    let nextSample = t0 + warmUp;
    let pendingDrop = null;
    let page = 'board';
    let offBoardSince = 0;

    const judge = async (where, batch) => {
      if (!batch) {
        // The document was replaced (a reload): watch the new one too.
        await v.run(MONITOR);
        report.errors.push(`${where}: document reloaded`);
        return;
      }
      for (const e of batch.errors) report.errors.push(`${where}: ${e}`);
      report.refreshes += batch.refreshes;
      if (batch.login) report.logouts++;
      // A score announced again is a duplicate unless the service took that
      // goal back in between (VAR): then the second goal is news.
      const again = async (matchId) => {
        if (matchId && (await serviceReversed(demo, matchId))) {
          report.rescoredAfterVar++;
          return false;
        }
        return true;
      };
      for (const g of batch.goals) {
        const key = `${g.matchId}|${g.home}:${g.away}`;
        report.goalsAnnounced++;
        // Spoken sentences carry the team and the score, not the match id.
        const team = g.side === 'home' ? g.homeName : g.awayName;
        spokenMatch.set(`进球！${g.side === 'home' ? '主队' : '客队'} ${team}，比分 ${g.home} 比 ${g.away}`, g.matchId);
        if (announced.has(key) && (await again(g.matchId))) report.duplicates.push(`${key} (${where}, first ${announced.get(key)})`);
        else announced.set(key, where);
      }
      for (const s of batch.spoken) {
        if (where === 'widget') report.widgetAnnouncements++;
        // A team can play twice in an hour of the accelerated world (even two
        // matches at once): the same sentence for another match is news.
        const matchId = sentenceMatch(s, spokenMatch);
        if (matchId === undefined) {
          report.unattributed.push(`"${s.text}" (${where})`);
          continue;
        }
        const key = `spoken|${matchId}|${s.text}`;
        if (announced.has(key) && (await again(matchId)))
          report.duplicates.push(`"${s.text}" (${where}, first ${announced.get(key)})`);
        else announced.set(key, `${where}@${s.at}`);
      }
      const seen = [];
      for (const tick of batch.ticks) for (const m of tick) seen.push({ id: m.id, score: m.score, short: m.statusShort, elapsed: m.elapsed });
      for (const r of batch.widgetRows) {
        const [h, a] = String(r.score ?? '').split(':').map((x) => Number(x.trim()));
        const min = /(\d+)/.exec(String(r.clock ?? ''));
        if (Number.isFinite(h) && Number.isFinite(a)) seen.push({ id: r.id, pair: { home: h, away: a }, elapsed: min ? Number(min[1]) : null, widget: true });
      }
      for (const s of seen) {
        const pair = s.pair ?? fulltime(s.score);
        if (!pair) continue;
        const prev = last.get(`${where}|${s.id}`);
        const phase = PHASE[s.short] ?? null;
        const cur = { h: pair.home, a: pair.away, phase, elapsed: s.elapsed };
        if (prev) {
          const lower = cur.h < prev.h || cur.a < prev.a;
          const clockBack =
            cur.phase !== null && prev.phase !== null && cur.elapsed !== null && prev.elapsed !== null &&
            (cur.phase < prev.phase || (cur.phase === prev.phase && cur.elapsed < prev.elapsed));
          if (lower) {
            if (await serviceReversed(demo, s.id)) report.reversalsSeen++;
            else report.stepsBack.push(`${where} ${s.id}: ${prev.h}:${prev.a} → ${cur.h}:${cur.a}`);
          }
          if (clockBack && !s.widget) report.stepsBack.push(`${where} ${s.id}: clock ${prev.phase}/${prev.elapsed}' → ${cur.phase}/${cur.elapsed}'`);
        }
        last.set(`${where}|${s.id}`, cur);
      }
      return batch;
    };

    // Top-bar pages; false when the bar is not there (logged out).
    const nav = (label) =>
      v.run(
        "const b = [...document.querySelectorAll('.nav button')].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;",
        label,
      );

    const sample = async () => {
      await sleep(3000);
      const parts = {};
      const mib = Math.round(treePss(viewerPid, parts));
      report.pss.push({ min: Math.round((Date.now() - t0) / 60_000), mib, parts });
    };

    const inMain = async (fn) => {
      await d.switchTo().window(main);
      return fn();
    };

    const actions = [
      // select a row in view, then some detail tabs
      async () => {
        const id = await v.run("const r = [...document.querySelectorAll('.trow')].filter((e) => { const b = e.getBoundingClientRect(); return b.top >= 0 && b.bottom <= innerHeight; }); return r.length ? r[Math.floor(Math.random() * r.length)].dataset.id : null;");
        if (!id) return;
        await v.pointerClick(`.trow[data-id="${id}"] .c-home`);
        for (let i = 0; i < 3; i++) {
          const k = Math.floor(Math.random() * DETAIL_TABS);
          await v.run('const b = document.querySelectorAll(".detail-tabs button")[arguments[0]]; if (b) b.click();', k);
          await sleep(700);
        }
      },
      // pin or unpin a row
      async () => {
        const id = await v.run("const r = [...document.querySelectorAll('.trow')].filter((e) => { const b = e.getBoundingClientRect(); return b.top >= 0 && b.bottom <= innerHeight; }); return r.length ? r[Math.floor(Math.random() * r.length)].dataset.id : null;");
        if (id) await v.pointerClick(`.trow[data-id="${id}"] .pin-btn`);
      },
      // another page for a while, then back (the widget takes over after 25 s)
      async () => {
        page = Math.random() < 0.5 ? 'orders' : 'settings';
        offBoardSince = Date.now();
        await nav(page === 'orders' ? '订单' : '设置');
      },
      // hover a few rows
      async () => {
        for (let i = 0; i < 3; i++) {
          const r = await v.run("const rows = [...document.querySelectorAll('.trow')].filter((e) => { const b = e.getBoundingClientRect(); return b.top >= 0 && b.bottom <= innerHeight; }); if (!rows.length) return null; const b = rows[Math.floor(Math.random() * rows.length)].getBoundingClientRect(); return { x: Math.round(b.x + 200), y: Math.round(b.y + b.height / 2) };");
          if (r) await d.actions().move({ x: r.x, y: r.y, origin: 'viewport' }).perform();
          await sleep(800);
        }
      },
      // force goals in in-play matches
      async () => {
        const ids = await v.run("return [...document.querySelectorAll('.trow')].filter((r) => r.querySelector('.status-live')).map((r) => r.dataset.id);");
        for (const id of ids.slice(0, 2)) {
          if (await post(demo, `/__test/matches/${id}/goal`, { side: Math.random() < 0.5 ? 'home' : 'away' })) report.goalsForced++;
        }
      },
      // drop every feed connection
      async () => {
        if (pendingDrop) return;
        if (await post(demo, '/__test/feed/drop')) {
          report.drops++;
          pendingDrop = Date.now();
        }
      },
      // a burst of 429 or 503 on the lists
      async () => {
        const status = Math.random() < 0.5 ? 429 : 503;
        if (await post(demo, '/__test/faults', { path: '/api/prognova/matches', count: 4, status, delayMs: 0 })) report.faults++;
      },
    ];

    while (Date.now() < end) {
      // Back to the board after 30–60 s elsewhere.
      if (page !== 'board' && Date.now() - offBoardSince > 30_000 + Math.random() * 30_000) {
        await inMain(() => nav('看盘'));
        page = 'board';
      }
      const act = actions[Math.floor(Math.random() * actions.length)];
      const boardOnly = act !== actions[4] && act !== actions[5] && act !== actions[6];
      if (page === 'board' || !boardOnly) {
        try {
          await inMain(act);
          report.actions++;
        } catch (err) {
          report.actionFailures = (report.actionFailures ?? 0) + 1;
          log(`soak: action failed (${err.name}: ${String(err.message).split('\n')[0]})`);
        }
      }
      for (let i = 0; i < 3; i++) {
        await sleep(1000);
        const mb = await judge('main', await inMain(() => v.run(DRAIN)));
        if (mb?.login) {
          // Counted as a failure; log in again so that the rest of the run still watches.
          log('soak: the main window fell to the login view');
          await login(v).catch((err) => report.errors.push(`login again failed: ${err.message}`));
          page = 'board';
        }
        await d.switchTo().window(widget);
        await judge('widget', await v.run(DRAIN));
        if (pendingDrop && mb) {
          if (mb.openSockets.some((at) => at > pendingDrop)) {
            report.dropsRecovered++;
            pendingDrop = null;
          } else if (page === 'board' && Date.now() - pendingDrop > 90_000) {
            report.errors.push('feed not back 90 s after a drop');
            pendingDrop = null;
          } else if (page !== 'board') {
            pendingDrop = Date.now(); // the board is not shown: nothing to reconnect yet
          }
        }
      }
      // Memory is read in the same state each time: on the board, a few quiet
      // seconds after the last action (another page or a burst in progress
      // moves it by tens of MiB).
      if (viewerPid && Date.now() >= nextSample && page === 'board') {
        await sample();
        log(`soak: ${report.pss.at(-1).min} min, PSS ${report.pss.at(-1).mib} MiB ${JSON.stringify(report.pss.at(-1).parts)}, goals ${report.goalsAnnounced}, drops ${report.drops}`);
        nextSample += sampleEveryMs;
      }
    }
    if (viewerPid) {
      if (page !== 'board') await inMain(() => nav('看盘'));
      await sample();
    }
    report.pssGrowth = pssGrowth(report.pss.map((p) => p.mib));
    return report;
  } finally {
    if (v) await v.close();
    await stop(demo.child);
    removeHome(home);
  }
}
