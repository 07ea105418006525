// How the bookmakers' prices and lines moved from opening to now, per market.
// Numbers only.
import { buildHistoryRows } from '../history';
import type { SnapshotPoint } from '../records';
import { finite } from './form';

export type Direction = 'flat' | 'up' | 'down' | 'mixed';

export interface LineMove {
  bookmaker: string;
  from: number;
  to: number;
}

export interface MovementNumbers {
  market: string | null;
  bookmakers: number;
  changed: number;
  upBooks: number;
  downBooks: number;
  consensus: number;
  direction: Direction;
  lineMoves: LineMove[];
}

function groupBy<T>(list: readonly T[], key: (item: T) => string): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const item of list) {
    const k = key(item);
    const group = out.get(k);
    if (group) group.push(item);
    else out.set(k, [item]);
  }
  return out;
}

function lineMovesOf(points: readonly SnapshotPoint[], market: string | null): LineMove[] {
  const ofMarket = points.filter((p) => p && (market == null || p.market === market));
  const moves: LineMove[] = [];
  for (const [bookmaker, list] of groupBy(ofMarket, (p) => p.bookmaker)) {
    const sorted = [...list].sort((a, b) => {
      const x = String(a.capturedAt ?? ''),
        y = String(b.capturedAt ?? '');
      return x < y ? -1 : x > y ? 1 : 0;
    });
    const from = sorted[0].handicapLine;
    const to = sorted[sorted.length - 1].handicapLine;
    if (finite(from) && finite(to) && from !== to) moves.push({ bookmaker, from, to });
  }
  return moves;
}

export function movementNumbers(points: SnapshotPoint[] | null | undefined, market: string | null): MovementNumbers {
  const rows = Array.isArray(points) && points.length > 0 ? buildHistoryRows(points, market) : [];
  if (rows.length === 0) {
    return {
      market,
      bookmakers: 0,
      changed: 0,
      upBooks: 0,
      downBooks: 0,
      consensus: 0,
      direction: 'flat',
      lineMoves: [],
    };
  }
  const byBook = groupBy(rows, (r) => r.bookmaker);
  let up = 0,
    down = 0;
  for (const list of byBook.values()) {
    const pick =
      list.find((r) => r.value.startsWith('Home')) ??
      list.find((r) => r.value.startsWith('Over')) ??
      list.find((r) => r.changed) ??
      list[0];
    if (pick.net > 0) up++;
    else if (pick.net < 0) down++;
  }
  const changed = rows.filter((r) => r.changed).length;
  const direction: Direction = up === 0 && down === 0 ? 'flat' : up > down ? 'up' : down > up ? 'down' : 'mixed';
  return {
    market,
    bookmakers: byBook.size,
    changed,
    upBooks: up,
    downBooks: down,
    consensus: Math.max(up, down),
    direction,
    lineMoves: lineMovesOf(points ?? [], market),
  };
}
