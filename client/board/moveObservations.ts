// The prices a move is read from: one observation per bookmaker capture, from a
// feed odds message or an odds reply the board loads anyway.
import { captureTimeMs, parseOutcomeItems } from '../core/matches';
import { kickoffTimeMs } from '../core/times';
import type { MarketRecord, MatchRecord, OddsUpdate } from '../core/types';

/** The markets whose moves are followed. */
export const WATCHED_MARKETS: ReadonlySet<string> = new Set([
  'Match Winner',
  'Asian Handicap',
  'Goal Line',
  'Over/Under',
]);

export interface OddsObservation {
  matchId: string;
  market: string;
  bookmaker: string;
  line: number | null;
  /** Side word ("Home", "Over", …) → price. */
  prices: Record<string, number>;
  at: number;
  /** Kick-off of a match being played when this arrived (-Infinity when unknown); null otherwise. */
  playSince: number | null;
}

/**
 * Kick-off time (ms) of a match being played now, else null. Pre-match books
 * price far less often than the in-play stale gap, so a book only goes stale
 * once play has started.
 */
export function inPlaySince(m: Pick<MatchRecord, 'status' | 'kickoffTime'> | null | undefined): number | null {
  if (m?.status !== 'IN_PLAY') return null;
  return kickoffTimeMs(m.kickoffTime) ?? Number.NEGATIVE_INFINITY;
}

/** Side word of an outcome value: "Home -0.5" → "Home". */
export const sideOf = (value: string): string => value.split(' ')[0];

function pricesOf(oddsText: string): Record<string, number> {
  const out: Record<string, number> = {};
  for (const it of parseOutcomeItems(oddsText)) {
    const p = Number(it.odd);
    if (Number.isFinite(p) && p > 1) out[sideOf(it.value)] = p;
  }
  return out;
}

export function observationFromUpdate(u: OddsUpdate, since: number | null): OddsObservation | null {
  const at = captureTimeMs(u.capturedAt);
  if (!u.bookmaker || at == null || !WATCHED_MARKETS.has(u.market)) return null;
  return {
    matchId: u.matchId,
    market: u.market,
    bookmaker: u.bookmaker,
    line: u.handicapLine,
    prices: pricesOf(u.odds),
    at,
    playSince: since,
  };
}

/** One observation per bookmaker entry of an odds reply. */
export function observationsFromReply(
  matchId: string,
  markets: readonly MarketRecord[],
  since: number | null,
): OddsObservation[] {
  const out: OddsObservation[] = [];
  for (const m of markets) {
    if (!WATCHED_MARKETS.has(m?.market) || !Array.isArray(m.bookmakers)) continue;
    for (const b of m.bookmakers) {
      const at = captureTimeMs(b?.capturedAt);
      if (!b?.bookmaker || at == null) continue;
      const line = typeof b.handicapLine === 'number' && Number.isFinite(b.handicapLine) ? b.handicapLine : null;
      const prices = pricesOf(b.odds);
      out.push({ matchId, market: m.market, bookmaker: b.bookmaker, line, prices, at, playSince: since });
    }
  }
  return out;
}
