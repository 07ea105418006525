import { describe, expect, it } from 'vitest';
import { overProbability, poissonGrid } from '.';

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
