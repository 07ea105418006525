import { describe, expect, it } from 'vitest';
import {
  buildQuantModel,
  explainModel,
  overProbability,
  pickTopDirection,
  poissonGrid,
  quantNumbers,
  type MatchState,
  type QuantModel,
} from '.';
import type { MarketRecord } from '../records';
import { form, hp, items } from './testing';

describe('buildQuantModel', () => {
  const odds: { markets: MarketRecord[] } = {
    markets: [
      {
        market: 'Match Winner',
        bookmakers: [
          { bookmaker: 'Pinnacle', capturedAt: '1', odds: items(['Home', '2.00'], ['Draw', '3.50'], ['Away', '4.00']) },
        ],
      },
      {
        market: 'Goal Line',
        bookmakers: [{ bookmaker: 'Bet365', capturedAt: '1', odds: items(['Over 3', '1.9'], ['Under 3', '1.9']) }],
      },
    ],
  };

  it('assembles edges, line, consensus and the closing caveat for full inputs', () => {
    const m = buildQuantModel({
      homeForm: form(1.5, 1.0),
      awayForm: form(1.5, 1.0),
      odds,
      history: [],
      live: null,
      elapsed: null,
    });
    expect(m.lambdas).toEqual({ home: 1.4375, away: 1.1875, blended: false });
    expect(m.edges.map((e) => e.value)).toEqual(['Home', 'Draw', 'Away', 'Over 3', 'Under 3']);
    expect(m.ouLine).toBe(3);
    expect(m.consensus.map((c) => c.market)).toEqual(['Match Winner', 'Goal Line']);
    expect(m.caveats).toEqual([
      '暂无盘口历史，无法分析开盘→即时变动。',
      '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。',
    ]);
    expect([m.homePlayed, m.awayPlayed]).toEqual([10, 10]);
  });

  it('gives the Asian handicap an edge of its own after the totals, which the pick leaves aside', () => {
    // The handicap prices the home side far below the model (a large value edge); the pick still names
    // only what it can: win-draw-win and totals.
    const g = poissonGrid(1.4375, 1.1875);
    const withHandicap = {
      markets: [
        ...odds.markets,
        {
          market: 'Asian Handicap',
          bookmakers: [
            { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Home -0.5', '3.0'], ['Away +0.5', '1.5']) },
          ],
        },
      ],
    };
    const modelOf = (o: { markets: MarketRecord[] }) =>
      buildQuantModel({
        homeForm: form(1.5, 1.0),
        awayForm: form(1.5, 1.0),
        odds: o,
        history: [],
        live: null,
        elapsed: null,
      });
    const m = modelOf(withHandicap);
    expect(m.edges.map((e) => e.value)).toEqual([
      'Home',
      'Draw',
      'Away',
      'Over 3',
      'Under 3',
      'Home -0.5',
      'Away +0.5',
    ]);
    const home = m.edges.find((e) => e.value === 'Home -0.5')!;
    expect(home).toMatchObject({ label: '主 -0.5', fair: 1 / 3 / (1 / 3 + 1 / 1.5), valueRef: true });
    expect(home.model).toBeCloseTo(g.pHome, 15);
    expect(home.text).toMatch(/^主 -0\.5：模型 \d+\.\d% vs 市场公平 33\.3%，差 \+\d+\.\d%（价值参考）$/);
    expect(m.consensus.map((c) => c.market)).toEqual(['Match Winner', 'Goal Line', 'Asian Handicap']);
    const pick = pickTopDirection(m)!;
    expect(pick.value).not.toBe('Home -0.5');
    expect(['WIN_DRAW_WIN', 'TOTAL_GOALS']).toContain(pick.market);
    // Without the handicap the pick is the same one.
    expect(pickTopDirection(modelOf(odds))).toEqual(pick);
  });

  it('returns numbers only; the sentences are added by explain.ts over the same numbers', () => {
    const input = {
      homeForm: form(1, 1, 4),
      awayForm: null,
      odds,
      history: [hp('Crown', 'Match Winner', '1', [['Home', '2']]), hp('Crown', 'Match Winner', '2', [['Home', '2.2']])],
      live: { homeShotsOnTarget: 4, awayShotsOnTarget: 1 },
      elapsed: 50,
    };
    const n = quantNumbers(input);
    expect(JSON.stringify(n)).not.toMatch(/[\u4e00-\u9fff]/);
    const m = buildQuantModel(input);
    expect(explainModel(n)).toEqual(m);
    expect(m.caveats.length).toBeGreaterThan(2);
    expect(m.movement[0].text).toMatch(/^胜平负：/);
  });

  it('lists every caveat in order when data is thin', () => {
    const wide: { markets: MarketRecord[] } = {
      markets: [
        {
          market: 'Match Winner',
          bookmakers: [
            { bookmaker: 'Crown', capturedAt: '1', odds: items(['Home', '1.8'], ['Draw', '3.0'], ['Away', '3.6']) },
            { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Home', '3.0'], ['Draw', '3.0'], ['Away', '2.2']) },
          ],
        },
        {
          market: 'Over/Under',
          bookmakers: [{ bookmaker: 'Crown', capturedAt: '1', odds: items(['Over 2.5', '2'], ['Under 2.5', '1.8']) }],
        },
      ],
    };
    const history = [hp('Crown', 'Match Winner', '1', [['Home', '2']])];
    const m = buildQuantModel({
      homeForm: form(1, 1, 4),
      awayForm: null,
      odds: wide,
      history,
      live: { homeShotsOnTarget: 4, awayShotsOnTarget: 1 },
      elapsed: 50,
    });
    expect(m.caveats).toEqual([
      '主队近况样本仅 4 场（不足 6 场），预测可靠性下降。',
      '客队近况数据缺失，无法建立泊松模型。',
      // Bet365 is preferred over Crown: 1/3 + 1/3 + 1/2.2 − 1 = 0.1212
      '胜平负市场抽水 12.1%，公平概率为比例法近似。',
      '胜平负机构分歧较大（公平概率极差 ≥12%），价值参考请降权。',
      '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。',
    ]);
    expect(m.lambdas).toBeNull();
    expect(m.edges).toEqual([]);
    expect(m.ouLine).toBe(2.5);
    expect(m.movement.map((x) => x.market)).toEqual(['Match Winner']);
  });

  it('adds the live and shots-proxy caveats when blended without xG, and the no-odds caveat', () => {
    const m = buildQuantModel({
      homeForm: form(1.5, 1),
      awayForm: form(1.5, 1),
      odds: null,
      history: null,
      live: { homeShotsOnTarget: 5, awayShotsOnTarget: 2 },
      elapsed: 45,
    });
    expect(m.caveats).toEqual([
      '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。',
      '缺少可用即时赔率，无法对比市场公平概率。',
      '暂无盘口历史，无法分析开盘→即时变动。',
      '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。',
      '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。',
    ]);
    expect(m.lambdas?.home).toBeCloseTo(0.5 * 1.4375 + 0.5 * 3, 12);
  });
});

describe('in-play conditioning', () => {
  // λ 1.4375 / 1.1875 per whole match (96 minutes with the usual stoppage time).
  const LH = 1.4375;
  const LA = 1.1875;
  const inputAt = (state: MatchState | null) => ({
    homeForm: form(1.5, 1.0),
    awayForm: form(1.5, 1.0),
    odds: null,
    history: [],
    live: null,
    elapsed: state?.elapsed ?? null,
    state,
  });
  const st = (status: string, short: string | null, elapsed: number | null, h: number, a: number): MatchState => ({
    status,
    statusShort: short,
    elapsed,
    score: JSON.stringify({ fulltime: { home: h, away: a }, halftime: { home: 0, away: 0 } }),
  });
  /** P(N ≤ k) for N ~ Poisson(mu). */
  const atMost = (mu: number, k: number) => {
    let term = Math.exp(-mu),
      sum = term;
    if (k < 0) return 0;
    for (let i = 1; i <= k; i++) sum += term *= mu / i;
    return sum;
  };

  it.each<[string, MatchState, number, (m: QuantModel, share: number) => void]>([
    [
      '2:0 at 89′: the home win is all but settled',
      st('IN_PLAY', '2H', 89, 2, 0),
      5,
      (m, share) => {
        const p = m.probabilities!;
        expect(p.pHome).toBeGreaterThan(0.95);
        // two goals in: over 2.5 needs any one more
        expect(p.pOver25).toBeCloseTo(1 - Math.exp(-(LH + LA) * share), 9);
        expect(p.pBTTS).toBeCloseTo(1 - Math.exp(-LA * share), 9);
      },
    ],
    [
      '0:0 at 80′: under 2.5 is all but settled',
      st('IN_PLAY', '2H', 80, 0, 0),
      14,
      (m, share) => {
        const p = m.probabilities!;
        expect(p.pUnder25).toBeGreaterThan(0.9);
        expect(p.pUnder25).toBeCloseTo(atMost((LH + LA) * share, 2), 9);
        expect(p.pDraw).toBeGreaterThan(0.6);
      },
    ],
    [
      '1:0 at half-time (clock at 45, status PAUSED): the second half with its stoppage',
      st('PAUSED', 'HT', 45, 1, 0),
      49,
      (m, share) => {
        const p = m.probabilities!;
        // over 2.5 needs two more goals
        expect(p.pOver25).toBeCloseTo(1 - atMost((LH + LA) * share, 1), 9);
        expect(p.pHome).toBeGreaterThan(0.5);
      },
    ],
    [
      '0:1 at 30′ of the first half: both halves still to come',
      st('IN_PLAY', '1H', 30, 0, 1),
      15 + 2 + 45 + 4,
      (m) => {
        expect(m.probabilities!.pAway).toBeGreaterThan(m.probabilities!.pHome);
      },
    ],
    [
      '90′ in second-half stoppage: the clock stands still, the allowance stays',
      st('IN_PLAY', '2H', 90, 1, 1),
      4,
      (m, share) => {
        // still level only when both add the same number
        let draw = 0;
        for (let k = 0; k <= 10; k++)
          draw +=
            (atMost(LH * share, k) - atMost(LH * share, k - 1)) * (atMost(LA * share, k) - atMost(LA * share, k - 1));
        expect(m.probabilities!.pDraw).toBeCloseTo(draw, 12);
      },
    ],
  ])('%s', (_name, state, remaining, check) => {
    const m = buildQuantModel(inputAt(state));
    const share = remaining / 96;
    const score = JSON.parse(state.score!).fulltime as { home: number; away: number };
    expect(m.inPlay).toEqual({ score, remaining, home: LH * share, away: LA * share });
    // one grid: the markets add up and the grid starts at the current score
    const p = m.probabilities!;
    expect(p.pHome + p.pDraw + p.pAway).toBeCloseTo(1, 6);
    expect(p.pOver25 + p.pUnder25).toBeCloseTo(1, 6);
    expect(p.matrix[score.home][score.away]).toBeCloseTo(Math.exp(-(LH + LA) * share), 12);
    if (score.home > 0) expect(p.matrix[score.home - 1][score.away]).toBe(0);
    expect(p.totals.slice(0, score.home + score.away).every((t) => t === 0)).toBe(true);
    expect(overProbability(p.totals, 2.5)).toBeCloseTo(p.pOver25, 12);
    expect(m.caveats[0]).toBe(
      `按当前比分 ${score.home}:${score.away}、剩余约 ${remaining} 分钟计算（含预计补时），概率为终场结果。`,
    );
    // the form rates themselves are still shown as they are
    expect(m.lambdas).toEqual({ home: LH, away: LA, blended: false });
    check(m, share);
  });

  it.each<[string, MatchState | null]>([
    ['no state', null],
    ['not started', { status: 'NS', statusShort: 'NS', elapsed: null, score: null }],
    ['in play without a score', { status: 'IN_PLAY', statusShort: '1H', elapsed: 12, score: null }],
    ['in play without a clock', st('IN_PLAY', '2H', null, 1, 0)],
    ['finished', st('FINISHED', 'FT', 90, 3, 1)],
  ])('leaves the pre-match model unchanged: %s', (_name, state) => {
    const before = buildQuantModel({ ...inputAt(null), state: undefined });
    const m = buildQuantModel(inputAt(state));
    expect(m).toEqual(before);
    expect(m.inPlay).toBeNull();
    expect(m.probabilities!.matrix).toHaveLength(11);
    expect(m.probabilities).toEqual(poissonGrid(LH, LA));
  });

  it('reads the in-play prices from the same grid: the pick and its reasons name the state', () => {
    const odds = {
      markets: [
        {
          market: 'Match Winner',
          bookmakers: [
            { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Home', '1.001'], ['Draw', '151'], ['Away', '501']) },
          ],
        },
        {
          market: 'Goal Line',
          bookmakers: [
            { bookmaker: 'Bet365', capturedAt: '1', odds: items(['Over 2.5', '10'], ['Under 2.5', '1.05']) },
          ],
        },
      ],
    };
    const m = buildQuantModel({ ...inputAt(st('IN_PLAY', '2H', 89, 2, 0)), odds });
    const home = m.edges.find((e) => e.value === 'Home')!;
    // the market's side of the match: both near certain, no phantom value
    expect(Math.abs(home.edge)).toBeLessThan(0.05);
    expect(m.edges.filter((e) => e.valueRef)).toEqual([]);
    const pick = pickTopDirection(m)!;
    expect(pick.kind).toBe('probability');
    expect(pick.reasons).toContain('按当前比分 2:0、剩余约 5 分钟计算（含预计补时），概率为终场结果。');
    expect(pick.reasons).toContain(
      `剩余时间预期进球：主 ${((LH * 5) / 96).toFixed(2)} / 客 ${((LA * 5) / 96).toFixed(2)}。`,
    );
  });
});
