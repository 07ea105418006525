// The real viewer against the demo service as a gateway to the football data provider, the
// provider being the recorded one on loopback (demo-service/tests/upstream): the recorded
// matches on the board, the next snapshot's goal as one alert, the recorded bookmakers in the
// odds panel, the source in 设置 and a rejected key's text; and the 演示数据 badge, which the
// simulation shows and the provider does not.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BUILD, assert, assertEqual, sleep, start, startDemo, stop, waitFor, within } from './harness.mjs';
import { login, makeHome, openViewer, removeHome } from './viewer-session.mjs';
import { WIDGET_BUTTON, switchToNew } from './widget.test.mjs';

const RECORDED = path.join(BUILD, 'demo-service', 'ds_recorded_provider');
const FIXTURES = path.resolve('demo-service/tests/upstream/fixtures');
const MATCH = '868100';

async function startRecorded(keyFile) {
  // A large plan, so the gateway asks at the provider's own rhythm (live list every 15 s); the
  // match kicked off 23 minutes ago, as its first-half snapshot says.
  const child = start(RECORDED, [
    '--fixtures',
    FIXTURES,
    '--port',
    '0',
    '--key-file',
    keyFile,
    '--day-limit',
    '200000',
    '--kickoff-in',
    '-23',
  ]);
  const base = await waitFor(() => /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(child.output)?.[1], {
    timeout: 10000,
    what: 'recorded provider listening',
  });
  const control = async (what) => {
    const res = await fetch(`${base}/__control/${what}`);
    assert(res.ok, `recorded provider ${what}: ${res.status}`);
    return res.json();
  };
  return { child, base, control };
}

async function leave(v) {
  await within(
    5000,
    v.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.ipc.postMessage({ cmd: 'token_clear', args: '{"account":"session"}' }).then(done, done);`),
    'session cleared',
  ).catch(() => undefined);
  await v.close();
}

/** The row of a match as the board shows it. */
const rowOf = (v, id) =>
  v.run(
    `const r = document.querySelector('.trow[data-id="' + arguments[0] + '"]');
     if (!r) return null;
     const t = (c) => (r.querySelector(c)?.textContent ?? '').trim();
     return { home: t('.c-home'), away: t('.c-away'), score: t('.c-score'), status: t('.c-status'), time: t('.c-time') };`,
    id,
  );

export const scenarios = [
  {
    name: 'the simulation carries the 演示数据 badge beside the brand, saying that matches and prices are simulated',
    timeoutMs: 90000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        await login(v);
        await waitFor(() => v.exists('.brand .demo-badge'), { timeout: 15000, what: 'badge' });
        assertEqual(await v.text('.brand .demo-badge'), '演示数据', 'badge text');
        const tip = await v.run("return document.querySelector('.brand .demo-badge').getAttribute('title')");
        assert(tip.includes('模拟') && tip.includes('比赛') && tip.includes('赔率'), `tooltip: ${tip}`);
        await v.screenshot('gateway-sim-badge');
        await v.pointerClick('.nav button:nth-child(3)');
        await waitFor(async () => (await v.text('.source-lines')) !== null, { timeout: 10000, what: '设置 source' });
        assert((await v.text('.source-lines')).includes('模拟数据'), 'settings name the simulation');
      } finally {
        if (v) await leave(v);
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
  {
    name: 'the gateway on the recorded provider: board, one goal alert, recorded bookmakers, widget, detail tabs, no badge, 设置 and a rejected key',
    timeoutMs: 300000,
    run: async () => {
      assert(fs.existsSync(RECORDED), `recorded provider built at ${RECORDED}`);
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-gateway-'));
      const keyFile = path.join(dir, 'key');
      fs.writeFileSync(keyFile, 'e2e-recorded-key-4410\n', { mode: 0o600 });
      const provider = await startRecorded(keyFile);
      await provider.control('next'); // the first half: the match is in play from the start
      const demo = await startDemo([
        '--source',
        'api-football',
        '--upstream-base',
        provider.base,
        '--upstream-key-file',
        keyFile,
      ]);
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        await login(v);
        // The recorded teams, minute and score on the board.
        const row = await waitFor(
          async () => {
            const r = await rowOf(v, MATCH);
            return r && r.status.includes('23') ? r : null;
          },
          { timeout: 60000, what: 'the recorded match in play on the board' },
        );
        assertEqual([row.home, row.away], ['Manchester United', 'Newcastle'], 'recorded teams');
        assert(/0\D+0/.test(row.score), `score ${row.score}`);
        assert(await v.exists('.trow[data-id="1035430"]'), 'the other recorded match of the day');
        assert(!(await v.exists('.brand .demo-badge')), 'no badge with real matches');
        await v.pointerClick(`.trow[data-id="${MATCH}"] .c-home`);
        // The recorded bookmakers in the odds panel, and the provider's in-play book.
        const books = await waitFor(
          async () => {
            const b = await v.run(
              "return [...new Set([...document.querySelectorAll('.odds-panel td.bk')].map((e) => e.getAttribute('title')))]",
            );
            return ['Bet365', 'Bwin', '10Bet'].every((n) => b.includes(n)) ? b : null;
          },
          { timeout: 90000, what: 'recorded bookmakers in the odds panel' },
        );
        assert(books.includes('API-Football'), `in-play prices under the provider's name: ${books}`);
        await v.screenshot('gateway-board');

        // The next snapshot's goal: exactly one toast and one row flash.
        await provider.control('next');
        await waitFor(
          () =>
            v.run(
              "return !!document.querySelector('.goal-toast') && !!document.querySelector(`.trow.flash-goal[data-id='${arguments[0]}']`)",
              MATCH,
            ),
          { timeout: 60000, interval: 100, what: 'goal toast and row flash' },
        );
        const toast = await v.text('.goal-toast');
        assert(toast.includes('Manchester United') || toast.includes('进球'), `toast: ${toast}`);
        await v.screenshot('gateway-goal');
        // The gateway polls the same state again meanwhile: still one of each.
        for (let i = 0; i < 20; i++) {
          assertEqual(await v.count('.goal-toast'), 1, 'goal toasts');
          assert((await v.count('.trow.flash-goal')) <= 1, 'one row flash');
          await sleep(1000);
        }
        const after = await rowOf(v, MATCH);
        assert(/1\D+0/.test(after.score) && after.status.includes('34'), `after the goal: ${JSON.stringify(after)}`);

        // The score widget shows the recorded match with its new score.
        const main = await v.driver.getWindowHandle();
        await v.click(WIDGET_BUTTON);
        await switchToNew(v.driver, [main]);
        const inWidget = await waitFor(
          () =>
            v.run(
              `const r = document.querySelector('.widget-row[data-id="' + arguments[0] + '"]');
               return r ? { text: r.textContent, score: r.querySelector('.score').textContent.trim() } : null;`,
              MATCH,
            ),
          { timeout: 20000, what: 'the recorded match in the widget' },
        );
        assert(
          inWidget.text.includes('Manchester United') && /1\D+0/.test(inWidget.score),
          `widget row: ${inWidget.text}`,
        );
        await v.screenshot('gateway-widget');
        await v.driver.switchTo().window(main);

        // The detail tabs of the recorded match: its statistics, lineups and head-to-head, and no
        // invented analyses.
        const tab = async (key, want, what) => {
          await v.click(`#detail-tab-${key}`);
          return waitFor(async () => ((await v.text('#detail-body')) ?? '').includes(want), {
            timeout: 30000,
            what,
          });
        };
        await tab('stats', '控球率', 'statistics of the recorded match');
        await v.screenshot('gateway-stats');
        await tab('lineups', 'D. de Gea', 'recorded lineups');
        await tab('h2h', 'Newcastle', 'recorded head-to-head');
        await tab('analysis', '本场暂无分析', 'no analyses of a real match');
        await v.click('#detail-tab-odds');

        // 设置: the source; then the key is refused and 设置 says so.
        await v.pointerClick('.nav button:nth-child(3)');
        await waitFor(async () => (await v.text('.source-lines'))?.includes('API-Football'), {
          timeout: 10000,
          what: '设置 names the provider',
        });
        assert((await v.text('.source-lines')).includes('今日剩余请求'), 'requests left');
        await v.run("document.querySelector('.source').scrollIntoView()");
        await v.screenshot('gateway-settings');
        await provider.control('mode?set=rejected');
        await waitFor(
          async () => {
            await v.pointerClick('.nav button:nth-child(1)');
            await sleep(300);
            await v.pointerClick('.nav button:nth-child(3)');
            await sleep(1500);
            return (await v.text('.source-problem')) === '数据源密钥无效';
          },
          { timeout: 90000, interval: 2000, what: 'the rejected key in 设置' },
        );
        await v.run("document.querySelector('.source').scrollIntoView()");
        await v.screenshot('gateway-rejected-key');
        // The last known state is still served.
        await v.pointerClick('.nav button:nth-child(1)');
        const kept = await waitFor(() => rowOf(v, MATCH), { timeout: 15000, what: 'row after the fault' });
        assert(/1\D+0/.test(kept.score), `kept score ${kept.score}`);
      } finally {
        if (v) await leave(v);
        await stop(demo.child);
        await stop(provider.child);
        removeHome(home);
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];
