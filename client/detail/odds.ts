// Pure rules of the odds panel: latest price per bookmaker, phase by kick-off,
// flashes against the prices last seen, and the display names.
import { marketLabel } from '../core/names';
import {
  latestPerBookmaker,
  parseServerTime,
  parseServerTimeTrimmed,
  type MarketRecord,
  type MatchLike,
} from './records';

export type Phase = 'live' | 'pre';

export interface OddsRow {
  market: string;
  bookmaker: string;
  value: string;
  odd: string;
  capturedAt: string;
  phase: Phase;
}

export type FlashDir = 'up' | 'down';

export {
  BOOKMAKER_LABELS,
  MARKET_LABELS,
  bookmakerLabel,
  isFirstHalfMarket,
  marketLabel,
  selectionLabel,
} from '../core/names';

export function oddsRowKey(row: Pick<OddsRow, 'market' | 'bookmaker' | 'value'>): string {
  return `${row.market}|${row.bookmaker}|${row.value}`;
}

/**
 * One row per price of each bookmaker's latest record per market. A later
 * record replaces the kept one only when its capture text is strictly greater.
 */
export function flattenLatestOdds(
  markets: MarketRecord[] | null | undefined,
  match: MatchLike | null | undefined,
): OddsRow[] {
  if (!Array.isArray(markets)) return [];
  const kickoff = match?.kickoffTime ? parseServerTime(match.kickoffTime).getTime() : NaN;
  const phaseOf = (capturedAt: string): Phase => {
    if (!match) return 'pre';
    const at = parseServerTimeTrimmed(capturedAt).getTime();
    // Unreadable times compare false and stay pre-match.
    return at >= kickoff ? 'live' : 'pre';
  };
  const rows: OddsRow[] = [];
  for (const m of markets) {
    if (!m || !Array.isArray(m.bookmakers)) continue;
    const kept = latestPerBookmaker(m.bookmakers);
    for (const [bookmaker, { capturedAt, items }] of kept) {
      const phase = phaseOf(capturedAt);
      for (const item of items) {
        rows.push({
          market: m.market,
          bookmaker,
          value: String(item?.value ?? ''),
          odd: String(item?.odd ?? ''),
          capturedAt,
          phase,
        });
      }
    }
  }
  return rows;
}

/**
 * Compares rows with the baseline (prices last seen) and updates the baseline
 * in place. Only keys seen before can flash; a text-only change counts as down.
 */
export function computeFlashes(rows: OddsRow[], baseline: Map<string, string>): Map<string, FlashDir> {
  const flashes = new Map<string, FlashDir>();
  const current = new Set<string>();
  for (const row of rows) {
    const key = oddsRowKey(row);
    current.add(key);
    const before = baseline.get(key);
    if (before !== undefined && before !== row.odd) {
      flashes.set(key, Number(row.odd) > Number(before) ? 'up' : 'down');
    }
  }
  for (const key of [...baseline.keys()]) if (!current.has(key)) baseline.delete(key);
  for (const row of rows) baseline.set(oddsRowKey(row), row.odd);
  return flashes;
}

export interface MarketBlock {
  market: string;
  label: string;
  rows: OddsRow[];
}

/** Rows of one phase grouped by market, markets in order of first occurrence. */
export function groupByMarket(rows: OddsRow[]): MarketBlock[] {
  const blocks = new Map<string, MarketBlock>();
  for (const row of rows) {
    let b = blocks.get(row.market);
    if (!b) {
      b = { market: row.market, label: marketLabel(row.market), rows: [] };
      blocks.set(row.market, b);
    }
    b.rows.push(row);
  }
  return [...blocks.values()];
}

/** What the panel says about the match: decided by its status, never by which prices exist. */
export type MatchStage = 'ns' | 'live' | 'finished' | 'other';

export function matchStage(match: MatchLike | null | undefined): MatchStage {
  switch (match?.status) {
    case 'NS':
      return 'ns';
    case 'IN_PLAY':
    case 'PAUSED':
      return 'live';
    case 'FINISHED':
      return 'finished';
    default:
      return 'other';
  }
}

const PAST_FIRST_HALF = new Set(['HT', '2H', 'ET', 'BT', 'P', 'FT', 'AET', 'PEN']);

/** The first half is over: its markets take no more prices. */
export function firstHalfOver(match: MatchLike | null | undefined): boolean {
  if (match?.status === 'PAUSED' || match?.status === 'FINISHED') return true;
  return typeof match?.statusShort === 'string' && PAST_FIRST_HALF.has(match.statusShort);
}
