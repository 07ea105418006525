// The board from the keyboard in the real window, and the goal alert delay
// against the demo service's forced goal.
import { Key } from 'selenium-webdriver';
import { assert, assertEqual, sleep, waitFor } from './harness.mjs';
import { control, withBoard } from './board.test.mjs';
import { livePricedRows, login } from './viewer-session.mjs';

/** Key presses to whatever has the focus (the board when nothing else does). */
const keys = (v, ...k) =>
  v.driver
    .actions()
    .sendKeys(...k)
    .perform();
const cursorId = (v) => v.run("const r = document.querySelector('.trow.cursor'); return r ? r.dataset.id : null;");
const shownIds = (v) => v.run("return [...document.querySelectorAll('.trow')].map((r) => r.dataset.id);");

export const scenarios = [
  {
    name: 'select, pin and switch tabs only by keys; the search filters; the key help',
    timeoutMs: 120000,
    run: () =>
      withBoard(async (open) => {
        const v = await open();
        await login(v);
        await livePricedRows(v, 2);
        const ids = await shownIds(v);
        await keys(v, Key.ARROW_DOWN, Key.ARROW_DOWN);
        await waitFor(async () => (await cursorId(v)) === ids[1], { what: 'cursor on the second row' });
        await keys(v, Key.ENTER);
        await waitFor(
          async () => (await v.run("return document.querySelector('.trow.active')?.dataset.id")) === ids[1],
          {
            what: 'second row opened',
          },
        );
        const title = await v.text('.detail-title');
        const home = await v.text(`.trow[data-id="${ids[1]}"] .c-home`);
        assert(title.startsWith(home), `detail title ${title} names ${home}`);
        await keys(v, '4');
        await waitFor(async () => (await v.text('.detail-tabs button.active')) === '数据', { what: 'tab 数据' });
        await keys(v, 'p');
        await waitFor(
          async () => (await v.run("return localStorage.getItem('aa-pinned-matches')")) === JSON.stringify([ids[1]]),
          {
            what: 'pinned by P',
          },
        );
        await waitFor(async () => (await shownIds(v))[0] === ids[1], { what: 'pinned row first' });
        assertEqual(await cursorId(v), ids[1], 'cursor stays on the pinned row');

        // "/" then a team name typed: the table narrows; the keys typed are text, not board keys.
        const team = await v.text(`.trow[data-id="${ids[0]}"] .c-home`);
        await keys(v, '/');
        await waitFor(() => v.run("return document.activeElement?.classList.contains('board-search')"), {
          what: 'search focused',
        });
        await keys(v, team);
        let narrowed = 0;
        await waitFor(
          async () => {
            narrowed = await v.count('.trow');
            return (await shownIds(v)).includes(ids[0]) && narrowed < ids.length;
          },
          { what: 'table filtered by the search' },
        );
        // A digit and a "p" typed into the search are text: no tab switch, no pin.
        await keys(v, '3p', Key.BACK_SPACE, Key.BACK_SPACE);
        assertEqual(await v.text('.detail-tabs button.active'), '数据', 'tab after typing a digit');
        assertEqual(
          await v.run("return localStorage.getItem('aa-pinned-matches')"),
          JSON.stringify([ids[1]]),
          'pins after typing p',
        );
        await keys(v, Key.ESCAPE);
        await waitFor(
          async () =>
            (await v.run("return document.querySelector('.board-search').value")) === '' &&
            !(await v.exists('.search-count')) &&
            (await v.count('.trow')) > narrowed,
          { what: 'search cleared' },
        );

        await keys(v, '?');
        await waitFor(() => v.exists('.key-help'), { what: 'key help' });
        await v.screenshot('key-help');
        await keys(v, Key.ESCAPE);
        await waitFor(async () => !(await v.exists('.key-help')), { what: 'key help closed' });
        await v.click('.clear-pins');
      }),
  },
  {
    name: 'a 5 s goal alert delay holds the toast and the row score, then shows them',
    timeoutMs: 120000,
    run: () =>
      withBoard(async (open, demo) => {
        const v = await open();
        await login(v);
        await v.click('.nav button:last-child');
        await waitFor(() => v.exists('select.goal-delay'), { what: 'settings page' });
        await v.run(`const s = document.querySelector('select.goal-delay');
          s.value = '5'; s.dispatchEvent(new Event('change'));`);
        await v.click('.settings button.primary');
        await waitFor(() => v.exists('.settings .saved'), { what: 'saved' });
        await v.screenshot('settings');
        assertEqual(await v.run("return localStorage.getItem('aa-goal-delay')"), '5', 'stored delay');
        await v.click('.nav button:first-child');
        const ids = await livePricedRows(v, 1);
        assertEqual(await v.text('.board-status .goal-delay'), '⏱ 进球提示延迟 5 秒', 'status line');
        const id = ids[0];
        const scoreCell = `.trow[data-id="${id}"] .c-score`;
        // Feed subscriptions are made after the first reload; let them connect.
        await sleep(2000);
        const before = await v.text(scoreCell);
        // Other matches score on their own meanwhile: watch this match's toast only.
        const toast = `.goal-toast[data-match="${id}"]`;
        const t0 = Date.now();
        await control(demo, 'POST', `/__test/matches/${id}/goal`, { side: 'home' });
        // The score arrives within about a second; it must not show for 5 s.
        while (Date.now() - t0 < 4500) {
          assert(!(await v.exists(toast)), `toast shown after ${Date.now() - t0} ms`);
          assertEqual(await v.text(scoreCell), before, `row score at ${Date.now() - t0} ms`);
          await sleep(250);
        }
        await waitFor(() => v.exists(toast), { timeout: 4000, interval: 50, what: 'toast after the delay' });
        const took = Date.now() - t0;
        assert(took >= 5000 && took <= 7500, `toast after ${took} ms`);
        const after = await v.text(scoreCell);
        assert(after !== before, `row score ${before} → ${after}`);
        assert(await v.exists(`.trow.flash-goal[data-id="${id}"]`), 'row mark with the toast');
        await v.screenshot('goal-delayed');
      }),
  },
];
