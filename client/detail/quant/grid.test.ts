import { describe, expect, it } from 'vitest';
import { handicapProbability, overProbability, poissonGrid, type HandicapSide } from '.';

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

describe('handicapProbability', () => {
  const g = poissonGrid(1.4375, 1.1875);
  /** P(home goals − away goals = k) on the grid from 0:0. */
  const margin = (k: number): number => {
    let s = 0;
    g.matrix.forEach((row, h) => row.forEach((c, a) => (h - a === k ? (s += c) : 0)));
    return s;
  };
  const atLeast = (k: number): number =>
    Array.from({ length: 11 - k }, (_v, i) => margin(k + i)).reduce((a, b) => a + b);

  it.each<[string, HandicapSide, number, () => number]>([
    ['half line: the home win', 'Home', -0.5, () => g.pHome],
    ['half line: the away side with the draw', 'Away', 0.5, () => g.pAway + g.pDraw],
    ['level ball: a draw returns the stake', 'Home', 0, () => g.pHome / (1 - g.pDraw)],
    ['level ball, the other side', 'Away', 0, () => g.pAway / (1 - g.pDraw)],
    ['whole line: a one-goal win returns the stake', 'Home', -1, () => atLeast(2) / (1 - margin(1))],
    ['quarter -0.25: half on 0, half on -0.5', 'Home', -0.25, () => g.pHome / (1 - g.pDraw / 2)],
    ['quarter -0.75: half on -0.5, half on -1', 'Home', -0.75, () => (g.pHome + atLeast(2)) / 2 / (1 - margin(1) / 2)],
    ['quarter +0.25 for the away side', 'Away', 0.25, () => (g.pAway + g.pDraw / 2) / (1 - g.pDraw / 2)],
  ])('%s (%s %s)', (_n, side, line, expected) => {
    expect(handicapProbability(g, side, line)).toBeCloseTo(expected(), 12);
  });

  // Up to the mass beyond ten goals a side, which nothing rescales.
  it('gives the two sides of a line shares that add up to one, as a two-way fair price does', () => {
    for (const line of [0, -0.25, -0.5, -0.75, -1, -1.25, 1.5])
      expect(handicapProbability(g, 'Home', line) + handicapProbability(g, 'Away', -line)).toBeCloseTo(1, 5);
  });

  it('reads the goals still to come in play: at 2:0 the home side -0.5 needs to win the rest', () => {
    const rest = poissonGrid(0.3, 0.2);
    const inPlay = poissonGrid(0.3, 0.2, { home: 2, away: 0 });
    expect(inPlay.pHome).toBeGreaterThan(0.95);
    expect(handicapProbability(inPlay, 'Home', -0.5)).toBeCloseTo(rest.pHome, 15);
    expect(handicapProbability(inPlay, 'Away', 0)).toBeCloseTo(rest.pAway / (1 - rest.pDraw), 15);
  });

  it('gives 0 without a grid or a line', () => {
    expect(handicapProbability(null, 'Home', -0.5)).toBe(0);
    expect(handicapProbability(g, 'Home', NaN)).toBe(0);
  });
});
