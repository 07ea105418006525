import { describe, expect, it } from 'vitest';
import { holdScore, isReversal, parseFulltime } from './score';

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away }, halftime: { home: 0, away: 0 } });

describe('score texts', () => {
  it.each([
    [ft(2, 1), { home: 2, away: 1 }],
    ['{"fulltime":{"home":null,"away":0}}', null],
    ['{"fulltime":{"home":"1","away":0}}', null],
    ['{"home":1,"away":0}', null],
    ['not json', null],
    ['', null],
    [null, null],
  ])('the full-time pair of %s is %j', (text, pair) => {
    expect(parseFulltime(text)).toEqual(pair);
    // The memo gives the same answer the second time.
    expect(parseFulltime(text)).toEqual(pair);
  });

  it('a held score keeps the rest of the score text', () => {
    const held = JSON.parse(holdScore(ft(2, 1), { home: 1, away: 1 }));
    expect(held).toEqual({ fulltime: { home: 1, away: 1 }, halftime: { home: 0, away: 0 } });
    expect(parseFulltime(holdScore('garbage', { home: 0, away: 0 }))).toEqual({ home: 0, away: 0 });
  });

  it.each([
    [{ home: 1, away: 0 }, { home: 0, away: 0 }, true],
    [{ home: 1, away: 1 }, { home: 1, away: 0 }, true],
    [{ home: 1, away: 0 }, { home: 1, away: 0 }, false],
    [{ home: 1, away: 0 }, { home: 2, away: 0 }, false],
    [null, { home: 0, away: 0 }, false],
    [{ home: 1, away: 0 }, null, false],
  ])('%j then %j takes a goal back: %s', (before, now, out) => {
    expect(isReversal(before, now)).toBe(out);
  });
});
