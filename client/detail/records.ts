// The record readers the detail panels use, gathered in one place.
export {
  PREFERRED_BOOKMAKERS,
  firstHalfCorners,
  firstHalfStatsOf,
  firstNumber,
  halfTimeCorners,
  halftimePair,
  isLive,
  isStatsEmpty,
  latestMarketOdds,
  latestPerBookmaker,
  outcomeLabel,
  parseServerTime,
  parseServerTimeTrimmed,
} from '../core/matches';
export type { LatestEntry } from '../core/matches';
export type {
  BookmakerRecord,
  FirstHalfStats,
  MarketRecord,
  MatchEvent,
  MatchRecord,
  OddsReply,
  OutcomeItem,
  SnapshotPoint,
} from '../core/types';

/** The fields of a match record the panels read. */
export interface MatchLike {
  id?: string;
  status?: string;
  statusShort?: string | null;
  kickoffTime?: string;
  score?: string | null;
  homeTeamId?: string | number | null;
  awayTeamId?: string | number | null;
}

/**
 * Outcome items of a JSON odds text; null when it is not JSON or not a list,
 * so callers can skip the whole record rather than just bad items.
 */
export function parseOddsList(text: unknown): import('../core/types').OutcomeItem[] | null {
  if (typeof text !== 'string') return null;
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? (v as import('../core/types').OutcomeItem[]) : null;
  } catch {
    return null;
  }
}
