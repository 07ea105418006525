import { describe, expect, it } from 'vitest';
import { firstHalfCorners, firstHalfStatsOf, halfTimeCorners, isLive, isStatsEmpty, lotteryTags } from './matchFacts';
import type { MatchEvent, MatchRecord } from './types';

describe('isLive', () => {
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
