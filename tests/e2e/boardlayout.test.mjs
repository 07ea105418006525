// The board's list and alerts in the real window at the smallest window width
// (1,024 px) and at 1,600 px: the prices column is whole and its flash stays on
// it, the hover card stays inside the window beside (not over) its row and the
// list, and closes on a click; the headers sort from the keyboard; five goal
// toasts stack in a corner clear of the filters, the detail tabs and the title.
import { By, Key } from 'selenium-webdriver';
import { assert, assertEqual, sleep, waitFor } from './harness.mjs';
import { withBoard } from './board.test.mjs';
import { livePricedRows, login } from './viewer-session.mjs';

const rect = (v, css) =>
  v.run(
    `const e = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
     if (!e) return null; const b = e.getBoundingClientRect();
     return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`,
    css,
  );
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Every rendered row: its prices cell ends inside the list and holds its lines; a flash stays on it. */
async function checkPricesColumn(v, width) {
  const bad = await v.run(`
    const list = document.querySelector('.match-table');
    const edge = list.getBoundingClientRect().left + list.clientWidth;
    const out = [];
    const rows = [...document.querySelectorAll('.trow')].filter((r) => r.getBoundingClientRect().bottom < innerHeight);
    for (const r of rows) {
      const cell = r.querySelector('.c-odds').getBoundingClientRect();
      if (cell.right > edge + 0.5) out.push(r.dataset.id + ' cell ends at ' + cell.right + ' past ' + edge);
      for (const l of r.querySelectorAll('.odds-line'))
        if (l.scrollWidth > l.parentElement.clientWidth + 1) out.push(r.dataset.id + ' line ' + l.textContent.trim() + ' clipped');
    }
    const r = rows[0];
    r.classList.add('flash-up');
    const w = parseFloat(getComputedStyle(r, '::after').width);
    r.classList.remove('flash-up');
    const away = r.querySelector('.c-cc').getBoundingClientRect();
    if (r.getBoundingClientRect().right - w < away.right) out.push('flash of ' + w + ' px reaches the 角/牌 and team cells');
    return [rows.length, out];`);
  assert(bad[0] >= 5, `rows rendered at ${width}: ${bad[0]}`);
  assertEqual(bad[1], [], `prices column at ${width} px`);
}

/** Hovers a row (near the bottom, else near the top) and checks where its card is. */
async function hoverAndCheck(v, id, width, shot) {
  const el = await v.driver.findElement(By.css(`.trow[data-id="${id}"] .c-away`));
  await v.driver.actions().move({ origin: el }).perform();
  await waitFor(() => v.text('.hover-card .hc-head'), { timeout: 10000, what: `hover card of ${id}` });
  await sleep(600); // the sparkline's chunk, had it changed the card's height
  const card = await rect(v, '.hover-card');
  const row = await rect(v, `.trow[data-id="${id}"]`);
  const left = await rect(v, '.board-left');
  const [w, h] = await v.run('return [innerWidth, innerHeight]');
  assert(card.top >= 0 && card.bottom <= h, `card ${JSON.stringify(card)} inside the ${w}x${h} window`);
  assert(
    card.left >= 0 && card.right <= left.right,
    `card ${JSON.stringify(card)} within the list ${JSON.stringify(left)}`,
  );
  assert(
    card.bottom <= row.top || card.top >= row.bottom,
    `card ${JSON.stringify(card)} clear of its row ${JSON.stringify(row)}`,
  );
  if (shot) await v.screenshot(shot);
  return row;
}

export const scenarios = [
  {
    name: 'at 1,024 and 1,600 px: whole prices column, a hover card beside its row that a click closes, keyboard sorting, five toasts in the corner',
    timeoutMs: 180000,
    run: () =>
      withBoard(async (open, demo) => {
        const v = await open();
        await login(v);
        const live = await livePricedRows(v, 5);
        for (const [width, height] of [
          [1024, 740],
          [1600, 1000],
        ]) {
          await v.driver.manage().window().setRect({ x: 0, y: 0, width, height });
          await waitFor(async () => (await v.run('return innerWidth')) === width, { what: `${width} px window` });
          await sleep(500);
          await checkPricesColumn(v, width);
          // 取消置顶 (N) and ⟳ on one line.
          await v.pointerClick(`.trow[data-id="${live[4]}"] .pin-btn`);
          await waitFor(() => v.exists('.clear-pins'), { what: 'pins button' });
          const pins = await rect(v, '.clear-pins');
          const refresh = await rect(v, '.filter-bar .refresh');
          assert(Math.abs(pins.top - refresh.top) < 2, `取消置顶 at ${pins.top}, ⟳ at ${refresh.top}`);
          await v.click('.clear-pins');

          // A row low in the window, then one near the top.
          const ids = await v.run(`return [...document.querySelectorAll('.trow')]
            .filter((r) => r.getBoundingClientRect().bottom < innerHeight - 4 && r.getBoundingClientRect().top > 0)
            .map((r) => r.dataset.id)`);
          const low = await hoverAndCheck(v, ids.at(-1), width, `board-${width}-hover`);
          await hoverAndCheck(v, ids[0], width);
          // A click on the row opens the match and closes the card for good.
          await v.pointerClick(`.trow[data-id="${ids[0]}"] .c-home`);
          await waitFor(async () => !(await v.exists('.hover-card')), {
            timeout: 2000,
            what: 'card closed by the click',
          });
          await sleep(600);
          assertEqual(await v.exists('.hover-card'), false, 'card stays closed under the pointer');
          assert(low.bottom > 0, 'low row measured');
        }

        // Headers sort from the keyboard: Enter, then Space reverses.
        const time = await v.driver.findElement(By.css('.sort-btn[data-sort="time"]'));
        const ariaSort = () =>
          v.run(`return document.querySelector('.sort-btn[data-sort="time"]').parentElement.getAttribute('aria-sort')`);
        await time.sendKeys(Key.ENTER);
        await waitFor(async () => (await ariaSort()) === 'ascending', { timeout: 3000, what: 'sorted by Enter' });
        await time.sendKeys(Key.SPACE);
        await waitFor(async () => (await ariaSort()) === 'descending', { timeout: 3000, what: 'reversed by Space' });
        const kicks = await v.run(`return [...document.querySelectorAll('.trow')].map((r) => r.style.transform)`);
        assert(kicks.length > 3, 'rows after sorting');
        await v.run(`document.querySelector('.sort-btn[data-sort="status"]').click()`);

        // Five goals: the toasts stack in the corner, clear of filters, tabs and the title.
        for (const [width, height] of [
          [1024, 740],
          [1600, 1000],
        ]) {
          await v.driver.manage().window().setRect({ x: 0, y: 0, width, height });
          await waitFor(async () => (await v.run('return innerWidth')) === width, { what: `${width} px window` });
          await v.driver.actions().move({ x: 20, y: 200, origin: 'viewport' }).perform();
          // The matches in play now: one near its end may finish between the read and the
          // goal (409), and the next one takes its place.
          const candidates = await livePricedRows(v, 5);
          let scored = 0;
          for (const id of candidates) {
            if (scored === 5) break;
            const res = await fetch(`${demo.base}/__test/matches/${id}/goal`, {
              method: 'POST',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify({ side: scored % 2 ? 'away' : 'home' }),
            });
            if (res.status === 409) continue;
            assert(res.ok, `goal for ${id}: ${res.status}`);
            scored++;
          }
          assert(scored === 5, `five goals forced (${scored} of ${candidates.length} in play took one)`);
          await waitFor(async () => (await v.count('.goal-toast')) === 5, { timeout: 10000, what: 'five toasts' });
          await sleep(400); // their slide-in
          const toasts = await v.run(`return [...document.querySelectorAll('.goal-toast')].map((t) => {
            const b = t.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; })`);
          const keep = {
            filters: await rect(v, '.filter-bar'),
            tabs: await rect(v, '.detail-tabs'),
            title: await rect(v, '.detail-title'),
          };
          for (const t of toasts) {
            assert(t.right <= width && t.bottom <= height, `toast ${JSON.stringify(t)} inside the window`);
            for (const [what, r] of Object.entries(keep))
              assert(r && !overlaps(t, r), `toast ${JSON.stringify(t)} over the ${what} ${JSON.stringify(r)}`);
          }
          await v.screenshot(`board-${width}-toasts`);
          await v.run(`for (const b of document.querySelectorAll('.goal-toast .close')) b.click()`);
        }
        await v.click('.acct button:last-child');
      }),
  },
];
