import { describe, expect, it } from 'vitest';
import {
  bookmakerConsensus,
  fairProbabilities,
  handicapProbability,
  modelEdges,
  overProbability,
  pct,
  poissonGrid,
  signedPct,
} from '.';
import { flattenLatestOdds } from '../odds';
import { latestMarketOdds, type MarketRecord } from '../records';
import { items } from './testing';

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

  it('reads the Asian handicap from the same grid on the line of each side', () => {
    const g = poissonGrid(1.4375, 1.1875);
    const set = fairProbabilities([
      { value: 'Home -0.25', odd: '1.95' },
      { value: 'Away +0.25', odd: '1.95' },
    ]);
    const e = modelEdges(g, set);
    expect(e.map((x) => [x.value, x.label])).toEqual([
      ['Home -0.25', '主 -0.25'],
      ['Away +0.25', '客 -0.25'],
    ]);
    expect(e[0].model).toBeCloseTo(handicapProbability(g, 'Home', -0.25), 15);
    expect(e[1].model).toBeCloseTo(handicapProbability(g, 'Away', 0.25), 15);
    expect(e[0].fair).toBe(0.5);
    expect(e[0].text).toBe(
      `主 -0.25：模型 ${pct(e[0].model)} vs 市场公平 50.0%，差 ${signedPct(e[0].edge)}${e[0].valueRef ? '（价值参考）' : ''}`,
    );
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
