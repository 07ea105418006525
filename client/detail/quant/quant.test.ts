import { describe, expect, it } from 'vitest';
import {
  bookmakerConsensus,
  buildQuantModel,
  expectedGoals,
  fairProbabilities,
  modelEdges,
  movementNote,
  movementSummary,
  overProbability,
  pct,
  pickTopDirection,
  poissonGrid,
  teamFormSummary,
  type Edge,
  type FormSummary,
  type MatchState,
  type QuantModel,
} from '.';
import { flattenLatestOdds } from '../odds';
import { latestMarketOdds, type MarketRecord, type SnapshotPoint } from '../records';

const score = (h: number, a: number): string =>
  JSON.stringify({ fulltime: { home: h, away: a }, halftime: { home: 0, away: 0 } });
const items = (...pairs: [string, string | number][]): string =>
  JSON.stringify(pairs.map(([value, odd]) => ({ value, odd })));

/** A form summary averaging gfAvg for and gaAvg against over `played` matches. */
const form = (gfAvg: number, gaAvg: number, played = 10): FormSummary => ({
  played,
  win: 0,
  draw: 0,
  loss: 0,
  gf: gfAvg * played,
  ga: gaAvg * played,
  points: 0,
  gfAvg,
  gaAvg,
});

describe('teamFormSummary', () => {
  it('reads the team side by homeTeamId and counts only usable entries of the first ten', () => {
    const list = [
      { homeTeamId: 7, score: score(2, 1) }, // home win 2-1
      { homeTeamId: 9, score: score(3, 0) }, // away loss 0-3
      { homeTeamId: '7', score: score(1, 1) }, // draw, id as text
      { homeTeamId: 7, score: 'not json' },
      { homeTeamId: 7, score: JSON.stringify({ home: 1, away: 0 }) }, // no fulltime
      { homeTeamId: 7, score: JSON.stringify({ fulltime: { home: null, away: 0 } }) },
      null,
      ...Array.from({ length: 3 }, () => ({ homeTeamId: 9, score: score(0, 2) })), // away wins 2-0
      { homeTeamId: 7, score: score(9, 0) }, // eleventh: outside the window
    ];
    expect(teamFormSummary(list as never, 7)).toEqual({
      played: 6,
      win: 4,
      draw: 1,
      loss: 1,
      gf: 9,
      ga: 5,
      points: 13,
      gfAvg: 1.5,
      gaAvg: 5 / 6,
    });
  });

  it.each([
    ['no list', null, 7],
    ['no team id', [{ homeTeamId: 7, score: score(1, 0) }], null],
    ['no usable entry', [{ homeTeamId: 7, score: '{' }], 7],
  ])('gives nothing with %s', (_n, list, id) => expect(teamFormSummary(list as never, id)).toBeNull());
});

describe('expectedGoals', () => {
  it('gives 1.4375 / 1.1875 for two teams scoring 1.5 and conceding 1.0', () => {
    expect(expectedGoals(form(1.5, 1.0), form(1.5, 1.0))).toEqual({ home: 1.4375, away: 1.1875, blended: false });
  });

  it.each([
    // [elapsed, live, expected home, expected away, blended]
    [
      'minute 60 with xG 1.2 / 0.4',
      60,
      { homeXg: 1.2, awayXg: 0.4 },
      0.5 * 1.4375 + 0.5 * 1.8,
      0.5 * 1.1875 + 0.5 * 0.6,
      true,
    ],
    ['minute 30 exactly', 30, { homeXg: 1.2, awayXg: 0.4 }, 1.4375, 1.1875, false],
    [
      'shots on target only at 45',
      45,
      { homeShotsOnTarget: 5, awayShotsOnTarget: 2 },
      0.5 * 1.4375 + 0.5 * 3.0,
      0.5 * 1.1875 + 0.5 * 1.2,
      true,
    ],
    ['one side without any proxy', 60, { homeXg: 1.2 }, 1.4375, 1.1875, false],
    ['a negative proxy', 60, { homeXg: -1, awayXg: 0.4 }, 1.4375, 1.1875, false],
    ['no elapsed minutes', null, { homeXg: 1.2, awayXg: 0.4 }, 1.4375, 1.1875, false],
  ])('live correction: %s', (_n, elapsed, live, h, a, blended) => {
    const g = expectedGoals(form(1.5, 1.0), form(1.5, 1.0), live, elapsed as number | null);
    expect(g?.home).toBeCloseTo(h, 12);
    expect(g?.away).toBeCloseTo(a, 12);
    expect(g?.blended).toBe(blended);
  });

  it('clamps to 0.2 .. 4 and needs both forms', () => {
    expect(expectedGoals(form(8, 0), form(0, 0))).toEqual({ home: 4, away: 0.2, blended: false });
    expect(expectedGoals(null, form(1, 1))).toBeNull();
  });
});

describe('poissonGrid and overProbability', () => {
  const g = poissonGrid(1.4375, 1.1875);
  const sumFrom = (k: number): number => g.totals.slice(k).reduce((a, b) => a + b, 0);

  it('builds an 11 × 11 grid of independent Poisson cells without rescaling', () => {
    expect(g.matrix).toHaveLength(11);
    expect(g.matrix.every((r) => r.length === 11)).toBe(true);
    expect(g.totals).toHaveLength(21);
    expect(g.matrix[0][0]).toBeCloseTo(Math.exp(-1.4375 - 1.1875), 15);
    expect(g.matrix[2][1]).toBeCloseTo(Math.exp(-1.4375) * (1.4375 ** 2 / 2) * Math.exp(-1.1875) * 1.1875, 15);
    expect(g.pHome + g.pDraw + g.pAway).toBeCloseTo(g.pOver25 + g.pUnder25, 15);
    expect(g.pOver25).toBeCloseTo(sumFrom(3), 15);
    expect(g.pBTTS).toBeCloseTo((1 - Math.exp(-1.4375)) * (1 - Math.exp(-1.1875)), 6);
    // A huge λ leaves most of its mass beyond ten goals: nothing renormalises it.
    const big = poissonGrid(30, 0.5);
    expect(big.pHome + big.pDraw + big.pAway).toBeLessThan(0.01);
  });

  it('treats a λ that is not a finite positive number as 0', () => {
    expect(poissonGrid(NaN, -1).matrix[0][0]).toBe(1);
  });

  it.each([
    [2.5, () => sumFrom(3)],
    [2.25, () => sumFrom(3)],
    [3, () => sumFrom(4)],
    [2.75, () => (sumFrom(3) + sumFrom(4)) / 2],
    [0.5, () => sumFrom(1)],
  ])('line %s', (line, expected) => expect(overProbability(g.totals, line)).toBeCloseTo(expected(), 15));

  it('quarter 2.75 is the mean of the 2.5 and 3.5 values; no totals gives 0', () => {
    expect(overProbability(g.totals, 2.75)).toBeCloseTo(
      (overProbability(g.totals, 2.5) + overProbability(g.totals, 3.5)) / 2,
      15,
    );
    expect(overProbability([], 2.5)).toBe(0);
    expect(overProbability(g.totals, NaN)).toBe(0);
  });
});

describe('fairProbabilities', () => {
  it('removes the margin proportionally: 2.00 / 3.50 / 4.00', () => {
    const set = fairProbabilities([
      { value: 'Home', odd: '2.00' },
      { value: 'Draw', odd: 3.5 },
      { value: 'Away', odd: '4.00' },
      { value: '', odd: '2' },
      { value: 'X', odd: '1.00' },
      { value: 'Y', odd: 'abc' },
    ]);
    expect(set?.items.map((i) => i.value)).toEqual(['Home', 'Draw', 'Away']);
    expect(set?.items.map((i) => i.implied)).toEqual([0.5, 1 / 3.5, 0.25]);
    expect(set?.overround).toBeCloseTo(0.0357, 4);
    expect(set?.items.map((i) => Number(i.fair.toFixed(4)))).toEqual([0.4828, 0.2759, 0.2414]);
  });

  it('gives nothing for a non-list or no usable item', () => {
    expect(fairProbabilities('x')).toBeNull();
    expect(fairProbabilities([{ value: 'Home', odd: '1' }])).toBeNull();
  });
});

describe('modelEdges', () => {
  const probs = { ...poissonGrid(1, 1), pHome: 0.55, pDraw: 0.25, pAway: 0.2 };
  const wdw = (fairHome: number) => ({
    overround: 0,
    items: [
      { value: 'Home', odd: 2, implied: 0.5, fair: fairHome },
      { value: 'Draw', odd: 4, implied: 0.25, fair: 0.25 },
      { value: 'Away', odd: 5, implied: 0.2, fair: 0.2 },
      { value: 'Other', odd: 9, implied: 0.1, fair: 0.1 },
    ],
  });

  it.each([
    ['exactly +0.05', 0.5, true],
    ['+0.0499', 0.5001, false],
    ['-0.05', 0.6, true],
  ])('an edge of %s is worth mentioning: %s', (_n, fairHome, valueRef) => {
    const e = modelEdges(probs, wdw(fairHome));
    expect(e.map((x) => x.value)).toEqual(['Home', 'Draw', 'Away']);
    expect(e[0].valueRef).toBe(valueRef);
  });

  it('writes the edge text with sign and the value reference note', () => {
    const [home, draw] = modelEdges(probs, wdw(0.5));
    expect(home.text).toBe('主胜：模型 55.0% vs 市场公平 50.0%，差 +5.0%（价值参考）');
    expect(draw.text).toBe('平局：模型 25.0% vs 市场公平 25.0%，差 +0.0%');
    const [neg] = modelEdges(probs, wdw(0.6));
    expect(neg.text).toBe('主胜：模型 55.0% vs 市场公平 60.0%，差 -5.0%（价值参考）');
  });

  it('reads totals lines from the value', () => {
    const g = poissonGrid(1.4375, 1.1875);
    const set = fairProbabilities([
      { value: 'Over 2.75', odd: '2' },
      { value: 'Under 2.75', odd: '2' },
      { value: 'Over', odd: '2' },
    ]);
    const e = modelEdges(g, set);
    expect(e.map((x) => x.label)).toEqual(['大 2.75', '小 2.75']);
    expect(e[0].model).toBeCloseTo(overProbability(g.totals, 2.75), 15);
    expect(e[1].model).toBeCloseTo(1 - overProbability(g.totals, 2.75), 15);
  });

  it('is empty without probabilities or items', () => {
    expect(modelEdges(null, wdw(0.5))).toEqual([]);
    expect(modelEdges(probs, null)).toEqual([]);
  });
});

describe('bookmakerConsensus', () => {
  const market = (books: [string, string, string][]): MarketRecord[] => [
    {
      market: 'Match Winner',
      bookmakers: books.map(([bookmaker, capturedAt, odds]) => ({ bookmaker, capturedAt, odds })),
    },
  ];

  it.each([
    // Home fair of 2/3.5/4 is 0.4828; of 2.2/3.5/3.5 is 0.4430 (spread 0.0398); of 3/3.5/2.2 is 0.3219
    [
      'converged',
      [
        ['Crown', '1', items(['Home', '2'], ['Draw', '3.5'], ['Away', '4'])],
        ['Bet365', '1', items(['Home', '2.2'], ['Draw', '3.5'], ['Away', '3.5'])],
      ],
      'converged',
      '共识强',
    ],
    [
      'split',
      [
        ['Crown', '1', items(['Home', '2'], ['Draw', '3.5'], ['Away', '4'])],
        ['Bet365', '1', items(['Home', '3'], ['Draw', '3.5'], ['Away', '2.2'])],
      ],
      'split',
      '分歧较大',
    ],
  ])('%s', (_n, books, level, words) => {
    const c = bookmakerConsensus(market(books as [string, string, string][]), 'Match Winner', 'Home');
    expect(c?.books).toBe(2);
    expect(c?.level).toBe(level);
    expect(c?.text).toMatch(new RegExp(`^胜平负：2 家机构公平概率均值 \\d+\\.\\d%，极差 \\d+\\.\\d%（${words}）$`));
  });

  it('uses each bookmaker latest valid entry and a mixed spread', () => {
    const c = bookmakerConsensus(
      market([
        ['Crown', '2025-01-01T10:00', items(['Home', '9'], ['Away', '1.1'])],
        ['Crown', '2025-01-01T11:00', items(['Home', '2'], ['Away', '2'])],
        ['Crown', '2025-01-01T12:00', '{bad'],
        ['Bet365', '2025-01-01T10:00', items(['Home', '1.6'], ['Away', '2.4'])],
      ]),
      'Match Winner',
      'Home',
    );
    // Crown 0.5, Bet365 0.6 → mean 55.0%, spread 10.0%
    expect(c?.mean).toBeCloseTo(0.55, 12);
    expect(c?.spread).toBeCloseTo(0.1, 12);
    expect(c?.level).toBe('mixed');
    expect(c?.text).toBe('胜平负：2 家机构公平概率均值 55.0%，极差 10.0%（略有分歧）');
  });

  it('matches the prefix by word and gives nothing without a price', () => {
    const m: MarketRecord[] = [
      {
        market: 'Goal Line',
        bookmakers: [
          {
            bookmaker: 'Crown',
            capturedAt: '1',
            odds: items(['Overall', '2'], ['Over 2.5', '1.8'], ['Under 2.5', '2.2']),
          },
        ],
      },
    ];
    expect(bookmakerConsensus(m, 'Goal Line', 'Over')?.mean).toBeCloseTo(1 / 1.8 / (1 / 2 + 1 / 1.8 + 1 / 2.2), 12);
    expect(bookmakerConsensus(m, 'Goal Line', 'Under 3')).toBeNull();
    expect(bookmakerConsensus(m, 'Match Winner', 'Home')).toBeNull();
  });
});

describe('latest entry per bookmaker, shared by the odds rows, the consensus and the main-line items', () => {
  // Crown's newest entry is JSON but not a list: it must not hide Crown's last real prices.
  const markets: MarketRecord[] = [
    {
      market: 'Match Winner',
      bookmakers: [
        { bookmaker: 'Crown', capturedAt: '2025-01-01T10:00', odds: items(['Home', '2'], ['Away', '2']) },
        { bookmaker: 'Crown', capturedAt: '2025-01-01T11:00', odds: items(['Home', '1.6'], ['Away', '2.4']) },
        { bookmaker: 'Crown', capturedAt: '2025-01-01T11:00', odds: items(['Home', '9'], ['Away', '1.1']) },
        { bookmaker: 'Crown', capturedAt: '2025-01-01T12:00', odds: '{"value":"Home","odd":"5"}' },
        { bookmaker: 'Crown', capturedAt: '2025-01-01T13:00', odds: '{bad' },
      ],
    },
  ];

  it('all three read the strictly latest list entry, the earlier one on a tie', () => {
    const crownHome = flattenLatestOdds(markets, null).find((r) => r.value === 'Home');
    expect(crownHome).toMatchObject({ odd: '1.6', capturedAt: '2025-01-01T11:00' });
    expect(latestMarketOdds(markets, 'Match Winner')).toEqual([
      { value: 'Home', odd: '1.6' },
      { value: 'Away', odd: '2.4' },
    ]);
    const c = bookmakerConsensus(markets, 'Match Winner', 'Home');
    expect(c?.books).toBe(1);
    expect(c?.mean).toBeCloseTo(0.6, 12);
  });
});

const hp = (
  bookmaker: string,
  market: string,
  capturedAt: string,
  pairs: [string, string][],
  handicapLine: number | null = null,
): SnapshotPoint => ({
  bookmaker,
  market,
  capturedAt,
  handicapLine,
  odds: items(...pairs),
});

describe('movementSummary', () => {
  it.each([
    [
      'majority down with a line move',
      [
        hp(
          'Crown',
          'Asian Handicap',
          '1',
          [
            ['Home -0.5', '1.9'],
            ['Away +0.5', '1.9'],
          ],
          -0.5,
        ),
        hp(
          'Crown',
          'Asian Handicap',
          '2',
          [
            ['Home -0.5', '1.8'],
            ['Away +0.5', '2.0'],
          ],
          -0.75,
        ),
        hp('Bet365', 'Asian Handicap', '1', [['Home -0.5', '1.9']], -0.5),
        hp('Bet365', 'Asian Handicap', '2', [['Home -0.5', '1.85']], -0.5),
      ],
      'down',
      '亚洲让球：2 家公司覆盖，3 项水位有变动，主选项水位多数下调（2 家同向）；盘口线 皇冠 -0.5→-0.75',
    ],
    [
      'split directions',
      [
        hp('Crown', 'Match Winner', '1', [['Home', '2']]),
        hp('Crown', 'Match Winner', '2', [['Home', '2.1']]),
        hp('Bet365', 'Match Winner', '1', [['Home', '2']]),
        hp('Bet365', 'Match Winner', '2', [['Home', '1.9']]),
      ],
      'mixed',
      '胜平负：2 家公司覆盖，2 项水位有变动，方向分歧（上调 1 家 / 下调 1 家）',
    ],
    [
      'a round trip',
      [
        hp('Crown', 'Match Winner', '1', [['Home', '2']]),
        hp('Crown', 'Match Winner', '2', [['Home', '2.1']]),
        hp('Crown', 'Match Winner', '3', [['Home', '2']]),
      ],
      'flat',
      '胜平负：1 家公司覆盖，1 项水位有变动，净变动归零（往返波动）',
    ],
    [
      'no change',
      [hp('Crown', 'Goal Line', '1', [['Over 2.5', '1.9']]), hp('Crown', 'Goal Line', '2', [['Over 2.5', '1.9']])],
      'flat',
      '大小球：1 家公司覆盖，开盘至今水位无变动',
    ],
  ])('%s', (_n, points, direction, text) => {
    const m = movementSummary(points, points[0].market);
    expect(m.direction).toBe(direction);
    expect(m.text).toBe(text);
  });

  it('prefers the Home row, then Over, then a changed row per bookmaker', () => {
    const points = [
      hp('Crown', 'Match Winner', '1', [
        ['Away', '3'],
        ['Home', '2'],
        ['Draw', '3.2'],
      ]),
      hp('Crown', 'Match Winner', '2', [
        ['Away', '2.5'],
        ['Home', '2.2'],
        ['Draw', '3.2'],
      ]),
    ];
    expect(movementSummary(points, 'Match Winner')).toMatchObject({
      upBooks: 1,
      downBooks: 0,
      direction: 'up',
      changed: 2,
      consensus: 1,
    });
  });

  it('reports no history for a market without rows', () => {
    expect(movementSummary([], 'Exotic')).toMatchObject({
      bookmakers: 0,
      direction: 'flat',
      text: 'Exotic：暂无盘口历史',
    });
    expect(movementSummary(null, null).text).toBe('全部盘口：暂无盘口历史');
  });
});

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

describe('pct', () => {
  it.each([
    [0.98765, '98.8%'],
    [-0.05, '-5.0%'],
    [1 - (1 + 2 ** -52), '0.0%'], // 1 − a sum a rounding error above one
    [-0.0004, '0.0%'],
    [-0.0006, '-0.1%'],
  ])('%s → %s', (v, text) => {
    expect(pct(v)).toBe(text);
  });
});

describe('pickTopDirection and movementNote', () => {
  const edge = (value: string, label: string, model: number, fair: number): Edge => ({
    value,
    label,
    model,
    fair,
    edge: model - fair,
    valueRef: Math.abs(model - fair) >= 0.05 - 1e-9,
    text: '',
  });
  const base = (edges: Edge[], extra: Partial<QuantModel> = {}): QuantModel => ({
    lambdas: { home: 1.4375, away: 1.1875, blended: false },
    probabilities: null,
    edges,
    movement: [],
    caveats: [],
    ouLine: 2.5,
    homePlayed: 10,
    awayPlayed: 4,
    consensus: [],
    inPlay: null,
    ...extra,
  });

  it('picks the largest positive value edge with every reason in order', () => {
    const p = pickTopDirection(
      base([edge('Home', '主胜', 0.5, 0.44), edge('Over 2.5', '大 2.5', 0.6, 0.52), edge('Away', '客胜', 0.2, 0.3)]),
    );
    expect(p).toMatchObject({
      kind: 'value',
      market: 'TOTAL_GOALS',
      selection: 'OVER',
      handicapLine: 2.5,
      value: 'Over 2.5',
    });
    expect(p?.reasons).toEqual([
      '价值首选：大 2.5 为模型与市场分歧最大的价值方向。',
      '大 2.5：模型 60.0% vs 市场公平 52.0%，差 +8.0 个百分点。',
      '预期进球 λ：主 1.44 / 客 1.19。',
      '近况样本：主 10 场 / 客 4 场。',
      '样本不足 6 场，预测可靠性下降，请谨慎参考。',
      '该玩法暂无盘口历史，无法对比开盘→即时变动。',
      '启发式估算，仅供分析参考。',
    ]);
  });

  it('falls back to the highest model probability, the earlier on a tie', () => {
    const p = pickTopDirection(
      base([edge('Home', '主胜', 0.45, 0.48), edge('Draw', '平局', 0.45, 0.3 + 0.45 - 0.02)], {
        lambdas: null,
        homePlayed: null,
        awayPlayed: null,
      }),
    );
    expect(p).toMatchObject({ kind: 'probability', selection: 'HOME', market: 'WIN_DRAW_WIN', handicapLine: null });
    expect(p?.reasons[0]).toBe('模型概率首选（无显著价值差）：主胜 为模型概率最高方向。');
    expect(p?.reasons[1]).toBe('主胜：模型 45.0% vs 市场公平 48.0%，差 -3.0 个百分点。');
    expect(p?.reasons).toHaveLength(4);
    expect(pickTopDirection(base([]))).toBeNull();
  });

  const moving = (market: string, direction: 'up' | 'down' | 'mixed') => ({
    market,
    bookmakers: 2,
    changed: 2,
    upBooks: 0,
    downBooks: 0,
    consensus: 0,
    direction,
    lineMoves: [],
    text: 'X',
  });

  it.each([
    ['WIN_DRAW_WIN', 'Home', 'Match Winner', 'down', '盘口变动：X，变动与首选方向同向。'],
    ['WIN_DRAW_WIN', 'Home', 'Match Winner', 'up', '盘口变动：X，变动与首选方向反向。'],
    ['WIN_DRAW_WIN', 'Away', 'Match Winner', 'up', '盘口变动：X，变动与首选方向同向。'],
    ['WIN_DRAW_WIN', 'Draw', 'Match Winner', 'down', '盘口变动：X。'],
    ['TOTAL_GOALS', 'Under 2.5', 'Over/Under', 'down', '盘口变动：X，变动与首选方向反向。'],
    ['TOTAL_GOALS', 'Over 2.5', 'Goal Line', 'mixed', '盘口变动：X。'],
    ['TOTAL_GOALS', 'Over 2.5', 'Match Winner', 'down', '该玩法暂无盘口历史，无法对比开盘→即时变动。'],
  ] as const)('%s %s with %s moving %s', (market, value, mm, dir, text) => {
    expect(movementNote([moving(mm, dir)], market, value)).toBe(text);
  });
});
