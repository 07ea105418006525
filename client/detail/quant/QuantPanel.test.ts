import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import QuantPanel from './QuantPanel.vue';
import { handicapProbability, overProbability, pct, poissonGrid, signedPct } from '.';

const svc = vi.hoisted(() => ({
  api: vi.fn(),
  getAccessToken: vi.fn(),
  loadOddsHistory: vi.fn(),
  loadOpeningSnapshot: vi.fn(),
  loadHtSnapshot: vi.fn(),
}));
vi.mock('../source', () => svc);

const score = (h: number, a: number) => JSON.stringify({ fulltime: { home: h, away: a } });
// Ten matches each: 1.5 goals for and 1.0 against on average → λ 1.4375 / 1.1875.
const tenMatches = (teamId: number) =>
  Array.from({ length: 10 }, (_v, i) => ({ homeTeamId: teamId, score: i % 2 === 0 ? score(2, 1) : score(1, 1) }));
const items = (...pairs: [string, string][]) => JSON.stringify(pairs.map(([value, odd]) => ({ value, odd })));

interface World {
  form?: unknown;
  odds?: unknown;
  live?: unknown;
  inPlay?: unknown;
  history?: unknown;
  opening?: unknown;
}

function serve(world: World | (() => World)): void {
  const get = () => (typeof world === 'function' ? world() : world);
  const answer = (v: unknown) => (v instanceof Error ? Promise.reject(v) : Promise.resolve(v));
  svc.api.mockImplementation((_m: string, path: string) => {
    const w = get();
    if (path.endsWith('/recent-form')) return answer(w.form);
    if (path.includes('/odds?')) return answer(w.odds);
    if (path.endsWith('/live-stats')) return answer(w.live);
    if (path.startsWith('/matches?status=IN_PLAY')) return answer(w.inPlay);
    return Promise.reject(new Error(`unexpected ${path}`));
  });
  svc.loadOddsHistory.mockImplementation(() => answer(get().history));
  svc.loadOpeningSnapshot.mockImplementation(() => answer(get().opening ?? []));
}

const fullWorld: World = {
  form: { home: tenMatches(1), away: tenMatches(2) },
  odds: {
    markets: [
      {
        market: 'Match Winner',
        bookmakers: [
          { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Home', '2.00'], ['Draw', '3.50'], ['Away', '4.00']) },
        ],
      },
      {
        market: 'Goal Line',
        bookmakers: [
          { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Over 2.5', '1.90'], ['Under 2.5', '1.90']) },
        ],
      },
    ],
  },
  live: null,
  inPlay: { records: [{ id: 'm1', elapsed: 12 }] },
  history: { points: [] },
  opening: [],
};

describe('QuantPanel', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    for (const f of Object.values(svc)) f.mockReset();
    svc.getAccessToken.mockResolvedValue('tok');
  });
  afterEach(() => vi.useRealTimers());

  it('shows the model against the fair prices with every section', async () => {
    serve(fullWorld);
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    expect(w.text()).toBe('加载中…');
    await flushPromises();
    expect(svc.api).toHaveBeenCalledWith('GET', '/matches/m1/odds?scope=all&bookmakers=all', { token: 'tok' });
    const head = w.findAll('.probs h4')[0].text();
    expect(head).toContain('胜平负 · 模型 vs 市场公平概率');
    expect(head).toContain('λ 主 1.44 / 客 1.19');
    const home = w.find('.prob-row[data-value="Home"]');
    expect(home.find('.pct.fair').text()).toBe('48.3%');
    expect(w.find('.prob-row[data-value="Draw"] .pct.fair').text()).toBe('27.6%');
    expect(w.find('.prob-row[data-value="Away"] .pct.fair').text()).toBe('24.1%');
    expect(w.findAll('.probs h4')[1].text()).toBe('大小 2.5 球 · 双方进球');
    expect(w.find('.prob-row[data-value="Over 2.5"] .pct.fair').text()).toBe('50.0%');
    expect(w.find('.btts').text()).toMatch(/^双方进球（模型）：是 \d+\.\d% \/ 否 \d+\.\d%$/);
    expect(w.find('.top-pick .pick-title').text()).toBe('模型参考方向');
    expect(w.find('.top-pick li:last-child').text()).toBe('启发式估算，仅供分析参考。');
    expect(w.find('.movement').text()).toContain('暂无盘口历史');
    expect(w.find('.caveats').text()).toContain('仅供分析参考，不代表比赛结果。');
  });

  it('conditions on the score and clock of the in-play list: 2:0 at 89′', async () => {
    serve({
      ...fullWorld,
      inPlay: {
        records: [
          { id: 'other', status: 'IN_PLAY', statusShort: '2H', elapsed: 30, score: score(0, 3) },
          { id: 'm1', status: 'IN_PLAY', statusShort: '2H', elapsed: 89, score: score(2, 0) },
        ],
      },
    });
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    const head = w.findAll('.probs h4')[0].text();
    expect(head).toContain('剩余 λ 主 0.07 / 客 0.06');
    expect(w.find('.probs .badge.in-play').text()).toBe('按 2:0 计算');
    const homePct = Number.parseFloat(w.find('.prob-row[data-value="Home"] .pct.model').text());
    expect(homePct).toBeGreaterThan(95);
    expect(w.find('.caveats li').text()).toBe('按当前比分 2:0、剩余约 5 分钟计算（含预计补时），概率为终场结果。');
    w.unmount();
  });

  it('uses the whole-number goal line in row values, marks split consensus and the probability pick', async () => {
    // Bet365 prices every selection at the model's own probability, so no edge is worth mentioning;
    // Crown disagrees strongly on the home win, which splits the consensus.
    const g = poissonGrid(1.4375, 1.1875);
    const over3 = overProbability(g.totals, 3);
    const price = (p: number) => (1 / p).toFixed(4);
    serve({
      ...fullWorld,
      odds: {
        markets: [
          {
            market: 'Match Winner',
            bookmakers: [
              {
                bookmaker: 'Bet365',
                capturedAt: '1',
                odds: items(['Home', price(g.pHome)], ['Draw', price(g.pDraw)], ['Away', price(g.pAway)]),
              },
              { bookmaker: 'Crown', capturedAt: '1', odds: items(['Home', '1.5'], ['Draw', '9.0'], ['Away', '6.0']) },
            ],
          },
          {
            market: 'Goal Line',
            bookmakers: [
              {
                bookmaker: 'Bet365',
                capturedAt: '1',
                odds: items(['Over 3', price(over3)], ['Under 3', price(1 - over3)]),
              },
            ],
          },
        ],
      },
    });
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    expect(w.findAll('.probs h4')[1].text()).toBe('大小 3 球 · 双方进球');
    const overRow = w.find('.prob-row[data-value="Over 3"]');
    expect(overRow.find('.pct.fair').text()).toBe(overRow.find('.pct.model').text());
    expect(w.findAll('.prob-row .badge')).toHaveLength(0);
    expect(w.find('.top-pick .badge.prob').text()).toBe('模型概率首选（无显著价值差）');
    expect(w.find('.top-pick .badge.value').exists()).toBe(false);
    expect(w.findAll('.consensus-line.split').map((l) => l.text().split('：')[0])).toEqual(['胜平负']);
    expect(w.find('.caveats').text()).toContain('胜平负机构分歧较大（公平概率极差 ≥12%），价值参考请降权。');
  });

  it('shows the Asian handicap rows with the model against the fair price and the badge of a large gap', async () => {
    const g = poissonGrid(1.4375, 1.1875);
    const markets = (fullWorld.odds as { markets: unknown[] }).markets;
    const handicap = {
      market: 'Asian Handicap',
      bookmakers: [{ bookmaker: 'Bet365', capturedAt: '1', odds: items(['Home -0.5', '1.90'], ['Away +0.5', '1.90']) }],
    };
    serve({ ...fullWorld, odds: { markets: [...markets, handicap] } });
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    const section = w.find('.probs.handicap');
    expect(section.find('h4').text()).toBe('亚洲让球 · 模型 vs 市场公平概率');
    const home = section.find('.prob-row[data-value="Home -0.5"]');
    const away = section.find('.prob-row[data-value="Away +0.5"]');
    expect([home.find('.label').text(), away.find('.label').text()]).toEqual(['主 -0.5', '客 -0.5']);
    const pHome = handicapProbability(g, 'Home', -0.5);
    expect(home.find('.pct.model').text()).toBe(pct(pHome));
    expect(home.find('.pct.fair').text()).toBe('50.0%');
    expect(away.find('.pct.model').text()).toBe(pct(handicapProbability(g, 'Away', 0.5)));
    // The home side -0.5 is the home win, well under the market's even price: a gap worth mentioning.
    expect(pHome).toBeLessThan(0.45);
    expect(home.find('.badge').text()).toBe(`价值参考 ${signedPct(pHome - 0.5)}`);
    expect(home.find('.badge').attributes('title')).toBe(`模型与市场分歧 ${signedPct(pHome - 0.5)}，仅供分析参考`);
    expect(w.find('.consensus').text()).toContain('亚洲让球：1 家机构公平概率均值 50.0%');
    // The pick stays with the markets it can name.
    expect(['主胜', '平局', '客胜', '大 2.5', '小 2.5']).toContain(w.find('.top-pick .pick-label').text());
  });

  it('shows no handicap section where the market prices none', async () => {
    serve(fullWorld);
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    expect(w.find('.prob-row').exists()).toBe(true);
    expect(w.find('.probs.handicap').exists()).toBe(false);
  });

  it('shows the failure text when all four main sources are missing, then a silent refresh replaces it', async () => {
    const broken = new Error('down');
    let world: World = { form: broken, odds: broken, live: broken, inPlay: broken, history: broken, opening: broken };
    serve(() => world);
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    expect(w.find('.error').text()).toBe('数据加载失败，请稍后重试');

    world = fullWorld;
    await vi.advanceTimersByTimeAsync(19999);
    expect(w.find('.error').exists()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.find('.error').exists()).toBe(false);
    expect(w.find('.prob-row').exists()).toBe(true);

    // A failing silent refresh keeps the model without loading text.
    world = { form: broken, odds: broken, live: broken, inPlay: broken, history: broken };
    await vi.advanceTimersByTimeAsync(20000);
    expect(w.find('.prob-row').exists()).toBe(true);
    expect(w.text()).not.toContain('加载中');
    expect(w.text()).not.toContain('数据加载失败');
  });

  it('without form shows the no-model line and the no-history movement note', async () => {
    serve({ ...fullWorld, form: null });
    const w = mount(QuantPanel, { props: { matchId: 'm1', homeTeamId: 1, awayTeamId: 2 } });
    await flushPromises();
    expect(w.find('.no-model').text()).toBe('近况数据不足，无法建立量化模型');
    expect(w.find('.top-pick').exists()).toBe(false);
    expect(w.find('.caveats').text()).toContain('主队近况数据缺失，无法建立泊松模型。');
  });

  it('keeps a reply for the previous match from replacing the current one', async () => {
    let resolveOld!: (v: unknown) => void;
    serve(fullWorld);
    svc.api.mockImplementationOnce(() => new Promise((r) => (resolveOld = r))); // first recent-form request hangs
    const w = mount(QuantPanel, { props: { matchId: 'old', homeTeamId: 1, awayTeamId: 2 } });
    await w.setProps({ matchId: 'm1' });
    await flushPromises();
    const before = w.html();
    resolveOld({ home: [], away: [] });
    await flushPromises();
    expect(w.html()).toBe(before);
    expect(w.find('.prob-row').exists()).toBe(true);
  });

  it('shows 暂无数据 without a match and starts no timer', async () => {
    const w = mount(QuantPanel, { props: { matchId: null, homeTeamId: null, awayTeamId: null } });
    await flushPromises();
    expect(w.text()).toBe('暂无数据');
    expect(vi.getTimerCount()).toBe(0);
    expect(svc.api).not.toHaveBeenCalled();
  });
});
