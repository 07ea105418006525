// The detail tabs of an in-play match in the real window against the demo
// service: every tab but 分析 shows the service's data, and the silent
// refresh of a data tab never shows loading text.
import { By } from 'selenium-webdriver';
import { assert, assertEqual, sleep, waitFor, withSession } from './harness.mjs';

const text = (s, css) =>
  s.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
const texts = (s, css) =>
  s.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', css);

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
  await waitFor(() => text(s, '.acct-name'), { timeout: 15000, what: 'logged in' });
}

async function control(s, p, body) {
  const res = await fetch(`${s.demo.base}/__test${p}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });
  const json = await res.json();
  assert(res.ok && json.code === 0, `${p}: ${res.status} ${JSON.stringify(json)}`);
  return json.data;
}

async function openTab(s, label) {
  const clicked = await s.run(
    `const b = [...document.querySelectorAll('.detail-tabs button')].find((x) => x.textContent.trim() === arguments[0]);
     if (b) b.click();
     return !!b;`,
    label,
  );
  assert(clicked, `tab ${label} present`);
}

export const scenarios = [
  {
    name: 'an in-play match shows odds, history, statistics, quant model, form, meetings, lineups and intel',
    timeoutMs: 150000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        assert(s.demo, 'demo service is built');
        await s.ready();
        await login(s);

        // The first in-play row that already shows prices.
        const id = await waitFor(
          () =>
            s.run(`const r = [...document.querySelectorAll('.trow')].find((x) => x.querySelector('.status-live') && x.querySelector('.c-odds .odds-line'));
                   if (!r) return null; r.click(); return r.dataset.id || 'row';`),
          { timeout: 30000, what: 'in-play row with prices' },
        );
        assert(id, 'selected a row');

        // 盘口
        await openTab(s, '盘口');
        await waitFor(() => text(s, '.odds-panel .section-title'), { timeout: 15000, what: 'odds sections' });
        assert(
          (await text(s, '.odds-panel .phase-note')).startsWith('进行中 · 含滚球盘（实时）'),
          'in-play phase note',
        );
        const sections = await texts(s, '.odds-panel .section-title');
        assert(/^滚球盘 · 实时 \d+ 项$/.test(sections[0]), `live section heading: ${sections[0]}`);
        const markets = await texts(s, '.odds-panel .market-title');
        assert(markets.includes('胜平负') && markets.includes('亚洲让球'), `market labels: ${markets}`);
        const books = await texts(s, '.odds-panel .bk');
        assert(books.includes('365') && books.includes('皇冠'), 'bookmaker labels');
        const english = (list) => list.filter((t) => /[A-Za-z]{2,}/.test(t));
        assertEqual(english(markets), [], 'market names in Chinese');
        assertEqual(english(await texts(s, '.odds-panel .sel')), [], 'selection names in Chinese');
        await s.screenshot('detail-odds');

        // 变动
        await openTab(s, '变动');
        await waitFor(() => s.run("return document.querySelectorAll('.history-table tbody tr').length > 0"), {
          timeout: 15000,
          what: 'history rows',
        });
        assertEqual(
          await texts(s, '.history-table thead th'),
          ['公司', '选项', '初盘', '中场', '实时', '变动（新→旧）', '净变'],
          'history header',
        );
        assert(/^\d+ 项有变动 · 倒序（新→旧）$/.test(await text(s, '.odds-history .summary')), 'changed count');
        const chips = await texts(s, '.odds-history .filter-bar .chip');
        assert(chips[0] === '全部' && chips.some((c) => c.startsWith('胜平负')), `chips: ${chips}`);
        assertEqual(english(chips), [], 'market chips in Chinese');
        // The chip's name without its count.
        const chipNames = await s.run(
          "return [...document.querySelectorAll('.odds-history .filter-bar .chip')].slice(1).map((c) => c.firstChild.textContent.trim());",
        );
        assertEqual(english(await texts(s, '.odds-chart select option')), [], 'chart market names in Chinese');
        assertEqual(new Set(chipNames).size, chipNames.length, `one name per market chip: ${chipNames}`);
        const nets = await texts(s, '.history-table td.net');
        assert(
          nets.every((n) => /^(\+\d+\.\d\d|-\d+\.\d\d|0\.00)$/.test(n)),
          `net texts: ${nets.slice(0, 5)}`,
        );

        // A silent refresh (15 s) must never show loading text or drop the rows.
        await s.run(`window.__loadingSeen = 0;
          const body = document.querySelector('.detail-body');
          window.__obs = new MutationObserver(() => {
            if (body.querySelector('.loading') || !body.querySelector('.history-table tbody tr')) window.__loadingSeen++;
          });
          window.__obs.observe(body, { childList: true, subtree: true, characterData: true });`);
        await new Promise((r) => setTimeout(r, 16500));
        assertEqual(
          await s.run('window.__obs.disconnect(); return window.__loadingSeen;'),
          0,
          'loading seen during silent refresh',
        );
        await s.screenshot('detail-history');

        // 数据
        await openTab(s, '数据');
        await waitFor(() => s.run("return document.querySelectorAll('.stats .stats-line').length >= 13"), {
          timeout: 15000,
          what: 'stats lines',
        });
        const labels = await texts(s, '.stats .stats-line .label');
        assertEqual(
          labels.slice(0, 13),
          [
            '控球率',
            '射门',
            '射正',
            '进攻',
            '危险进攻',
            '角球',
            '黄牌',
            '红牌',
            '犯规',
            '越位',
            'xG',
            '半场比分',
            '半场角球',
          ],
          'stats labels',
        );
        const xg = await s.run(
          "return [...document.querySelectorAll('.stats .stats-line')].find((l) => l.querySelector('.label').textContent === 'xG').querySelector('.home').textContent",
        );
        assert(/^\d+\.\d\d$/.test(xg), `xG with two decimals: ${xg}`);
        await s.screenshot('detail-stats');

        // 量化
        await openTab(s, '量化');
        await waitFor(() => text(s, '.quant .movement h4'), { timeout: 20000, what: 'quant model' });
        const quant = await text(s, '.quant');
        for (const part of [
          '胜平负 · 模型 vs 市场公平概率',
          '机构共识（全量采集）',
          '盘口变动摘要（开盘→即时）',
          '仅供分析参考，不代表比赛结果。',
        ]) {
          assert(quant.includes(part), `quant shows ${part}`);
        }
        const foreign = /Bet365|Crown|Macauslot|Pinnacle|Match Winner|Goal Line|Asian Handicap|书商/.exec(quant);
        assert(!foreign, `quant names as the other views do: ${foreign}`);
        assertEqual(await text(s, '.quant .pick-title'), '模型参考方向', 'top pick heading');
        await s.screenshot('detail-quant');
        // The handicap read from the same grid, shown like the other markets' rows.
        const handicap = await s.run(
          "const sec = document.querySelector('.quant .probs.handicap'); if (!sec) return null; sec.scrollIntoView({ block: 'start' }); return [...sec.querySelectorAll('.prob-row')].map((r) => [r.dataset.value, r.querySelector('.label').textContent, r.querySelector('.pct.model').textContent, r.querySelector('.pct.fair').textContent]);",
        );
        assert(
          Array.isArray(handicap) &&
            handicap.length === 2 &&
            handicap.every(
              ([v, l, m, f]) => /^(Home|Away) /.test(v) && /^[主客] /.test(l) && /%$/.test(m) && /%$/.test(f),
            ),
          `handicap rows: ${JSON.stringify(handicap)}`,
        );
        await s.screenshot('detail-quant-handicap');

        // 近况, 交锋, 阵容, 情报
        await openTab(s, '近况');
        await waitFor(() => s.run("return document.querySelectorAll('.form .form-row').length > 0"), {
          timeout: 15000,
          what: 'form rows',
        });
        assertEqual(await texts(s, '.form h4'), ['主队近况', '客队近况'], 'form columns');
        assertEqual(
          await s.run("return document.querySelectorAll('.form .form-col.home .form-row').length"),
          8,
          'eight form rows',
        );
        const results = await texts(s, '.form .res');
        assert(
          results.every((r) => ['胜', '平', '负'].includes(r)),
          `results: ${results}`,
        );

        await openTab(s, '交锋');
        await waitFor(() => text(s, '.h2h h4'), { timeout: 15000, what: 'meetings' });
        assert(
          (await s.run("return document.querySelectorAll('.h2h .h2h-row').length")) > 0 ||
            (await text(s, '.h2h .empty')) === '暂无交锋记录',
          'meetings or empty text',
        );
        await sleep(500);
        await s.screenshot('detail-h2h');

        await openTab(s, '阵容');
        await waitFor(() => text(s, '.lineups h4'), { timeout: 15000, what: 'lineups' });
        assert((await text(s, '.lineups h4')).startsWith('主队'), 'home column');
        assert((await texts(s, '.lineups .pos-label')).includes('门将'), 'position groups');

        await openTab(s, '情报');
        await waitFor(() => s.run("return document.querySelectorAll('.intel .intel-card').length > 0"), {
          timeout: 15000,
          what: 'intel cards',
        });
        const kinds = await texts(s, '.intel .kind');
        assert(
          kinds.some((k) => ['近况', '排名', '赔率', '交锋', '伤停', '阵容', '情报'].includes(k)),
          `intel labels: ${kinds}`,
        );

        await openTab(s, '近况');
        await waitFor(() => s.run("return document.querySelectorAll('.form .form-row').length > 0"), {
          timeout: 15000,
          what: 'form rows again',
        });
        await sleep(500); // let the compositor catch up with the tab switch
        await s.screenshot('detail-form');
      }),
  },
  {
    name: 'a finished match shows its closing prices, not live ones',
    timeoutMs: 90000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        assert(s.demo, 'demo service is built');
        await s.ready();
        await login(s);

        const tabClicked = await s.run(
          `const b = [...document.querySelectorAll('.board-left .filter-bar .tab')].find((x) => x.textContent.trim() === '完场');
           if (b) b.click();
           return !!b;`,
        );
        assert(tabClicked, '完场 tab present');
        const id = await waitFor(
          () =>
            s.run(`const r = [...document.querySelectorAll('.trow')].find((x) => x.querySelector('.c-status').textContent.trim() === '完');
                   if (!r) return null; r.click(); return r.dataset.id || 'row';`),
          { timeout: 30000, what: 'finished row' },
        );
        assert(id, 'selected a finished match');
        await openTab(s, '盘口');
        await waitFor(() => text(s, '.odds-panel .section-title'), { timeout: 15000, what: 'odds sections' }).catch(
          async (err) => {
            const shown = await s.run(
              "return [document.querySelector('.board-right, .detail')?.textContent.slice(0, 300), document.querySelector('.trow.active')?.dataset.id, document.querySelector('.odds-error')?.textContent];",
            );
            throw new Error(`${err.message}\n     detail: ${JSON.stringify(shown)}`);
          },
        );
        const note = await text(s, '.odds-panel .phase-note');
        assert(note && note.startsWith('已完场 · 以下为收盘价'), `finished note: ${note}`);
        const panel = await text(s, '.odds-panel');
        assert(!panel.includes('进行中') && !panel.includes('实时'), `no live claim: ${panel.slice(0, 200)}`);
        const sections = await texts(s, '.odds-panel .section-title');
        assert(
          sections.length > 0 && sections.every((t) => /^(滚球盘|赛前盘) · 收盘 \d+ 项$/.test(t)),
          `closing sections: ${sections}`,
        );
        assert(sections[0].startsWith('滚球盘'), `the last in-play prices first: ${sections}`);
        await sleep(500);
        await s.screenshot('detail-odds-finished');
      }),
  },
  {
    name: 'a match that ends while it is selected stops showing live prices',
    timeoutMs: 90000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        assert(s.demo, 'demo service is built');
        await s.ready();
        await login(s);
        const id = await waitFor(
          () =>
            s.run(`const r = [...document.querySelectorAll('.trow')].find((x) => x.querySelector('.status-live') && x.querySelector('.c-odds .odds-line'));
                   if (!r) return null; r.click(); return r.dataset.id;`),
          { timeout: 30000, what: 'in-play row with prices' },
        );
        await openTab(s, '盘口');
        await waitFor(async () => ((await text(s, '.odds-panel .phase-note')) ?? '').startsWith('进行中'), {
          timeout: 15000,
          what: 'in-play note',
        });
        // Past the board's 20 s list reload: the selection must follow the new list's record.
        await sleep(22000);
        await control(s, `/matches/${id}/status`, { status: 'FT' });
        await waitFor(
          () =>
            s.run(
              `const r = document.querySelector('.trow[data-id="' + arguments[0] + '"]'); return !r || r.querySelector('.c-status').textContent.trim() === '完';`,
              id,
            ),
          { timeout: 40000, what: 'the board shows the match finished' },
        );
        const note = await waitFor(
          async () => {
            const t = (await text(s, '.odds-panel .phase-note')) ?? '';
            return t.startsWith('已完场') ? t : null;
          },
          { timeout: 15000, what: 'finished note after the final whistle' },
        ).catch(async (err) => {
          throw new Error(`${err.message}\n     note: ${await text(s, '.odds-panel .phase-note')}`);
        });
        assert(!note.includes('实时'), `note: ${note}`);
      }),
  },
  {
    name: 'the quant tab of a late in-play match reads from the score and the minutes left',
    timeoutMs: 150000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        assert(s.demo, 'demo service is built');
        await s.ready();
        await login(s);

        // An in-play match taken to 88' with the home side two goals up. Not one
        // already near its end: one more minute could be its last.
        const id = await waitFor(
          () =>
            s.run(`const r = [...document.querySelectorAll('.trow')].find((x) => {
                     const st = x.querySelector('.status-live');
                     const minute = st ? /^(\\d+)'$/.exec(st.textContent.trim()) : null;
                     return st && (st.textContent.trim() === '中场' || (minute && Number(minute[1]) <= 80)) &&
                       x.querySelector('.c-odds .odds-line');
                   });
                   return r ? r.dataset.id : null;`),
          { timeout: 30000, what: 'in-play row with prices, before 80 minutes' },
        );
        let m = await control(s, `/matches/${id}/status`, { status: '2H' });
        await control(s, '/clock/advance', { minutes: Math.max(0, 87 - m.elapsed) });
        for (let i = 0; i < 12; i++) {
          const ft = JSON.parse(m.score).fulltime;
          if (ft.home - ft.away >= 2) break;
          m = await control(s, `/matches/${id}/goal`, { side: 'home' });
        }
        // one more minute: the bookmakers reprice after a goal with a lag of seconds
        await control(s, '/clock/advance', { minutes: 1 });
        await s.run(`document.querySelector('.trow[data-id="' + arguments[0] + '"]').click();`, id);

        await openTab(s, '量化');
        const caveat = await waitFor(
          () =>
            s.run(
              // The panel may first show the score from before the last goal reached the board;
              // it recomputes on its next refresh.
              "const c = document.querySelector('.quant .caveats li'); const m = c && /^按当前比分 (\\d+):(\\d+)/.exec(c.textContent); return m && m[1] - m[2] >= 2 ? c.textContent : null;",
            ),
          { timeout: 30000, what: 'in-play quant model' },
        ).catch(async (err) => {
          const shown = await s.run(
            "const q = document.querySelector('.quant'); return q ? q.textContent : 'no quant panel';",
          );
          const row = await s.run(
            `const r = document.querySelector('.trow[data-id="' + arguments[0] + '"]'); return r ? r.textContent : 'no row';`,
            id,
          );
          throw new Error(`${err.message}\n     panel: ${shown.slice(0, 600)}\n     row: ${row.slice(0, 200)}`);
        });
        const state = /^按当前比分 (\d+):(\d+)、剩余约 (\d+) 分钟计算/.exec(caveat);
        assert(state, `caveat: ${caveat}`);
        // the score the board shows for the match
        await waitFor(
          () =>
            s.run(
              `return document.querySelector('.trow[data-id="' + arguments[0] + '"] .c-score').textContent.trim() === arguments[1];`,
              id,
              `${state[1]} : ${state[2]}`,
            ),
          { timeout: 15000, what: `board score ${state[1]} : ${state[2]}` },
        );
        assert(Number(state[1]) - Number(state[2]) >= 1, `home side ahead: ${state[1]}:${state[2]}`);
        assert(Number(state[3]) <= 8, `minutes left: ${state[3]}`);
        const row = (v) =>
          s.run(
            `const r = document.querySelector('.quant .prob-row[data-value="' + arguments[0] + '"]');
             return r ? [r.querySelector('.pct.model').textContent, r.querySelector('.pct.fair').textContent] : null;`,
            v,
          );
        const [model, fair] = await row('Home');
        // the model now sits on the market's side of the match
        assert(parseFloat(model) > 95, `home win model ${model}`);
        assert(Math.abs(parseFloat(model) - parseFloat(fair)) < 10, `home win model ${model} vs market ${fair}`);
        assert((await text(s, '.quant .probs h4')).includes('剩余 λ'), 'heading names the remaining expected goals');
        assert(!(await text(s, '.quant')).includes('-0.0%'), 'no negative zero percentages');
        await sleep(500);
        await s.screenshot('detail-quant-late');
      }),
  },
];
