// Heuristic quant model of one match, after penaltyblog: Poisson expected
// goals from recent form (optionally corrected by the live xG rate), one grid
// of final scores that every market reads (form.ts, grid.ts), margin-free
// bookmaker prices (implied.ts), the model's edges and the bookmakers'
// consensus (edges.ts), the odds movement (movement.ts), assembled in
// model.ts as numbers and worded in explain.ts. In play the goals still to
// come are scaled to the time left and added to the current score, because
// the prices it is compared with are in-play prices. Everything here is
// analysis reference.
import type { MarketRecord, SnapshotPoint } from '../records';
import { consensusNumbers, edgeNumbers } from './edges';
import { explainConsensus, explainEdge, explainModel, explainMovement } from './explain';
import type { Consensus, Edge, Movement, QuantModel } from './explain';
import type { Probabilities } from './grid';
import type { FairSet } from './implied';
import { quantNumbers, type QuantInput } from './model';
import { movementNumbers } from './movement';

export * from './edges';
export * from './explain';
export * from './form';
export * from './grid';
export * from './implied';
export * from './model';
export * from './movement';

export const QUANT_REFRESH_MS = 20000;

export function modelEdges(probs: Probabilities | null | undefined, set: FairSet | null | undefined): Edge[] {
  return edgeNumbers(probs, set).map(explainEdge);
}

export function bookmakerConsensus(
  markets: MarketRecord[] | null | undefined,
  market: string,
  prefix: string,
): Consensus | null {
  const c = consensusNumbers(markets, market, prefix);
  return c ? explainConsensus(c) : null;
}

export function movementSummary(points: SnapshotPoint[] | null | undefined, market: string | null): Movement {
  return explainMovement(movementNumbers(points, market));
}

export function buildQuantModel(input: QuantInput): QuantModel {
  return explainModel(quantNumbers(input));
}
