// Accessibility in the real window against the demo service: axe-core, injected
// into the page the viewer shows, checks every view against the WCAG 2.1 A and AA
// rules (names of controls and rows, contrast, keyboard-reachable scroll areas,
// ARIA use). Each view's violations are printed with their targets; any fails.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { DISPLAY, assert, assertEqual, sleep, startDemo, stop, waitFor } from './harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome, toLoginView, type } from './viewer-session.mjs';
import { WIDGET_BUTTON, control, switchToNew } from './widget.test.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
export const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const ATSPI_NAMES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'atspi-names.py');

/** What the viewer shows assistive technology over AT-SPI: [{ role, name, depth }] (Debian's python3-gi). */
function atspiNodes() {
  const r = spawnSync('/usr/bin/python3', [ATSPI_NAMES, 'zentrovia-viewer'], {
    env: { ...process.env, DISPLAY },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert(r.status === 0, `reading AT-SPI failed (${r.status}): ${(r.stderr || r.error?.message || '').slice(-1500)}`);
  const { apps, nodes } = JSON.parse(r.stdout);
  assert(nodes.length > 0, `the viewer is not on the accessibility bus; applications there: ${apps.join(', ')}`);
  return nodes;
}
// Roles a user acts on: each needs a name to be heard by.
const CONTROL_ROLES = new Set([
  'push button',
  'toggle button',
  'combo box',
  'check box',
  'radio button',
  'page tab',
  'link',
  'entry',
  'password text',
  'spin button',
]);

/**
 * Runs axe-core on the current window's document; returns its violations, each
 * node as { rule, impact, help, target, summary }.
 */
export async function axeViolations(v, { exclude = [] } = {}) {
  if (!(await v.run("return typeof window.axe === 'object' && typeof window.axe.run === 'function'"))) {
    await v.run(AXE_SOURCE);
  }
  const result = await v.driver.executeAsyncScript(
    `const [tags, exclude, done] = arguments;
     // The rows' only pseudo-elements are the price flash overlays, gone within 1.6 s:
     // judged with them, a flashing row's text would count as undecidable, not as its colours.
     const contrast = { ...window.axe._audit.checks['color-contrast'].options, ignorePseudo: true };
     // Colours in the middle of a fade (a toast coming or going) are not the view's own:
     // finite animations end first (at most 3 s).
     const fading = document.getAnimations().filter((a) => {
       const t = a.effect && a.effect.getComputedTiming();
       return a.playState === 'running' && t && Number.isFinite(t.endTime);
     });
     Promise.race([
       Promise.all(fading.map((a) => a.finished.catch(() => null))),
       new Promise((r) => setTimeout(r, 3000)),
     ])
       .then(() => window.axe.run(exclude.length ? { exclude: exclude.map((x) => [x]) } : document, {
         runOnly: { type: 'tag', values: tags },
         resultTypes: ['violations'],
         checks: { 'color-contrast': { options: contrast } },
       })
       .then(
         (r) => done({ violations: r.violations.flatMap((x) => x.nodes.map((n) => ({
           rule: x.id, impact: x.impact, help: x.help, target: n.target.map(String).join(' '),
           summary: (n.failureSummary || '').replace(/\\s+/g, ' ').trim() }))) }),
         (e) => done({ error: String((e && e.message) || e) })));`,
    WCAG_TAGS,
    exclude,
  );
  assert(!result.error, `axe.run: ${result.error}`);
  return result.violations;
}

/** The violations of all views, one entry per rule and target with the views it was seen in. */
function report(found) {
  const byKey = new Map();
  for (const f of found) {
    const key = `${f.rule} ${f.target}`;
    const entry = byKey.get(key) ?? { ...f, views: [] };
    if (!entry.views.includes(f.view)) entry.views.push(f.view);
    byKey.set(key, entry);
  }
  return [...byKey.values()].map(
    (e) => `${e.rule} (${e.impact}): ${e.help}\n       ${e.target}  [${e.views.join(', ')}]\n         ${e.summary}`,
  );
}

const textOf = (v, css) =>
  v.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);

async function clickText(v, css, label) {
  const done = await v.run(
    `const b = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1]);
     if (b) b.click();
     return !!b;`,
    css,
    label,
  );
  assert(done, `${css} "${label}" present`);
}

/** Shift+Tab: the modifier held down over the Tab (a key of sendKeys is pressed and released). */
const shiftTab = (v) => v.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

/** Key presses to whatever has the focus. */
const keys = (v, ...k) =>
  v.driver
    .actions()
    .sendKeys(...k)
    .perform();

// What has the focus, as a CSS-like description for the messages.
const FOCUSED = `const e = document.activeElement;
  if (!e || e === document.body) return 'body';
  return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\\s+/).join('.') : '') +
    (e.getAttribute('role') ? '[role=' + e.getAttribute('role') + ']' : '') + ' "' + (e.getAttribute('aria-label') || e.textContent.trim()).slice(0, 30) + '"';`;
const focused = (v) => v.run(FOCUSED);
const focusMatches = (v, css) =>
  v.run('return !!document.activeElement && document.activeElement.matches(arguments[0]);', css);

/**
 * Presses Tab (or Shift+Tab) until the focused element matches `css`; returns
 * the selectors of `watch` that the focus met on the way.
 */
async function tabTo(v, css, { max = 120, back = false, watch = [] } = {}) {
  const seen = [];
  const met = new Set();
  for (let i = 0; i < max; i++) {
    await (back ? shiftTab(v) : keys(v, Key.TAB));
    if (await focusMatches(v, css)) return met;
    for (const w of watch) if (await focusMatches(v, w)) met.add(w);
    seen.push(await focused(v));
  }
  throw new Error(`Tab did not reach ${css} in ${max} presses; passed ${seen.slice(-12).join(' → ')}`);
}

// What shows that a detail tab has its content (or its empty text), not loading text.
const TAB_READY = {
  盘口: '.odds-panel .section-title, .odds-panel .empty',
  分析: '.analysis .cards, .analysis .note:not(:empty)',
  变动: '.history-table tbody tr, .odds-history .empty',
  数据: '.stats .stats-line',
  量化: '.quant .movement h4, .quant .empty',
  近况: '.form .form-row, .form .empty',
  交锋: '.h2h h4, .h2h .empty',
  阵容: '.lineups h4, .lineups .empty',
  情报: '.intel .intel-card, .intel .empty',
};

export const scenarios = [
  {
    name: 'axe-core finds no WCAG 2.1 A/AA violation in the login view, the board, every detail tab, the dialogs, 订单, 设置 and the score widget',
    timeoutMs: 240000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      const found = [];
      const audited = [];
      const audit = async (view) => {
        await sleep(300); // a tab switch or a dialog settles first
        // Goal toasts of the simulated world come and go over every view: they are judged in
        // their own view, settled.
        const exclude = view === '进球提示' ? [] : ['.goal-corner'];
        for (const x of await axeViolations(v, { exclude })) found.push({ ...x, view });
        audited.push(view);
      };
      try {
        v = await openViewer(home, demo);
        const d = v.driver;
        await d.manage().setTimeouts({ script: 60000, pageLoad: 20000, implicit: 0 });
        await d.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 860 });

        await toLoginView(v);
        await audit('登录');
        await v.click('.card .switch');
        await waitFor(async () => (await textOf(v, '.card h2')) === '注册', { what: 'registration form' });
        await audit('注册');
        await v.click('.card .switch');
        await waitFor(async () => (await textOf(v, '.card h2')) === '登录', { what: 'login form again' });

        await login(v);
        await livePricedRows(v, 1);
        // The lottery tags sit on the row's own colour: a selected row's is the lightest.
        const tagged = await waitFor(
          () =>
            v.run("const t = document.querySelector('.trow .lt-bd'); return t ? t.closest('.trow').dataset.id : null;"),
          { timeout: 15000, what: 'a row with a 北单 tag' },
        );
        await v.pointerClick(`.trow[data-id="${tagged}"] .c-home`);
        await waitFor(() => v.exists(`.trow.active[data-id="${tagged}"]`), { what: 'tagged row selected' });
        await audit('看盘');
        await v.screenshot('a11y-board-selected');

        // Every row is named by its teams, score and minute (or kick-off), not by a run of cells.
        const unnamed = await v.run(`return [...document.querySelectorAll('.trow')].filter((r) => {
            const name = r.getAttribute('aria-label') || '';
            const cell = (c) => r.querySelector(c).textContent.trim();
            const minute = /^(\\d+)'$/.exec(cell('.c-status'));
            const played = cell('.c-score') !== '-';
            return !(name.includes(cell('.c-home')) && name.includes(cell('.c-away')) &&
              (!played || name.includes(cell('.c-score'))) && (!minute || name.includes('第 ' + minute[1] + ' 分钟')));
          }).map((r) => r.dataset.id + ': ' + (r.getAttribute('aria-label') || '(none)'));`);
        assert(
          unnamed.length === 0,
          `rows without a name of teams, score and minute: ${unnamed.slice(0, 5).join(' | ')}`,
        );

        // A search that keeps nothing: the table's empty text.
        await type(v, '.board-search', '无此球队 zz');
        await waitFor(() => v.exists('.match-table .empty'), { what: 'empty table' });
        await audit('看盘 无结果');
        await type(v, '.board-search', Key.ESCAPE);
        await waitFor(async () => (await v.count('.trow')) > 0, { what: 'rows again' });
        const live = await livePricedRows(v, 1);

        // The key help dialog.
        await v.click('.key-help-button');
        await waitFor(() => v.exists('.key-help'), { what: 'key help' });
        await audit('快捷键');
        await d.actions().sendKeys('\uE00C').perform(); // Escape
        await waitFor(async () => !(await v.exists('.key-help')), { what: 'key help closed' });

        // A goal's toast over the board.
        await control(demo, 'POST', `/__test/matches/${live[0]}/goal`, { side: 'home' });
        await waitFor(() => v.exists(`.goal-toast[data-match="${live[0]}"]`), { timeout: 10000, what: 'goal toast' });
        await audit('进球提示');

        // The hover card of an in-play row.
        const row = await d.findElement(By.css(`.trow[data-id="${live[0]}"] .c-home`));
        await d.actions().move({ origin: row }).perform();
        if (await waitFor(() => v.exists('.hover-card'), { timeout: 8000, what: 'hover card' }).catch(() => false)) {
          await audit('悬停卡');
        }
        await d.actions().move({ x: 5, y: 5, origin: 'viewport' }).perform();

        // Every detail tab of the in-play match.
        await v.pointerClick(`.trow[data-id="${live[0]}"] .c-home`);
        await waitFor(() => v.exists('.detail-head'), { what: 'detail head' });
        for (const [label, ready] of Object.entries(TAB_READY)) {
          await clickText(v, '.detail-tabs button', label);
          await waitFor(() => v.exists(ready), { timeout: 20000, what: `tab ${label}` });
          await audit(`详情 ${label}`);
        }

        // 分析's recharge dialog.
        await clickText(v, '.detail-tabs button', '分析');
        await waitFor(() => v.exists('.analysis .recharge-open'), { timeout: 15000, what: 'recharge button' });
        await v.click('.analysis .recharge-open');
        await waitFor(() => v.exists('.modal.recharge'), { what: 'recharge dialog' });
        await audit('充值');
        await v.click('.modal.recharge .close');

        // An analysis opened (its locked or unlocked box), and the purchase dialog where one sells for gold.
        const opened = await v.run(`const cards = [...document.querySelectorAll('.analysis .card')];
          const c = cards.find((x) => x.querySelector('.badge.locked')) || cards[0];
          if (c) c.click();
          return !!c;`);
        if (opened) {
          await waitFor(() => v.exists('.analysis .detail, .analysis .error'), {
            timeout: 15000,
            what: 'analysis opened',
          });
          await audit('分析 详情');
          if (await v.exists('.analysis .btn.gold:not([disabled])')) {
            await v.click('.analysis .btn.gold');
            await waitFor(() => v.exists('.modal.purchase'), { what: 'purchase dialog' });
            await audit('确认购买');
            await v.click('.modal.purchase .cancel');
          }
          await v.click('.analysis .back');
        }

        await clickText(v, '.nav button', '订单');
        await waitFor(async () => v.exists('.orders .list, .orders .note:not(:empty)'), { what: '订单' });
        await waitFor(async () => (await textOf(v, '.orders .note')) !== '加载中…', { what: 'orders loaded' });
        await audit('订单');

        await clickText(v, '.nav button', '设置');
        await waitFor(() => v.exists('select.goal-delay'), { what: '设置' });
        await audit('设置');

        await clickText(v, '.nav button', '看盘');
        const main = await d.getWindowHandle();
        await v.click(WIDGET_BUTTON);
        await switchToNew(d, [main]);
        await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'widget rows' });
        await d.manage().setTimeouts({ script: 60000, pageLoad: 20000, implicit: 0 });
        await audit('比分小窗');
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
      console.log(`     audited: ${audited.join(', ')}`);
      const lines = report(found);
      if (lines.length) console.log(`     ${lines.join('\n     ')}`);
      assert(lines.length === 0, `${lines.length} WCAG 2.1 A/AA violations (listed above)`);
    },
  },
  {
    name: 'the login form, the board, the detail tabs, the recharge dialog and the widget work from the keyboard alone',
    timeoutMs: 180000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        const d = v.driver;
        await d.manage().window().setRect({ x: 0, y: 0, width: 1280, height: 860 });

        // Log in: Tab reaches both fields, Enter sends the form.
        await toLoginView(v);
        await v.run('document.activeElement && document.activeElement.blur();');
        await tabTo(v, 'input[name="account"]', { max: 10 });
        await keys(v, 'demo');
        await tabTo(v, 'input[name="password"]', { max: 5 });
        await keys(v, 'demo12345', Key.ENTER);
        await waitFor(async () => (await textOf(v, '.acct-name')) === 'demo', { timeout: 15000, what: 'logged in' });
        await livePricedRows(v, 1);

        // ↓ and Enter open a match; Tab then reaches the filters and the selected detail tab.
        await v.run('document.activeElement && document.activeElement.blur();');
        await keys(v, Key.ARROW_DOWN, Key.ENTER);
        await waitFor(() => v.exists('.trow.active'), { what: 'a match opened by the keys' });
        await v.run('document.activeElement && document.activeElement.blur();');
        const stops = ['select.league-filter', 'input.board-search', 'button.refresh', '.match-table'];
        const met = await tabTo(v, '[role="tab"][aria-selected="true"]', { watch: stops });
        assert(met.size === stops.length, `Tab passes ${stops.join(', ')}; met only ${[...met].join(', ')}`);
        const selectedTab = () =>
          v.run('return document.querySelector(\'[role="tab"][aria-selected="true"]\').textContent.trim();');
        assert((await selectedTab()) === '盘口', `first tab selected: ${await selectedTab()}`);

        // ←/→, Home and End move along the tabs and open the one they reach; the focus goes along.
        for (const [key, label] of [
          [Key.ARROW_RIGHT, '分析'],
          [Key.ARROW_RIGHT, '变动'],
          [Key.END, '情报'],
          [Key.ARROW_RIGHT, '盘口'],
          [Key.ARROW_LEFT, '情报'],
          [Key.HOME, '盘口'],
        ]) {
          await keys(v, key);
          await waitFor(async () => (await selectedTab()) === label, { timeout: 3000, what: `tab ${label} by keys` });
          assert(
            await focusMatches(v, '[role="tab"][aria-selected="true"]'),
            `focus on the tab ${label}: ${await focused(v)}`,
          );
        }
        await v.screenshot('a11y-tab-focus');
        // One Tab stop for the tabs: the next is the panel the tab controls.
        await keys(v, Key.TAB);
        assert(await focusMatches(v, '#detail-body[role="tabpanel"]'), `after the tabs: ${await focused(v)}`);
        assert(
          (await v.run("return document.getElementById('detail-body').getAttribute('aria-labelledby')")) ===
            'detail-tab-odds',
          'the panel is named by its tab',
        );

        // 分析's recharge dialog: Enter opens it, Tab stays inside, Esc closes it, focus returns.
        await shiftTab(v);
        assert(
          await focusMatches(v, '[role="tab"][aria-selected="true"]'),
          `Shift+Tab back on the tab: ${await focused(v)}`,
        );
        await keys(v, Key.ARROW_RIGHT);
        await waitFor(async () => (await selectedTab()) === '分析', { what: 'tab 分析' });
        await waitFor(() => v.exists('.analysis .recharge-open'), { timeout: 15000, what: 'recharge button' });
        await tabTo(v, '.analysis .recharge-open', { max: 10 });
        await keys(v, Key.ENTER);
        await waitFor(() => v.exists('.modal.recharge'), { what: 'recharge dialog' });
        assert(await focusMatches(v, '.modal.recharge *'), `focus moved into the dialog: ${await focused(v)}`);
        for (let i = 0; i < 12; i++) {
          await (i % 4 === 3 ? shiftTab(v) : keys(v, Key.TAB));
          assert(await focusMatches(v, '.modal.recharge *'), `Tab ${i + 1} left the dialog: ${await focused(v)}`);
        }
        await v.screenshot('a11y-recharge-focus');
        await keys(v, Key.ESCAPE);
        await waitFor(async () => !(await v.exists('.modal.recharge')), { what: 'dialog closed by Esc' });
        assert(await focusMatches(v, '.analysis .recharge-open'), `focus back on 充值: ${await focused(v)}`);

        // The key help: ? opens it with the focus inside, Tab stays there, Esc closes it.
        await v.run('document.activeElement && document.activeElement.blur();');
        await keys(v, '?');
        await waitFor(() => v.exists('.key-help'), { what: 'key help' });
        for (let i = 0; i < 3; i++) {
          await keys(v, Key.TAB);
          assert(await focusMatches(v, '.key-help *, .key-help'), `Tab left the key help: ${await focused(v)}`);
        }
        await keys(v, Key.ESCAPE);
        await waitFor(async () => !(await v.exists('.key-help')), { what: 'key help closed' });

        // The widget: Tab reaches its rows, Enter on one selects that match in the main window.
        const main = await d.getWindowHandle();
        await v.run('document.activeElement && document.activeElement.blur();');
        await tabTo(v, WIDGET_BUTTON, { max: 10 });
        await keys(v, Key.ENTER);
        await switchToNew(d, [main]);
        await waitFor(() => v.count('.widget-row'), { timeout: 15000, what: 'widget rows' });
        await tabTo(v, '.widget-row', { max: 6 });
        const id = await v.run('return document.activeElement.dataset.id;');
        const row = await v.run(
          "const e = document.activeElement; return { role: e.getAttribute('role'), text: e.textContent, home: e.querySelector('.name.home').textContent.trim() };",
        );
        assert(
          row.role === 'button' && row.text.includes(row.home),
          `widget row is a button named by its teams: ${JSON.stringify(row)}`,
        );
        await v.screenshot('a11y-widget-row-focus');
        await keys(v, Key.ENTER);
        await d.switchTo().window(main);
        await waitFor(() => v.exists(`.trow.active[data-id="${id}"]`), {
          timeout: 10000,
          what: 'selected in main by Enter',
        });
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
  {
    name: 'screen readers get the names over AT-SPI: every control, the match rows, the detail tabs and the selects of 设置',
    timeoutMs: 150000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        await login(v);
        const live = await livePricedRows(v, 1);
        await v.pointerClick(`.trow[data-id="${live[0]}"] .c-home`);
        await waitFor(() => v.exists('.odds-panel .section-title'), { timeout: 15000, what: 'odds of the match' });

        const unnamed = (nodes) =>
          nodes.filter((n) => CONTROL_ROLES.has(n.role) && !n.name.trim()).map((n) => `${n.role} at depth ${n.depth}`);
        // The names reach the bus a moment after the document changes.
        let board = [];
        const rowNames = await v.run(
          "return [...document.querySelectorAll('.trow')].map((r) => r.getAttribute('aria-label'));",
        );
        await waitFor(
          () => {
            board = atspiNodes();
            const rows = new Set(board.filter((n) => n.role === 'table row').map((n) => n.name));
            return rowNames.filter((n) => rows.has(n)).length >= Math.min(5, rowNames.length);
          },
          { timeout: 20000, interval: 1000, what: 'match rows named on the bus' },
        ).catch((err) => {
          const rows = board.filter((n) => n.role === 'table row').map((n) => n.name);
          throw new Error(
            `${err.message}\n     DOM: ${rowNames.slice(0, 4).join(' | ')}\n     AT-SPI: ${rows.slice(0, 6).join(' | ')}`,
          );
        });
        const controls = board.filter((n) => CONTROL_ROLES.has(n.role)).length;
        assert(controls > 30, `the board's controls on the bus: ${controls}`);
        assertEqual(unnamed(board), [], 'controls of the board without a name');
        assertEqual(
          board.filter((n) => n.role === 'page tab').map((n) => n.name),
          ['盘口', '分析', '变动', '数据', '量化', '近况', '交锋', '阵容', '情报'],
          'detail tabs',
        );
        assert(
          board.some((n) => n.role === 'page tab list' && n.name === '详情'),
          'the tab list is named',
        );
        assert(
          board.some((n) => n.role === 'table' && n.name === '比赛列表'),
          'the match table is named',
        );
        const combos = board.filter((n) => n.role === 'combo box').map((n) => n.name);
        assert(combos.includes('按赛事筛选'), `competition filter named: ${combos.join(', ')}`);

        await clickText(v, '.nav button', '设置');
        await waitFor(() => v.exists('select.goal-delay'), { what: '设置' });
        let settings = [];
        await waitFor(
          () => {
            settings = atspiNodes();
            return settings.some((n) => n.role === 'combo box' && n.name === '监测范围');
          },
          { timeout: 20000, interval: 1000, what: 'the selects of 设置 on the bus' },
        );
        const named = settings.filter((n) => n.role === 'combo box').map((n) => n.name);
        for (const label of ['提醒范围', '进球提示延迟（防剧透）', '置顶场次开赛前桌面通知', '监测范围']) {
          assert(named.includes(label), `select ${label} named on the bus: ${named.join(', ')}`);
        }
        assertEqual(unnamed(settings), [], 'controls of 设置 without a name');
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
];
