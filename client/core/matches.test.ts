import { afterEach, describe, expect, it } from 'vitest';
import {
  applyOddsUpdate,
  captureTimeMs,
  classifyFeedMessage,
  firstHalfCorners,
  halfTimeCorners,
  firstHalfStatsOf,
  firstNumber,
  formatMonthDayTime,
  fulltimeText,
  halftimePair,
  handicapSummary,
  isFeedDown,
  isLive,
  isOddsStale,
  isStatsEmpty,
  latestCaptureMs,
  latestMarketOdds,
  lotteryTags,
  mainOddsSummary,
  mergeLiveUpdate,
  outcomeLabel,
  overUnderSummary,
  parseLiveUpdate,
  parseOddsUpdate,
  parseOutcomeItems,
  parseServerTime,
  parseServerTimeTrimmed,
  scoreText,
  signedLine,
} from './matches';
import type {
  BookmakerRecord,
  MainOddsSummary,
  MarketRecord,
  MatchEvent,
  MatchRecord,
  OddsUpdate,
  OutcomeItem,
} from './types';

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

describe('times', () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  it.each([
    ['2025-03-01T12:00:00', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00Z', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00z', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00+08:00', '2025-03-01T04:00:00.000Z'],
    ['2025-03-01T12:00:00-0130', '2025-03-01T13:30:00.000Z'],
    ['2025-03-01T12:00:00.250', '2025-03-01T12:00:00.250Z'],
  ])('parseServerTime(%s)', (text, iso) => {
    expect(parseServerTime(text).toISOString()).toBe(iso);
  });

  it.each([
    ['2025-03-01T12:00:00.123456', '2025-03-01T12:00:00.123Z'],
    ['2025-03-01T12:00:00.123456+02:00', '2025-03-01T10:00:00.123Z'],
    ['2025-03-01T12:00:00.5', '2025-03-01T12:00:00.500Z'],
  ])('parseServerTimeTrimmed(%s)', (text, iso) => {
    expect(parseServerTimeTrimmed(text).toISOString()).toBe(iso);
  });

  it.each<[string | null | undefined, number | null]>([
    [null, null],
    [undefined, null],
    ['', null],
    ['not a time', null],
    ['2025-03-01T00:00:00', Date.UTC(2025, 2, 1)],
  ])('captureTimeMs(%j)', (text, ms) => {
    expect(captureTimeMs(text)).toBe(ms);
  });

  it.each([
    ['Asia/Shanghai', '2025-01-05T10:30:00', '01/05 18:30'],
    ['Asia/Shanghai', '2025-12-31T16:05:00Z', '01/01 00:05'],
    ['UTC', '2025-07-09T03:04:00', '07/09 03:04'],
    ['UTC', 'garbage', ''],
  ])('formatMonthDayTime in %s of %s', (tz, text, shown) => {
    process.env.TZ = tz;
    expect(formatMonthDayTime(text)).toBe(shown);
  });
});

describe('scores', () => {
  it.each<[string, string | null, string, string, [number, number] | null]>([
    ['missing', null, '', '', null],
    ['not JSON', '2-1', '', '', null],
    ['flat pair', '{"home":2,"away":1}', '2 : 1', '2 : 1', null],
    ['full and half', '{"fulltime":{"home":3,"away":0},"halftime":{"home":1,"away":0}}', '3 : 0', '3 : 0', [1, 0]],
    [
      'fulltime with a null side falls back to the top level',
      '{"fulltime":{"home":1,"away":null},"home":2,"away":1}',
      '2 : 1',
      '2 : 1',
      null,
    ],
    ['halftime only', '{"halftime":{"home":1,"away":0}}', '', '1 : 0', [1, 0]],
    ['halftime with null', '{"fulltime":{"home":null,"away":null},"halftime":{"home":0,"away":null}}', '', '', null],
    ['zeros count', '{"fulltime":{"home":0,"away":0}}', '0 : 0', '0 : 0', null],
  ])('%s', (_name, score, full, any, half) => {
    expect(fulltimeText(score)).toBe(full);
    expect(scoreText(score)).toBe(any);
    expect(halftimePair(score)).toEqual(half);
  });

  it.each([
    ['IN_PLAY', true],
    ['PAUSED', true],
    ['NS', false],
    ['FINISHED', false],
    ['UNKNOWN', false],
  ])('isLive(%s)', (status, live) => {
    expect(isLive(status)).toBe(live);
  });
});

describe('first-half facts', () => {
  it('reads the four statistics per side, none where missing', () => {
    const stats = firstHalfStatsOf('{"possession":{"home":55,"away":45},"attacks":{"home":12},"other":{"home":1}}');
    expect(stats).toEqual({
      home: { possession: 55, shots_on_target: null, attacks: 12, dangerous_attacks: null },
      away: { possession: 45, shots_on_target: null, attacks: null, dangerous_attacks: null },
    });
    expect(isStatsEmpty(stats)).toBe(false);
  });

  it.each<[string | null, boolean]>([
    [null, true],
    ['{bad', true],
    ['{}', true],
    ['{"possession":{"home":0,"away":0},"attacks":{"home":0}}', true],
    ['{"dangerous_attacks":{"away":1}}', false],
  ])('isStatsEmpty of %j is %s', (text, empty) => {
    if (text === null || text === '{bad') expect(firstHalfStatsOf(text)).toBeNull();
    expect(isStatsEmpty(firstHalfStatsOf(text))).toBe(empty);
  });

  it.each([
    ['no list', null, null],
    ['empty list', [], null],
    ['no corners', [{ type: 'GOAL', minute: 10, side: 'home' }], [0, 0]],
    [
      'counts corners up to 45 in any case, by side',
      [
        { type: 'CORNER', minute: 3, side: 'home' },
        { type: 'corner_kick', minute: 45, side: 'away' },
        { type: 'Corner', minute: 46, side: 'home' },
        { type: 'CORNER', side: 'home' },
        { minute: 10, side: 'home' },
        { type: 'CORNER', minute: 20, side: 'away' },
      ],
      [1, 2],
    ],
  ])('firstHalfCorners: %s', (_name, events, expected) => {
    expect(firstHalfCorners(events)).toEqual(expected);
  });
});

describe('halfTimeCorners', () => {
  const corner = (minute: number, side: string) => ({ type: 'CORNER', minute, side });
  it.each<[string, string | null, MatchEvent[], [number, number] | null]>([
    ['the record wins', JSON.stringify({ corners: { home: 3, away: 1 } }), [corner(10, 'home')], [3, 1]],
    ['a record of zeros is a fact', JSON.stringify({ corners: { home: 0, away: 0 } }), [corner(10, 'home')], [0, 0]],
    [
      'no corners in the record: the events',
      JSON.stringify({ possession: { home: 50, away: 50 } }),
      [corner(10, 'home')],
      [1, 0],
    ],
    ['a partial record: the events', JSON.stringify({ corners: { home: 2 } }), [corner(40, 'away')], [0, 1]],
    ['no record and no events', null, [], null],
    ['unreadable record', '{', [corner(50, 'home')], [0, 0]],
  ])('%s', (_name, firstHalf, events, expected) => {
    expect(halfTimeCorners(firstHalf, events)).toEqual(expected);
  });
});

describe('lotteryTags', () => {
  it.each<[string, Partial<MatchRecord>, string[]]>([
    ['both, jingcai first', { beidanNumber: 7, jingcaiNumber: '周三001' }, ['jc:竞彩:周三001', 'bd:北单:7']],
    ['none set', { jingcaiNumber: null, beidanNumber: '' }, []],
    ['zero is unset', { jingcaiNumber: 0, beidanNumber: 12 }, ['bd:北单:12']],
  ])('%s', (_name, match, tags) => {
    expect(lotteryTags(match).map((t) => `${t.k}:${t.t}:${t.n}`)).toEqual(tags);
  });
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

describe('feed messages', () => {
  it.each<[string, Record<string, unknown>, { status: string; statusShort: string | null } | null]>([
    ['IN_PLAY with 2H', { status: 'IN_PLAY', statusShort: '2H' }, { status: 'IN_PLAY', statusShort: '2H' }],
    ['IN_PLAY alone', { status: 'IN_PLAY' }, { status: 'IN_PLAY', statusShort: null }],
    ['HT', { status: 'HT' }, { status: 'PAUSED', statusShort: 'HT' }],
    ['FT', { status: 'FT' }, { status: 'FINISHED', statusShort: 'FT' }],
    ['NS', { status: 'NS' }, { status: 'NS', statusShort: 'NS' }],
    ['1H', { status: '1H' }, { status: 'IN_PLAY', statusShort: '1H' }],
    ['2H', { status: '2H' }, { status: 'IN_PLAY', statusShort: '2H' }],
    ['1H with HT', { status: '1H', statusShort: 'HT' }, { status: 'PAUSED', statusShort: 'HT' }],
    ['only statusShort HT', { statusShort: 'HT' }, { status: 'PAUSED', statusShort: 'HT' }],
    ['FINISHED with odd code', { status: 'FINISHED', statusShort: 'AET' }, { status: 'FINISHED', statusShort: 'AET' }],
    ['neither', {}, null],
  ])('status pair: %s', (_name, fields, expected) => {
    const u = parseLiveUpdate({ matchId: '9', score: null, ...fields });
    expect(u === null ? null : { status: u.status, statusShort: u.statusShort }).toEqual(expected);
  });

  it('reads score, elapsed and capture time', () => {
    expect(
      parseLiveUpdate({ matchId: '9', status: 'HT', score: { home: 1, away: 0 }, elapsed: 45, capturedAt: 't' }),
    ).toEqual({
      matchId: '9',
      score: '{"home":1,"away":0}',
      status: 'PAUSED',
      statusShort: 'HT',
      elapsed: 45,
      capturedAt: 't',
    });
    expect(parseLiveUpdate({ matchId: '9', status: 'IN_PLAY', score: 3, elapsed: NaN, capturedAt: 5 })).toMatchObject({
      score: null,
      elapsed: null,
      capturedAt: null,
    });
    expect(parseLiveUpdate({ matchId: '9', status: 'IN_PLAY', score: '{"home":1}' })?.score).toBe('{"home":1}');
    expect(parseLiveUpdate({ matchId: 9, status: 'IN_PLAY', score: null })).toBeNull();
  });

  it('reads odds updates', () => {
    expect(
      parseOddsUpdate({
        matchId: '9',
        market: 'Asian Handicap',
        odds: [{ value: 'Home', odd: '1.9' }],
        handicapLine: -0.25,
        bookmaker: 'Crown',
        capturedAt: 't',
      }),
    ).toEqual({
      matchId: '9',
      market: 'Asian Handicap',
      bookmaker: 'Crown',
      handicapLine: -0.25,
      odds: '[{"value":"Home","odd":"1.9"}]',
      capturedAt: 't',
    });
    expect(parseOddsUpdate({ matchId: '9', market: 'X', odds: '[]', handicapLine: '1', bookmaker: 3 })).toMatchObject({
      handicapLine: null,
      bookmaker: null,
      capturedAt: null,
    });
  });

  const liveMessage = { matchId: '1', status: 'IN_PLAY', score: null };
  const oddsMessage = { matchId: '1', market: 'Match Winner', odds: '[]' };
  it.each<[string, string, unknown, string]>([
    ['null', 'live', null, 'unknown'],
    ['null', 'odds', null, 'unknown'],
    ['a number', 'live', 5, 'unknown'],
    ['a list', 'odds', [{ matchId: '1', market: 'X', odds: '[]' }], 'unknown'],
    ['live without score key', 'live', { matchId: '1', status: 'IN_PLAY' }, 'unknown'],
    ['live with null score', 'live', liveMessage, 'live'],
    ['only statusShort', 'live', { matchId: '1', statusShort: 'HT', score: null }, 'unknown'],
    ['odds as number', 'odds', { matchId: '1', market: 'Asian Handicap', odds: 1.9 }, 'unknown'],
    ['odds for Match Winner', 'odds', oddsMessage, 'odds'],
    [
      'an unreadable odds message that looks live',
      'odds',
      { matchId: '1', market: 'Goal Line', odds: 2, status: 'IN_PLAY', score: null },
      'unknown',
    ],
    // The channel decides, not the message's shape.
    ['a live message on the odds channel', 'odds', liveMessage, 'unknown'],
    ['an odds message on the live channel', 'live', oddsMessage, 'unknown'],
    ['a live message on another channel', 'bench', liveMessage, 'unknown'],
  ])('classify %s on %s', (_name, channel, message, kind) => {
    expect(classifyFeedMessage(channel, message).kind).toBe(kind);
  });

  it('merges a live update into a copy of the record', () => {
    const match = {
      id: '9',
      status: 'IN_PLAY',
      statusShort: '1H',
      elapsed: 40,
      score: '{"home":0,"away":0}',
      kickoffTime: 'k',
      leagueName: 'L',
      homeTeamName: 'H',
      awayTeamName: 'A',
    } as MatchRecord;
    const c1 = classifyFeedMessage('live', { matchId: '9', status: 'HT', score: { home: 1, away: 0 } });
    const c2 = classifyFeedMessage('live', { matchId: '9', status: 'IN_PLAY', score: null });
    if (c1.kind !== 'live' || c2.kind !== 'live') throw new Error('expected live updates');
    const m1 = mergeLiveUpdate(match, c1.data);
    expect(m1).toEqual({ ...match, status: 'PAUSED', statusShort: 'HT', score: '{"home":1,"away":0}', elapsed: 40 });
    expect(match.status).toBe('IN_PLAY');
    const m2 = mergeLiveUpdate(m1, c2.data);
    expect(m2).toMatchObject({ status: 'IN_PLAY', statusShort: null, score: '{"home":1,"away":0}', elapsed: 40 });
    expect(mergeLiveUpdate({ ...match, elapsed: undefined }, c2.data).elapsed).toBeNull();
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

  it.each([
    [0, 3, true],
    [1, 3, false],
    [0, 0, false],
  ])('isFeedDown(%d, %d) = %s', (connected, wanted, down) => {
    expect(isFeedDown(connected, wanted)).toBe(down);
  });
});
