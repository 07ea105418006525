// The rows the 量化 tab shows per market: the grid's probability of each
// selection beside the market's fair one and the gap, where it is priced.
import { edgeLabel, type QuantModel } from './explain';
import { isHandicapValue, type EdgeMarket } from './edges';
import { overProbability } from './grid';

export interface ProbRow {
  value: string;
  label: string;
  model: number;
  fair: number | null;
  edge: number | null;
  valueRef: boolean;
}

function rowFor(m: QuantModel, market: EdgeMarket, value: string, p: number): ProbRow {
  const e = m.edges.find((x) => x.value === value);
  const label = edgeLabel({ market, value });
  return { value, label, model: p, fair: e ? e.fair : null, edge: e ? e.edge : null, valueRef: !!e?.valueRef };
}

export function wdwRows(m: QuantModel | null | undefined): ProbRow[] {
  const p = m?.probabilities;
  if (!m || !p) return [];
  return [
    rowFor(m, 'WIN_DRAW_WIN', 'Home', p.pHome),
    rowFor(m, 'WIN_DRAW_WIN', 'Draw', p.pDraw),
    rowFor(m, 'WIN_DRAW_WIN', 'Away', p.pAway),
  ];
}

/** Over and under the goal line, priced or not. */
export function totalRows(m: QuantModel | null | undefined, line: number): ProbRow[] {
  if (!m?.probabilities) return [];
  const over = overProbability(m.probabilities.totals, line);
  return [rowFor(m, 'TOTAL_GOALS', `Over ${line}`, over), rowFor(m, 'TOTAL_GOALS', `Under ${line}`, 1 - over)];
}

/** The handicap only where the market prices one: its main line has no default. */
export function handicapRows(m: QuantModel | null | undefined): ProbRow[] {
  return (m?.edges ?? [])
    .filter((e) => isHandicapValue(e.value))
    .map(({ value, label, model, fair, edge, valueRef }) => ({ value, label, model, fair, edge, valueRef }));
}
