// The score widget window in the real viewer against the demo service: it
// mirrors the main board (pins first), a row click selects the match in the
// main window, it takes over while the main window shows another page and
// hands back to the board's next tick, takes over refreshing and goal alerts
// once the main window is gone, and its own close button keeps it closed at
// the next start. A widget reopened at start-up before the login (with the
// keyring and without one) shows the scores once the main window logs in.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  DISPLAY,
  SCREENSHOTS,
  assert,
  assertEqual,
  clearStoredSession,
  invokeIn,
  openSession,
  sleep,
  startDemo,
  stop,
  viewersOn,
  waitFor,
  within,
} from './harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from './viewer-session.mjs';

export const WIDGET_BUTTON = 'button[title="独立小窗 · 实时比分"]';

export async function control(demo, method, p, body) {
  const res = await fetch(`${demo.base}${p}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  assert(res.ok && json.code === 0, `${p}: ${res.status} ${JSON.stringify(json)}`);
  return json.data;
}

/** Switches the driver to a window handle not in `known` and waits for its document. */
export async function switchToNew(driver, known, timeout = 15000) {
  const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !known.includes(h)), {
    timeout,
    what: 'widget window handle',
  });
  await driver.switchTo().window(handle);
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
    what: 'widget document loaded',
  });
  return handle;
}

// Records, inside the widget's document, what leaves it audibly (whistle tones,
// spoken sentences), the host commands it sends and when the main window's
// ticks and goals arrive.
const RECORDER = `
  const rec = (window.__rec = { osc: 0, spoken: [], ticks: [], goals: [] });
  const Ctor = window.AudioContext || window.webkitAudioContext;
  rec.audio = !!Ctor;
  if (Ctor) {
    const orig = Ctor.prototype.createOscillator;
    Ctor.prototype.createOscillator = function () { rec.osc++; return orig.call(this); };
  }
  // speakGoal needs both the synthesizer and the utterance constructor.
  rec.speech = !!window.speechSynthesis && typeof window.SpeechSynthesisUtterance === 'function';
  if (rec.speech) {
    // On the prototype: an expando on the synthesizer's wrapper may be collected.
    const proto = Object.getPrototypeOf(window.speechSynthesis);
    const orig = proto.speak;
    proto.speak = function (u) { rec.spoken.push(u.text); try { orig.call(this, u); } catch (e) { /* no voice here */ } };
  }
  // Host commands the widget's document sends (relayed requests among them).
  rec.cmds = [];
  const ipcProto = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
  const post = ipcProto.postMessage;
  ipcProto.postMessage = function (m) { rec.cmds.push({ at: Date.now(), cmd: m.cmd, args: JSON.parse(m.args) }); return post.call(this, m); };
  // Relayed requests that take the page link are recorded as the command they stand for.
  const link = window.__zentroLink;
  if (link) {
    window.__zentroLink = {
      open: () => link.open(),
      request(method, path, body, token) {
        rec.cmds.push({ at: Date.now(), cmd: 'api_request', args: { method, path, body, token } });
        return link.request(method, path, body, token);
      },
    };
  }
  const prev = window.__zentroDispatch;
  window.__zentroDispatch = (name, payload) => {
    if (name === 'live://tick') rec.ticks.push(Date.now());
    if (name === 'goal://scored') rec.goals.push(payload);
    return prev(name, payload);
  };
  return { audio: rec.audio, speech: rec.speech, synth: !!window.speechSynthesis, utter: typeof window.SpeechSynthesisUtterance };`;

const widgetRows = (v) =>
  v.run(`return [...document.querySelectorAll('.widget-row')].map((r) => ({
    id: r.dataset.id, pinned: r.classList.contains('pinned'), flash: r.classList.contains('flash'),
    score: r.querySelector('.score').textContent.trim(), clock: r.querySelector('.clock').textContent.trim(),
    odds: r.querySelector('.odds') ? r.querySelector('.odds').textContent.trim() : null }));`);

/**
 * Polls the widget's badge until it reads "自刷新"; checks that it read "主窗实时"
 * before and that the take-over came 25–30 s after the last tick (plus the slack
 * of this polling). Returns the take-over time.
 */
async function awaitTakeOver(v) {
  const badges = new Set();
  await waitFor(
    async () => {
      const badge = await v.text('.widget .badge');
      badges.add(badge);
      return badge === '自刷新';
    },
    { timeout: 35000, interval: 250, what: '"自刷新" after the ticks stopped' },
  );
  const tookOver = Date.now();
  const { ticks } = await v.run('return window.__rec');
  const sinceTick = tookOver - Math.max(...ticks);
  assert(badges.has('主窗实时'), 'mirroring until the ticks went stale');
  assert(sinceTick >= 25000 && sinceTick <= 32000, `took over ${sinceTick} ms after the last tick`);
  return tookOver;
}

/** Both windows as the X server shows them (the whole screen). */
async function screenshotScreen(name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  const child = spawn('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY }, stdio: 'ignore' });
  const code = await within(15000, new Promise((r) => child.once('exit', r)), 'screen capture');
  assert(code === 0 && fs.statSync(file).size > 10000, `screen capture failed (${code})`);
  return file;
}

export const scenarios = [
  {
    name: 'mirrors the board with pins first, selects in main, takes over on another page and when main closes, ✕ stays closed',
    timeoutMs: 210000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        const d = v.driver;
        await login(v);
        const ids = await livePricedRows(v, 3);
        // Main window left, widget right: both fully visible on the 1600 px screen.
        await d.manage().window().setRect({ x: 0, y: 0, width: 1190, height: 900 });
        // Whistle and voice for pinned matches; the stored settings are shared by both windows.
        await v.run(
          "localStorage.setItem('aa-goal-alert', JSON.stringify({ sound: true, voice: true, scope: 'pinned' }))",
        );
        const main = await d.getWindowHandle();

        // ---- open from the top bar -------------------------------------------------------
        await v.click(WIDGET_BUTTON);
        const widget = await switchToNew(d, [main]);
        await waitFor(() => v.text('.widget .badge'), { what: 'widget view' });
        const rect = await d.manage().window().getRect();
        assertEqual([rect.width, rect.height], [380, 480], 'widget size');
        assertEqual([rect.x, rect.y], [1600 - 396, 96], 'widget position at the top right');
        assertEqual(await v.text('.widget .badge'), '主窗实时', 'mirroring badge');
        assertEqual(await v.run("return localStorage.getItem('aa-widget-open')"), '1', 'remembered as open');
        // Installed once the first load has settled (its rows are drawn after its odds).
        await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'first widget rows' });
        await sleep(1000);
        const caps = await v.run(RECORDER);
        assert(caps.audio || caps.speech, `the widget document can sound or speak: ${JSON.stringify(caps)}`);
        if (process.env.ZENTRO_E2E_VERBOSE) console.log(`     widget audio: ${JSON.stringify(caps)}`);

        // ---- pin in the main window: first in the widget ------------------------------------
        // The in-play row that currently sorts last in the widget.
        const before = await waitFor(
          async () => {
            const rows = await widgetRows(v);
            return rows.filter((r) => ids.includes(r.id)).length >= 3 ? rows : null;
          },
          { timeout: 20000, what: 'in-play rows in the widget' },
        );
        const target = before.filter((r) => ids.includes(r.id)).at(-1).id;
        assert(before[0].id !== target, 'the target is not already first');
        await d.switchTo().window(main);
        await v.run(
          "document.querySelector(`.trow[data-id='${arguments[0]}']`).scrollIntoView({ block: 'center' })",
          target,
        );
        await v.pointerClick(`.trow[data-id="${target}"] .pin-btn`);
        await d.switchTo().window(widget);
        const pinnedRows = await waitFor(
          async () => {
            const rows = await widgetRows(v);
            return rows[0]?.id === target && rows[0].pinned ? rows : null;
          },
          { timeout: 15000, what: 'pinned match first in the widget' },
        );
        assertEqual(pinnedRows.filter((r) => r.pinned).length, 1, 'one pinned row');
        const first = pinnedRows[0];
        assert(/^\d+ : \d+$/.test(first.score), `score text: ${first.score}`);
        assert(/^\d+'$|^中场$/.test(first.clock), `clock text of an in-play match: ${first.clock}`);
        assert(/^亚 \S+ \S+\/\S+( · 大 \S+ \S+\/\S+)?$|^ · 大 /.test(first.odds ?? ''), `odds line: ${first.odds}`);

        // ---- a goal while the main window ticks: the row flashes, only the main window sounds ----
        const [h0, a0] = first.score.split(' : ').map(Number);
        await control(demo, 'POST', `/__test/matches/${target}/goal`, { side: 'home' });
        const flashed = await waitFor(
          async () => {
            const r = (await widgetRows(v)).find((x) => x.id === target);
            return r && r.flash && r.score === `${h0 + 1} : ${a0}` ? r : null;
          },
          { timeout: 5000, interval: 100, what: 'goal shown in the widget' },
        );
        assert(flashed.pinned, 'flashing row still pinned');
        await sleep(1500);
        const quiet = await v.run('return window.__rec');
        assert(quiet.goals.length >= 1, 'the main window reported the goal');
        assertEqual([quiet.osc, quiet.spoken.length], [0, 0], 'widget silent while the main window is alive');

        await d.switchTo().window(main);
        // The board from its top, the pointer on the empty detail area (no hover card).
        await v.run("document.querySelector('.trow').scrollIntoView({ block: 'end' })");
        // Over the pinned row (now first) and off it again: its leave hides the card the pin click opened.
        const top = await d.findElement(By.css('.trow .c-league'));
        await d.actions().move({ origin: top }).pause(300).move({ x: 800, y: 300, origin: 'viewport' }).perform();
        await sleep(1000);
        await screenshotScreen('widget-and-main');
        await d.switchTo().window(widget);

        // ---- 📌 flips always-on-top of its own window ------------------------------------------
        const topButton = 'button[title="窗口置顶"]';
        assertEqual(await v.text(topButton), '📌', 'on top at first');
        await d.findElement(By.css(topButton)).click();
        await waitFor(async () => (await v.text(topButton)) === '📍', { what: 'on-top off' });
        await d.findElement(By.css(topButton)).click();
        await waitFor(async () => (await v.text(topButton)) === '📌', { what: 'on-top on' });
        const topCalls = (await v.run('return window.__rec.cmds'))
          .filter((c) => c.cmd === 'window:set_always_on_top')
          .map((c) => c.args);
        assertEqual(topCalls, [{ alwaysOnTop: false }, { alwaysOnTop: true }], 'always-on-top commands');

        // ---- a row click selects the match in the main window ----------------------------
        const other = (await widgetRows(v)).find((r) => r.id !== target && ids.includes(r.id)).id;
        await d.findElement(By.css(`.widget-row[data-id="${other}"]`)).click();
        await d.switchTo().window(main);
        await waitFor(() => v.count(`.trow.active[data-id="${other}"]`), { timeout: 10000, what: 'selected in main' });
        assertEqual(await v.count('.trow.active'), 1, 'one selected row');

        await d.switchTo().window(widget);
        const mirrored = await v.run('return window.__rec');
        assert(mirrored.ticks.length >= 2, `ticks while mirroring: ${mirrored.ticks.length}`);
        assertEqual(
          mirrored.cmds.filter((c) => c.cmd === 'api_request').map((c) => c.args.path),
          [],
          'no requests of its own while the main window ticks',
        );

        // ---- another page in the main window: no ticks, the widget takes over; the board hands back ----
        await d.switchTo().window(main);
        await d.findElement(By.xpath("//nav[@class='nav']/button[normalize-space()='订单']")).click();
        await d.switchTo().window(widget);
        await awaitTakeOver(v);
        await d.switchTo().window(main);
        await d.findElement(By.xpath("//nav[@class='nav']/button[normalize-space()='看盘']")).click();
        await d.switchTo().window(widget);
        await waitFor(async () => (await v.text('.widget .badge')) === '主窗实时', {
          timeout: 15000,
          what: "handed back on the board's next tick",
        });

        // ---- the main window closes: the widget takes over -----------------------------------
        // Only what follows the close counts (a goal of the simulation may have sounded meanwhile).
        await v.run('window.__rec.osc = 0; window.__rec.spoken = [];');
        await d.switchTo().window(main);
        const closed = await invokeIn(d, 'window:close', {});
        assert(closed.ok, `close main: ${closed.error}`);
        await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { what: 'main closed' });
        await d.switchTo().window(widget);
        const closedAt = Date.now();
        // Scored after the last tick: the widget's own load has to find it.
        await control(demo, 'POST', `/__test/matches/${target}/goal`, { side: 'away' });
        const tookOver = await awaitTakeOver(v);
        assert(tookOver - closedAt <= 32000, `took over ${tookOver - closedAt} ms after the close`);
        const alerted = await waitFor(
          async () => {
            const r = await v.run('return window.__rec');
            return r.osc > 0 || r.spoken.length > 0 ? r : null;
          },
          { timeout: 10000, what: 'goal alert from the widget' },
        );
        if (caps.audio) assertEqual(alerted.osc, 2, 'one two-tone whistle');
        if (caps.speech) {
          assertEqual(alerted.spoken.length, 1, 'one announcement');
          assert(
            alerted.spoken[0].startsWith('进球！客队') && alerted.spoken[0].endsWith(`比分 ${h0 + 1} 比 ${a0 + 1}`),
            alerted.spoken[0],
          );
        }
        const own = alerted.cmds.filter((c) => c.cmd === 'api_request' && c.at >= closedAt).map((c) => c.args.path);
        assert(own.includes('/matches?status=IN_PLAY&pageSize=100'), `own in-play load: ${JSON.stringify(own)}`);
        assert(
          own.some((p) => /^\/matches\/[^/]+\/odds\?scope=all$/.test(p)),
          `own odds loads: ${JSON.stringify(own)}`,
        );
        const row = (await widgetRows(v)).find((x) => x.id === target);
        assertEqual(
          [row.score, row.flash, row.pinned],
          [`${h0 + 1} : ${a0 + 1}`, true, true],
          'widget row after its own load',
        );
        await v.screenshot('widget-self-refresh');

        // ---- ✕ closes it (the last window ends the process) and it stays closed ----------
        // The widget is the last window: the process ends under the click.
        await d
          .findElement(By.css('button[title="关闭"]'))
          .click()
          .catch(() => null);
        await waitFor(() => viewersOn(path.join(home, 'data')).length === 0, { timeout: 15000, what: 'process ended' });
        await v.close();
        v = await openViewer(home, demo);
        await waitFor(async () => (await v.text('.acct-name')) === 'demo', {
          timeout: 20000,
          what: 'session restored',
        });
        assertEqual(await v.run("return localStorage.getItem('aa-widget-open')"), '0', 'stored as closed');
        await sleep(3000);
        assertEqual((await v.driver.getAllWindowHandles()).length, 1, 'no widget window at start-up');
        assertEqual((await invokeIn(v.driver, 'window:exists', { label: 'widget' })).value, false, 'no widget');
        // The same start-up does reopen it when it was left open.
        await v.run("localStorage.setItem('aa-widget-open', '1')");
        await v.close();
        v = await openViewer(home, demo);
        await waitFor(async () => (await v.driver.getAllWindowHandles()).length === 2, {
          timeout: 20000,
          what: 'widget reopened at start-up',
        });
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
];

/** The widget window of a session whose main window reopened it at start-up; the driver stays on it. */
async function reopenedWidget(s) {
  const d = s.driver;
  await s.ready();
  const main = await d.getWindowHandle();
  await waitFor(async () => (await d.getAllWindowHandles()).length === 2, {
    timeout: 20000,
    what: 'widget reopened at start-up',
  });
  const widget = await switchToNew(d, [main]);
  return { main, widget };
}

const signedOut = (s) => s.run("return document.body.textContent.includes('请先在主窗口登录')");

const text = (s, css) =>
  s.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);

/** Logs in on the main window's login view (the driver is on that window). */
async function loginMain(s) {
  const d = s.driver;
  await waitFor(() => text(s, '.card h2'), { timeout: 20000, what: 'login view' });
  for (const [css, value] of [
    ['input[name="account"]', 'demo'],
    ['input[name="password"]', 'demo12345'],
  ]) {
    const el = await d.findElement(By.css(css));
    await el.clear();
    await el.sendKeys(value);
  }
  await d.findElement(By.css('button.primary')).click();
  await waitFor(() => text(s, '.acct-name'), { timeout: 15000, what: 'logged in' });
}

/** The widget shows rows with scores and no error once the login has reached it. */
async function awaitScores(s) {
  const rows = await waitFor(
    async () => {
      const r = await s.run(
        `return [...document.querySelectorAll('.widget-row .score')].map((e) => e.textContent.trim());`,
      );
      return r.length > 0 && r.some((x) => /^\d+ : \d+$/.test(x)) ? r : null;
    },
    { timeout: 25000, what: 'scores in the widget after the login' },
  );
  assertEqual(await text(s, '.widget-error'), null, 'no error line in the widget');
  assert(!(await signedOut(s)), 'no login prompt left');
  return rows;
}

/** Opens a session on `dataHome` with "aa-widget-open" = "1" stored, then restarts it. */
async function startWithWidgetOpen(opts) {
  const first = await openSession(opts);
  try {
    await first.ready();
    await first.run("localStorage.setItem('aa-widget-open', '1')");
  } finally {
    await first.close();
  }
  return openSession(opts);
}

const NO_SECRET_SERVICE = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/zv-bus' };

scenarios.push(
  {
    name: 'widget reopened at start-up before the login shows the scores after it and follows the logout; its ✕ keeps it closed',
    timeoutMs: 150000,
    run: async () => {
      const home = makeHome();
      const opts = { demo: true, dataHome: path.join(home, 'data') };
      clearStoredSession();
      let s = null;
      try {
        s = await startWithWidgetOpen(opts);
        const d = s.driver;
        const { main, widget } = await reopenedWidget(s);
        await waitFor(() => signedOut(s), { timeout: 15000, what: 'widget logged out at first' });
        await s.screenshot('widget-signed-out');

        await d.switchTo().window(main);
        await loginMain(s);
        await d.switchTo().window(widget);
        await awaitScores(s);
        await s.screenshot('widget-after-login');

        await d.switchTo().window(main);
        await d.findElement(By.xpath("//div[@class='acct']/button[normalize-space()='退出']")).click();
        await d.switchTo().window(widget);
        await waitFor(() => signedOut(s), { timeout: 10000, what: 'widget logged out with the main window' });
        // The ✕ ends the window it sits in: the click may be answered by a window that is gone.
        await d
          .findElement(By.css('button[title="关闭"]'))
          .click()
          .catch((e) => {
            if (e?.name !== 'NoSuchWindowError') throw e;
          });
        await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { what: 'widget closed' });
        await d.switchTo().window(main);
        assertEqual(await s.run("return localStorage.getItem('aa-widget-open')"), '0', 'stored as closed');
        await s.close();

        s = await openSession(opts);
        await s.ready();
        await waitFor(() => text(s, '.card h2'), { timeout: 20000, what: 'login view after the restart' });
        await sleep(3000);
        assertEqual((await s.driver.getAllWindowHandles()).length, 1, 'no widget window at start-up');
      } finally {
        if (s) await s.close();
        removeHome(home);
      }
    },
  },
  {
    name: 'widget without a Secret Service gets the login from the main window',
    timeoutMs: 120000,
    run: async () => {
      const home = makeHome();
      const opts = { demo: true, dataHome: path.join(home, 'data'), env: NO_SECRET_SERVICE };
      let s = null;
      try {
        s = await startWithWidgetOpen(opts);
        const d = s.driver;
        const { main, widget } = await reopenedWidget(s);
        await waitFor(() => signedOut(s), { timeout: 15000, what: 'widget logged out at first' });
        await d.switchTo().window(main);
        await loginMain(s);
        assert((await text(s, '.store-notice'))?.startsWith('本次登录未能保存到系统钥匙串'), 'no keyring indeed');
        await d.switchTo().window(widget);
        const rows = await awaitScores(s);
        assert(rows.length >= 1, 'rows');
        await s.screenshot('widget-no-keyring');
        // A widget opened after the login gets it too.
        // The ✕ ends the window it sits in: the click may be answered by a window that is gone.
        await d
          .findElement(By.css('button[title="关闭"]'))
          .click()
          .catch((e) => {
            if (e?.name !== 'NoSuchWindowError') throw e;
          });
        await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { what: 'widget closed' });
        await d.switchTo().window(main);
        await d.findElement(By.css(WIDGET_BUTTON)).click();
        await switchToNew(d, [main]);
        await awaitScores(s);
      } finally {
        if (s) await s.close();
        removeHome(home);
      }
    },
  },
  {
    name: 'widget closed without its ✕ while the program runs stays closed; one open when the program ends reopens',
    timeoutMs: 120000,
    run: async () => {
      const home = makeHome();
      const opts = { dataHome: path.join(home, 'data') };
      let s = null;
      try {
        s = await startWithWidgetOpen(opts);
        await reopenedWidget(s);
        await waitFor(() => signedOut(s), { timeout: 15000, what: 'widget drawn' });
        // Ended by the program (a signal, as at logout of the desktop): left as open.
        for (const p of viewersOn(opts.dataHome)) process.kill(p.pid, 'SIGTERM');
        await waitFor(() => viewersOn(opts.dataHome).length === 0, { timeout: 15000, what: 'viewer ended' });
        await s.close();
        s = await openSession(opts);
        const again = await reopenedWidget(s);
        await waitFor(() => signedOut(s), { timeout: 15000, what: 'widget drawn again' });
        // The window manager's close destroys the window as window:close does, past our ✕.
        await s.driver.switchTo().window(again.main);
        const closed = await invokeIn(s.driver, 'window:close', { label: 'widget' });
        assert(closed.ok, `close: ${closed.error}`);
        await waitFor(async () => (await s.driver.getAllWindowHandles()).length === 1, { what: 'widget gone' });
        assertEqual(await s.run("return localStorage.getItem('aa-widget-open')"), '0', 'remembered as closed');
        await s.close();
        s = await openSession(opts);
        await s.ready();
        await sleep(3000);
        assertEqual((await s.driver.getAllWindowHandles()).length, 1, 'no widget window at start-up');
      } finally {
        if (s) await s.close();
        removeHome(home);
      }
    },
  },
);
