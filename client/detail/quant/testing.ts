// Small builders the quant tests share: score texts, odds texts, form summaries, history points.
import type { SnapshotPoint } from '../records';
import type { FormSummary } from '.';

export const score = (h: number, a: number): string =>
  JSON.stringify({ fulltime: { home: h, away: a }, halftime: { home: 0, away: 0 } });
export const items = (...pairs: [string, string | number][]): string =>
  JSON.stringify(pairs.map(([value, odd]) => ({ value, odd })));

/** A form summary averaging gfAvg for and gaAvg against over `played` matches. */
export const form = (gfAvg: number, gaAvg: number, played = 10): FormSummary => ({
  played,
  win: 0,
  draw: 0,
  loss: 0,
  gf: gfAvg * played,
  ga: gaAvg * played,
  points: 0,
  gfAvg,
  gaAvg,
});

export const hp = (
  bookmaker: string,
  market: string,
  capturedAt: string,
  pairs: [string, string][],
  handicapLine: number | null = null,
): SnapshotPoint => ({
  bookmaker,
  market,
  capturedAt,
  handicapLine,
  odds: items(...pairs),
});
