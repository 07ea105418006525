import { describe, expect, it } from 'vitest';
import { expectedGoals, teamFormSummary } from '.';
import { form, score } from './testing';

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
