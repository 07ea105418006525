import { describe, expect, it } from 'vitest';
import {
  bookmakerLabel,
  computeFlashes,
  flattenLatestOdds,
  groupByMarket,
  marketLabel,
  selectionLabel,
  type OddsRow,
} from './odds';
import type { MarketRecord } from './records';

const items = (...pairs: [string, string][]): string => JSON.stringify(pairs.map(([value, odd]) => ({ value, odd })));

const match = { id: '1', status: 'IN_PLAY', kickoffTime: '2025-03-01T12:00:00' };

describe('flattenLatestOdds', () => {
  it('keeps the strictly later record per bookmaker, first in reply order on equal times', () => {
    const markets: MarketRecord[] = [
      {
        market: 'Match Winner',
        bookmakers: [
          { bookmaker: 'Crown', odds: items(['Home', '2.00']), capturedAt: '2025-03-01T11:00:00' },
          { bookmaker: 'Bet365', odds: items(['Home', '2.10']), capturedAt: '2025-03-01T11:30:00' },
          { bookmaker: 'Crown', odds: items(['Home', '2.05']), capturedAt: '2025-03-01T11:10:00' },
          { bookmaker: 'Bet365', odds: items(['Home', '9.99']), capturedAt: '2025-03-01T11:30:00' },
          { bookmaker: 'Crown', odds: 'not json', capturedAt: '2025-03-01T11:50:00' },
          { bookmaker: 'Crown', odds: '{"value":"Home"}', capturedAt: '2025-03-01T11:55:00' },
        ],
      },
    ];
    const rows = flattenLatestOdds(markets, null);
    // Crown was kept first, so it stays first even though its record was replaced.
    expect(rows.map((r) => [r.bookmaker, r.odd, r.phase])).toEqual([
      ['Crown', '2.05', 'pre'],
      ['Bet365', '2.10', 'pre'],
    ]);
  });

  it.each([
    ['captured after kick-off', '2025-03-01T12:05:00', 'live'],
    ['captured exactly at kick-off with six fractional digits', '2025-03-01T12:00:00.000000', 'live'],
    ['captured before kick-off', '2025-03-01T11:59:59.999999', 'pre'],
    ['captured with a zone, before kick-off in UTC', '2025-03-01T19:30:00+08:00', 'pre'],
    ['captured with a zone, after kick-off in UTC', '2025-03-01T20:30:00+08:00', 'live'],
  ])('phase of a record %s', (_name, capturedAt, phase) => {
    const rows = flattenLatestOdds(
      [{ market: 'Match Winner', bookmakers: [{ bookmaker: 'Crown', odds: items(['Home', '2']), capturedAt }] }],
      match,
    );
    expect(rows[0].phase).toBe(phase);
  });

  it('one bookmaker can be live in one market and pre-match in another', () => {
    const markets: MarketRecord[] = [
      {
        market: 'Match Winner',
        bookmakers: [
          { bookmaker: 'Crown', odds: items(['Home', '2'], ['Away', '3']), capturedAt: '2025-03-01T12:10:00' },
        ],
      },
      {
        market: 'Goal Line',
        bookmakers: [{ bookmaker: 'Crown', odds: items(['Over 2.5', '1.9']), capturedAt: '2025-03-01T10:00:00' }],
      },
    ];
    const rows = flattenLatestOdds(markets, match);
    expect(rows.map((r) => `${r.market}/${r.value}/${r.phase}`)).toEqual([
      'Match Winner/Home/live',
      'Match Winner/Away/live',
      'Goal Line/Over 2.5/pre',
    ]);
    expect(groupByMarket(rows.filter((r) => r.phase === 'live')).map((b) => b.label)).toEqual(['胜平负']);
  });
});

describe('computeFlashes', () => {
  const row = (value: string, odd: string): OddsRow => ({
    market: 'Match Winner',
    bookmaker: 'Crown',
    value,
    odd,
    capturedAt: '',
    phase: 'live',
  });

  it('flashes a move once and never a new selection', () => {
    const baseline = new Map<string, string>();
    expect(computeFlashes([row('Home', '1.90')], baseline).size).toBe(0);
    const second = computeFlashes([row('Home', '1.95'), row('Draw', '3.00')], baseline);
    expect([...second]).toEqual([['Match Winner|Crown|Home', 'up']]);
    expect(computeFlashes([row('Home', '1.95'), row('Draw', '3.00')], baseline).size).toBe(0);
    expect([...computeFlashes([row('Home', '1.80'), row('Draw', '3.00')], baseline)]).toEqual([
      ['Match Winner|Crown|Home', 'down'],
    ]);
  });

  it('counts a text-only change as down and forgets rows that disappear', () => {
    const baseline = new Map([['Match Winner|Crown|Home', '1.9']]);
    expect([...computeFlashes([row('Home', '1.90')], baseline)]).toEqual([['Match Winner|Crown|Home', 'down']]);
    computeFlashes([row('Draw', '3.1')], baseline);
    expect([...baseline.keys()]).toEqual(['Match Winner|Crown|Draw']);
    // Home comes back: it is new again and does not flash.
    expect(computeFlashes([row('Home', '5.00')], baseline).size).toBe(0);
  });
});

describe('labels', () => {
  it.each([
    ['Asian Handicap', 'Away -0.25', '客 +0.25'],
    ['Asian Handicap', 'Away +0.5', '客 -0.5'],
    ['Asian Handicap', 'Home -0.5', '主 -0.5'],
    ['Asian Handicap Half', 'Away +1', '客 -1'],
    ['Over/Under', 'Over 2.5', '大 2.5'],
    ['Goal Line', 'Under 2.75', '小 2.75'],
    ['Corner Line', 'Away +1.5', '客 +1.5'],
    ['Match Winner', 'Draw', '平'],
  ])('%s selection %s shows as %s', (market, value, label) => {
    expect(selectionLabel(market, value)).toBe(label);
  });

  it.each([
    ['Goal Line', '大小球'],
    ['BTTS', '双方进球'],
    ['Corner Asian Handicap', '角球让球'],
    ['Exotic Market', 'Exotic Market'],
    ['toString', 'toString'],
  ])('market %s shows as %s', (market, label) => expect(marketLabel(market)).toBe(label));

  it.each([
    ['Bet365', '365'],
    ['HKJC', '香港马会'],
    ['China Sports Lottery', '中国体彩'],
    ['William Hill', '威廉希尔'],
    ['Unknown Books', 'Unknown Books'],
  ])('bookmaker %s shows as %s', (bookmaker, label) => expect(bookmakerLabel(bookmaker)).toBe(label));
});
