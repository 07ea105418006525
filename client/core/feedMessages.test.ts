import { describe, expect, it } from 'vitest';
import { classifyFeedMessage, isFeedDown, mergeLiveUpdate, parseLiveUpdate, parseOddsUpdate } from './feedMessages';
import type { MatchRecord } from './types';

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

describe('feed health', () => {
  it.each([
    [0, 3, true],
    [1, 3, false],
    [0, 0, false],
  ])('isFeedDown(%d, %d) = %s', (connected, wanted, down) => {
    expect(isFeedDown(connected, wanted)).toBe(down);
  });
});
