import { describe, expect, it } from 'vitest';
import {
  applyOddsUpdate,
  firstNumber,
  handicapSummary,
  isOddsStale,
  latestCaptureMs,
  latestMarketOdds,
  mainOddsSummary,
  outcomeLabel,
  overUnderSummary,
  parseOutcomeItems,
  signedLine,
} from './mainOdds';
import type { BookmakerRecord, MainOddsSummary, MarketRecord, OddsUpdate, OutcomeItem } from './types';

const items = (...pairs: [string, string][]): OutcomeItem[] => pairs.map(([value, odd]) => ({ value, odd }));
const bk = (
  bookmaker: string,
  capturedAt: string,
  its: OutcomeItem[] | string,
  handicapLine: number | null = null,
): BookmakerRecord => ({
  bookmaker,
  capturedAt,
  odds: typeof its === 'string' ? its : JSON.stringify(its),
  handicapLine,
});

describe('labels and lines', () => {
  it.each<[string, boolean, string]>([
    ['Home -0.5', false, '主 -0.5'],
    ['Away +0.25', true, '客 -0.25'],
    ['Away +0.25', false, '客 +0.25'],
    ['Away -1', true, '客 +1'],
    ['Away 0.5', true, '客 0.5'],
    ['Home -0.5', true, '主 -0.5'],
    ['Draw', true, '平'],
    ['Over 2.5', false, '大 2.5'],
    ['Under 2.5', true, '小 2.5'],
    ['1st Goal', false, '1st Goal'],
  ])('outcomeLabel(%s, %s)', (value, flip, label) => {
    expect(outcomeLabel(value, flip)).toBe(label);
  });

  it.each<[string, number | null]>([
    ['Home -0.75', -0.75],
    ['Away +0.25', 0.25],
    ['Over 2.5, 3', 2.5],
    ['Home', null],
    ['', null],
  ])('firstNumber(%j)', (text, n) => {
    expect(firstNumber(text)).toBe(n);
  });

  it.each<[number, string]>([
    [0, '0'],
    [-0, '0'],
    [0.25, '+0.25'],
    [-1, '-1'],
    [-0.75, '-0.75'],
    [2.5, '+2.5'],
  ])('signedLine(%d)', (n, text) => {
    expect(signedLine(n)).toBe(text);
  });

  it('summarises a handicap from the first Home and Away items', () => {
    expect(handicapSummary(items(['Home -0.5', '1.90'], ['Away +0.5', '1.95'], ['Home -0.75', '2.10']))).toEqual({
      homeOdd: '1.90',
      awayOdd: '1.95',
      line: -0.5,
      homeLets: true,
      label: '-0.5',
    });
    expect(handicapSummary(items(['Home +0.25', '1.8'], ['Away -0.25', '2']))).toMatchObject({
      line: 0.25,
      homeLets: false,
      label: '+0.25',
    });
  });

  it.each<[string, OutcomeItem[]]>([
    ['away missing', items(['Home -0.5', '1.9'])],
    ['line missing', items(['Home', '1.9'], ['Away', '1.9'])],
  ])('no handicap when %s', (_name, its) => {
    expect(handicapSummary(its)).toBeNull();
  });

  it('summarises over/under from the Over line', () => {
    expect(overUnderSummary(items(['Under 2.5', '1.8'], ['Over 2.5', '2.0']))).toEqual({
      overOdd: '2.0',
      underOdd: '1.8',
      line: 2.5,
      label: '2.5',
    });
    expect(overUnderSummary(items(['Over', '2.0'], ['Under 2.5', '1.8']))).toBeNull();
    expect(overUnderSummary(items(['Over 2.5', '2.0']))).toBeNull();
  });
});

describe('latestMarketOdds and the main-odds summary', () => {
  const ah = (b: BookmakerRecord[]): MarketRecord => ({ market: 'Asian Handicap', bookmakers: b });

  it.each<[string, BookmakerRecord[], string | null]>([
    [
      'prefers Crown over Pinnacle',
      [
        bk('Pinnacle', '2025-01-01T10:00:00', items(['Home -1', 'P'])),
        bk('Crown', '2025-01-01T09:00:00', items(['Home -1', 'C'])),
      ],
      'C',
    ],
    [
      'latest snapshot of a bookmaker, ties keep the first',
      [
        bk('Crown', '2025-01-01T09:00:00', items(['Home -1', 'early'])),
        bk('Crown', '2025-01-01T10:00:00', items(['Home -1', 'late'])),
        bk('Crown', '2025-01-01T10:00:00', items(['Home -1', 'tie'])),
      ],
      'late',
    ],
    [
      'first listed when none preferred',
      [bk('William Hill', 'b', items(['Home -1', 'W'])), bk('Ladbrokes', 'c', items(['Home -1', 'L']))],
      'W',
    ],
    [
      'unusable records do not count as first',
      [
        bk('William Hill', 'a', 'not json'),
        bk('Ladbrokes', 'a', '{"x":1}'),
        bk('Unibet', 'a', items(['Home -1', 'U'])),
        bk('William Hill', 'b', items(['Home -1', 'W'])),
      ],
      'U',
    ],
    ['nothing usable', [bk('Crown', 'a', 'nope')], null],
  ])('%s', (_name, records, odd) => {
    const got = latestMarketOdds([{ market: 'Match Winner', bookmakers: [] }, ah(records)], 'Asian Handicap');
    expect(got === null ? null : got[0].odd).toBe(odd);
  });

  it('gives none for a missing market', () => {
    expect(latestMarketOdds([ah([])], 'Goal Line')).toBeNull();
    expect(latestMarketOdds(null, 'Goal Line')).toBeNull();
  });

  it('builds ah, ou (Goal Line first) and the latest capture time', () => {
    const markets: MarketRecord[] = [
      ah([bk('Bet365', '2025-01-01T10:00:00', items(['Home -0.25', '1.9'], ['Away +0.25', '1.9']))]),
      {
        market: 'Over/Under',
        bookmakers: [bk('Bet365', '2025-01-01T11:00:00', items(['Over 3', '1.8'], ['Under 3', '2.0']))],
      },
      {
        market: 'Goal Line',
        bookmakers: [bk('Bet365', '2025-01-01T10:30:00', items(['Over 2.75', '1.85'], ['Under 2.75', '1.95']))],
      },
      { market: 'Match Winner', bookmakers: [bk('Bet365', 'bad time', items(['Home', '2']))] },
    ];
    expect(mainOddsSummary(markets)).toEqual({
      ah: { homeOdd: '1.9', awayOdd: '1.9', line: -0.25, homeLets: true, label: '-0.25' },
      ou: { overOdd: '1.85', underOdd: '1.95', line: 2.75, label: '2.75' },
      at: Date.UTC(2025, 0, 1, 11),
    });
  });

  it('a Goal Line snapshot without Over gives no ou even when Over/Under exists', () => {
    const markets: MarketRecord[] = [
      { market: 'Goal Line', bookmakers: [bk('Bet365', 'a', items(['Under 2.5', '1.9']))] },
      { market: 'Over/Under', bookmakers: [bk('Bet365', 'a', items(['Over 3', '1.8'], ['Under 3', '2.0']))] },
    ];
    expect(mainOddsSummary(markets).ou).toBeNull();
    expect(mainOddsSummary(markets.slice(1)).ou).toMatchObject({ line: 3 });
  });

  it('latestCaptureMs is none without readable times', () => {
    expect(latestCaptureMs([ah([bk('Crown', '', [])])])).toBeNull();
    expect(mainOddsSummary([])).toEqual({ ah: null, ou: null, at: null });
  });
});

describe('odds updates into the summary', () => {
  const upd = (market: string, odds: unknown, more: Partial<OddsUpdate> = {}): OddsUpdate => ({
    matchId: '9',
    market,
    bookmaker: 'Whoever',
    handicapLine: null,
    odds: JSON.stringify(odds),
    capturedAt: '2025-01-01T10:00:00',
    ...more,
  });
  const prev: MainOddsSummary = {
    ah: { homeOdd: '1', awayOdd: '1', line: 0, homeLets: false, label: '0' },
    ou: { overOdd: '1', underOdd: '1', line: 2, label: '2' },
    at: 5,
  };

  it('keeps only well-formed outcome items', () => {
    expect(parseOutcomeItems('[{"value":"Home","odd":"1.9"},{"value":"Away","odd":1.9},null,{"odd":"2"}]')).toEqual(
      items(['Home', '1.9']),
    );
    expect(parseOutcomeItems('{"value":"Home"}')).toEqual([]);
    expect(parseOutcomeItems('oops')).toEqual([]);
  });

  it('takes the handicap line from the update when the items carry none', () => {
    const u = upd('Asian Handicap', items(['Home', '1.8'], ['Away', '2.0']), { handicapLine: -0.25 });
    expect(applyOddsUpdate(prev, u)).toEqual({
      ...prev,
      ah: { homeOdd: '1.8', awayOdd: '2.0', line: -0.25, homeLets: true, label: '-0.25' },
      at: Date.UTC(2025, 0, 1, 10),
    });
    expect(applyOddsUpdate(prev, { ...u, handicapLine: null })).toBe(prev);
  });

  it.each<[string, OddsUpdate, Partial<MainOddsSummary>]>([
    [
      'over/under from items',
      upd('Over/Under', items(['Over 3.5', '2.1'], ['Under 3.5', '1.7'])),
      { ou: { overOdd: '2.1', underOdd: '1.7', line: 3.5, label: '3.5' } },
    ],
    [
      'goal line with the update line',
      upd('Goal Line', items(['Over', '2.1'], ['Under', '1.7']), { handicapLine: 2.25 }),
      { ou: { overOdd: '2.1', underOdd: '1.7', line: 2.25, label: '2.25' } },
    ],
    [
      'items line beats the update line',
      upd('Asian Handicap', items(['Home +0.5', '1.8'], ['Away -0.5', '2.0']), { handicapLine: -1 }),
      { ah: { homeOdd: '1.8', awayOdd: '2.0', line: 0.5, homeLets: false, label: '+0.5' } },
    ],
  ])('%s', (_name, u, change) => {
    expect(applyOddsUpdate(prev, u)).toEqual({ ...prev, ...change, at: Date.UTC(2025, 0, 1, 10) });
  });

  it('keeps the previous time when the update has none and starts from empty', () => {
    const u = upd('Over/Under', items(['Over 2.5', '2'], ['Under 2.5', '1.8']), { capturedAt: null });
    expect(applyOddsUpdate(prev, u).at).toBe(5);
    expect(applyOddsUpdate(null, u)).toEqual({
      ah: null,
      ou: { overOdd: '2', underOdd: '1.8', line: 2.5, label: '2.5' },
      at: null,
    });
    expect(applyOddsUpdate(null, upd('Match Winner', items(['Home', '2'])))).toEqual({ ah: null, ou: null });
    expect(applyOddsUpdate(prev, upd('Match Winner', items(['Home', '2'])))).toBe(prev);
  });
});

describe('staleness and feed health', () => {
  const now = 1_000_000_000;
  it.each<[number | null, boolean, number | undefined, boolean]>([
    [now - 601_000, true, undefined, true],
    [now - 601_000, false, undefined, false],
    [now - 600_000, true, undefined, false],
    [null, true, undefined, false],
    [now - 61_000, true, 60_000, true],
  ])('isOddsStale(%j, in play %s, threshold %j) = %s', (at, inPlay, threshold, stale) => {
    expect(isOddsStale(at, now, inPlay, threshold)).toBe(stale);
  });
});
