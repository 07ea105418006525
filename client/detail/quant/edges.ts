// The model against the market: per selection the model's probability read
// from the grid beside the bookmakers' fair one, how far the bookmakers agree,
// and the one direction worth naming. Numbers only.
import { firstNumber, latestPerBookmaker, type MarketRecord } from '../records';
import { handicapProbability, overProbability, type Probabilities } from './grid';
import { fairProbabilities, type FairSet } from './implied';

export const EDGE_MENTION = 0.05;
export const EDGE_TOLERANCE = 1e-9;
export const CONSENSUS_CONVERGED = 0.05;
export const CONSENSUS_MIXED = 0.12;

export type EdgeMarket = 'WIN_DRAW_WIN' | 'TOTAL_GOALS' | 'ASIAN_HANDICAP';

export interface EdgeNumbers {
  value: string;
  market: EdgeMarket;
  model: number;
  fair: number;
  edge: number;
  valueRef: boolean;
}

export type ConsensusLevel = 'converged' | 'mixed' | 'split';

export interface ConsensusNumbers {
  market: string;
  books: number;
  mean: number;
  spread: number;
  level: ConsensusLevel;
}

const WDW: Readonly<Record<string, 'pHome' | 'pDraw' | 'pAway'>> = { Home: 'pHome', Draw: 'pDraw', Away: 'pAway' };

/** A handicap selection: a side, a blank and its line ("Home -0.25", "Away +1"). */
export const isHandicapValue = (value: string): boolean => /^(Home|Away) [+-]?\d/.test(value);
const isTotalsValue = (value: string): boolean => value.startsWith('Over') || value.startsWith('Under');

export function isValueRef(edge: number): boolean {
  return Math.abs(edge) >= EDGE_MENTION - EDGE_TOLERANCE;
}

/** Which market a fair set prices, judged by its selections. */
function marketOf(set: FairSet): EdgeMarket | null {
  if (set.items.some((i) => Object.hasOwn(WDW, i.value))) return 'WIN_DRAW_WIN';
  if (set.items.some((i) => isTotalsValue(i.value))) return 'TOTAL_GOALS';
  if (set.items.some((i) => isHandicapValue(i.value))) return 'ASIAN_HANDICAP';
  return null;
}

/** The grid's probability of one selection, or null when the market has no such selection. */
function modelOf(probs: Probabilities, market: EdgeMarket, value: string): number | null {
  if (market === 'WIN_DRAW_WIN') return Object.hasOwn(WDW, value) ? probs[WDW[value]] : null;
  const line = firstNumber(value);
  if (line == null) return null;
  if (market === 'TOTAL_GOALS') {
    if (value.startsWith('Over')) return overProbability(probs.totals, line);
    if (value.startsWith('Under')) return 1 - overProbability(probs.totals, line);
    return null;
  }
  if (!isHandicapValue(value)) return null;
  return handicapProbability(probs, value.startsWith('Home') ? 'Home' : 'Away', line);
}

export function edgeNumbers(probs: Probabilities | null | undefined, set: FairSet | null | undefined): EdgeNumbers[] {
  if (!probs || !set || set.items.length === 0) return [];
  const market = marketOf(set);
  if (!market) return [];
  const out: EdgeNumbers[] = [];
  for (const item of set.items) {
    const model = modelOf(probs, market, item.value);
    if (model == null) continue;
    const edge = model - item.fair;
    out.push({ value: item.value, market, model, fair: item.fair, edge, valueRef: isValueRef(edge) });
  }
  return out;
}

export function consensusNumbers(
  markets: MarketRecord[] | null | undefined,
  market: string,
  prefix: string,
): ConsensusNumbers | null {
  if (!Array.isArray(markets)) return null;
  const m = markets.find((x) => x && x.market === market);
  if (!m || !Array.isArray(m.bookmakers) || m.bookmakers.length === 0) return null;
  const fairs: number[] = [];
  for (const { items } of latestPerBookmaker(m.bookmakers).values()) {
    const set = fairProbabilities(items);
    const hit = set?.items.find((i) => i.value === prefix || i.value.startsWith(`${prefix} `));
    if (hit) fairs.push(hit.fair);
  }
  if (fairs.length === 0) return null;
  const mean = fairs.reduce((a, b) => a + b, 0) / fairs.length;
  const spread = Math.max(...fairs) - Math.min(...fairs);
  const level: ConsensusLevel =
    spread < CONSENSUS_CONVERGED ? 'converged' : spread < CONSENSUS_MIXED ? 'mixed' : 'split';
  return { market, books: fairs.length, mean, spread, level };
}

export interface Top<T> {
  kind: 'value' | 'probability';
  edge: T;
}

/**
 * The largest positive edge worth mentioning ("value"), else the selection the
 * model rates most likely ("probability"); the earlier one on a tie.
 */
export function topEdge<T extends { edge: number; model: number; valueRef: boolean }>(
  edges: readonly T[],
): Top<T> | null {
  if (edges.length === 0) return null;
  const candidates = edges.filter((e) => e.valueRef && e.edge > 0).sort((a, b) => b.edge - a.edge);
  if (candidates.length > 0) return { kind: 'value', edge: candidates[0] };
  return { kind: 'probability', edge: edges.reduce((best, e) => (e.model > best.model ? e : best)) };
}
