import { describe, expect, it } from 'vitest';
import {
  eventChipText,
  eventSide,
  formatShare,
  h2hDate,
  h2hScore,
  h2hSummary,
  possessionBlock,
  type H2hRow,
} from './hoverTexts';

describe('hover card', () => {
  it('summarises only scored rows: four of five, outcomes from the reference team', () => {
    const rows: H2hRow[] = [
      { homeScore: 2, awayScore: 1, winner: 'HOME', referenceTeamIsHome: true },
      { homeScore: 0, awayScore: 3, winner: 'AWAY', referenceTeamIsHome: false },
      { homeScore: 1, awayScore: 1, winner: 'DRAW', referenceTeamIsHome: true },
      { homeScore: 2, awayScore: 0, winner: 'HOME', referenceTeamIsHome: false },
      { homeScore: null, awayScore: null, winner: null, referenceTeamIsHome: true },
    ];
    expect(h2hSummary(rows)).toEqual({ n: 4, win: 2, draw: 1, loss: 1, over: 2, odd: 2 });
  });

  it.each([
    [1, 3, '33.3%'],
    [2, 4, '50.0%'],
    [0, 0, '0%'],
  ])('formatShare(%d, %d) = %s', (c, n, out) => {
    expect(formatShare(c, n)).toBe(out);
  });

  it('formats date, score and event chips', () => {
    expect(h2hDate('2024-03-15T19:00:00')).toBe('24-03-15');
    expect(h2hScore({ homeScore: 2, awayScore: null })).toBe('2–-');
    expect(eventChipText({ minute: 45, extra: 2, type: 'GOAL' })).toBe("45+2' 进球");
    expect(eventChipText({ minute: 12, type: 'THROW_IN' })).toBe("12' THROW_IN");
    expect(eventSide({ teamId: 5 }, '5', 6)).toBe('home');
    expect(eventSide({ teamId: 6 }, '5', 6)).toBe('away');
    expect(eventSide({}, '5', 6)).toBe(null);
  });

  it('possession block lists only present stats', () => {
    expect(possessionBlock({ homeShots: 3 })).toBeNull();
    expect(
      possessionBlock({ homePossession: 58, awayPossession: 42, homeShots: 7, homeAttacks: 40, awayAttacks: 31 }),
    ).toEqual({
      home: 58,
      text: '58% / 42%',
      extras: ['射 7--', '攻 40-31'],
    });
  });
});
