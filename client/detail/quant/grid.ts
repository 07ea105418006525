// One grid of final scores per match; every market is a reader of it: win,
// draw and loss, the total over any line, the Asian handicap on any line.
import { finite, type ScorePair } from './form';

export const MAX_GOALS = 10;

export interface Probabilities {
  matrix: number[][];
  totals: number[];
  pHome: number;
  pDraw: number;
  pAway: number;
  pOver25: number;
  pUnder25: number;
  pBTTS: number;
  /** The score the grid starts from: in play the current one, else 0:0. */
  from: ScorePair;
}

export type HandicapSide = 'Home' | 'Away';

function goalDistribution(lambda: number): number[] {
  const l = finite(lambda) && lambda > 0 ? lambda : 0;
  const p = [Math.exp(-l)];
  for (let k = 1; k <= MAX_GOALS; k++) p.push((p[k - 1] * l) / k);
  return p;
}

/** Sum of the cells whose final score passes `keep`. */
function sumCells(matrix: readonly number[][], keep: (home: number, away: number) => boolean): number {
  let s = 0;
  for (let h = 0; h < matrix.length; h++) for (let a = 0; a < matrix[h].length; a++) if (keep(h, a)) s += matrix[h][a];
  return s;
}

/**
 * Grid of final scores: 0–10 more goals per side on top of `from` (the current
 * score in play, else 0:0); the mass beyond ten more goals is left out, not
 * rescaled.
 */
export function poissonGrid(
  lambdaHome: number,
  lambdaAway: number,
  from: ScorePair = { home: 0, away: 0 },
): Probabilities {
  const ph = goalDistribution(lambdaHome);
  const pa = goalDistribution(lambdaAway);
  const totals = new Array<number>(from.home + from.away + MAX_GOALS * 2 + 1).fill(0);
  const matrix = Array.from({ length: from.home + MAX_GOALS + 1 }, () =>
    new Array<number>(from.away + MAX_GOALS + 1).fill(0),
  );
  for (let i = 0; i <= MAX_GOALS; i++) {
    for (let j = 0; j <= MAX_GOALS; j++) {
      const c = ph[i] * pa[j];
      matrix[from.home + i][from.away + j] = c;
      totals[from.home + i + from.away + j] += c;
    }
  }
  const pOver25 = sumCells(matrix, (h, a) => h + a >= 3);
  return {
    matrix,
    totals,
    pHome: sumCells(matrix, (h, a) => h > a),
    pDraw: sumCells(matrix, (h, a) => h === a),
    pAway: sumCells(matrix, (h, a) => h < a),
    pOver25,
    pUnder25: sumCells(matrix, (h, a) => h + a < 3),
    pBTTS: sumCells(matrix, (h, a) => h >= 1 && a >= 1),
    from: { ...from },
  };
}

/** A quarter line (2.25, -0.75): half the stake on each neighbouring half or whole line. */
export function isQuarterLine(line: number): boolean {
  const q = line * 4;
  return Number.isInteger(q) && Math.abs(q) % 2 === 1;
}

/** P(total goals over the line); a quarter line averages its two half lines. */
export function overProbability(totals: number[] | null | undefined, line: number): number {
  if (!Array.isArray(totals) || totals.length === 0 || !finite(line)) return 0;
  const above = (x: number): number => {
    let s = 0;
    for (let i = Math.max(0, Math.floor(x) + 1); i < totals.length; i++) s += totals[i];
    return s;
  };
  if (isQuarterLine(line)) return (above(line - 0.25) + above(line + 0.25)) / 2;
  return above(line);
}

/**
 * P(the side covers the handicap line) on the goals still to come (the score
 * at the moment counts as level, as the in-play handicap is priced). A push
 * returns the stake, so it counts neither way: the result is the probability
 * whose fair price breaks even, the one a margin-free two-way price states.
 * A quarter line stakes half on each neighbour. Like the totals, the mass
 * beyond the grid is not rescaled: a half line reads the plain sum.
 */
export function handicapProbability(p: Probabilities | null | undefined, side: HandicapSide, line: number): number {
  if (!p || !finite(line)) return 0;
  const sign = side === 'Home' ? 1 : -1;
  const halves = isQuarterLine(line) ? [line - 0.25, line + 0.25] : [line];
  let win = 0,
    push = 0;
  for (let h = p.from.home; h < p.matrix.length; h++) {
    for (let a = p.from.away; a < p.matrix[h].length; a++) {
      const margin = sign * (h - p.from.home - (a - p.from.away));
      for (const l of halves) {
        if (margin + l > 0) win += p.matrix[h][a] / halves.length;
        else if (margin + l === 0) push += p.matrix[h][a] / halves.length;
      }
    }
  }
  return push < 1 ? win / (1 - push) : 0;
}
