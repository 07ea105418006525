// The feed's live and odds messages, each read by the channel it came on.
import { isObject } from './json';
import type { ClassifiedMessage, LiveUpdate, MatchRecord, OddsUpdate } from './types';

export const FALLBACK_POLL_MS = 30_000;

// ---- feed messages -----------------------------------------------------------------

const PHASE_CODES = ['1H', '2H', 'HT', 'FT', 'NS'];

export function parseLiveUpdate(message: unknown): LiveUpdate | null {
  if (!isObject(message)) return null;
  if (typeof message.matchId !== 'string' || !('score' in message)) return null;
  const { status } = message;
  const short =
    typeof message.statusShort === 'string'
      ? message.statusShort
      : typeof status === 'string' && PHASE_CODES.includes(status)
        ? status
        : null;
  if (typeof status !== 'string' && short === null) return null;
  const rawScore = message.score;
  const score =
    typeof rawScore === 'string'
      ? rawScore
      : typeof rawScore === 'object' && rawScore !== null
        ? JSON.stringify(rawScore)
        : null;
  const elapsed = typeof message.elapsed === 'number' && Number.isFinite(message.elapsed) ? message.elapsed : null;
  let outStatus: string;
  if (typeof status === 'string' && !PHASE_CODES.includes(status)) outStatus = status;
  else if (short === 'HT') outStatus = 'PAUSED';
  else if (short === 'FT') outStatus = 'FINISHED';
  else if (short === 'NS') outStatus = 'NS';
  else outStatus = 'IN_PLAY';
  return {
    matchId: message.matchId,
    score,
    status: outStatus,
    statusShort: short,
    elapsed,
    capturedAt: typeof message.capturedAt === 'string' ? message.capturedAt : null,
  };
}

export function parseOddsUpdate(message: unknown): OddsUpdate | null {
  if (!isObject(message)) return null;
  if (typeof message.matchId !== 'string' || typeof message.market !== 'string') return null;
  const raw = message.odds;
  let odds: string;
  if (typeof raw === 'string') odds = raw;
  else if (Array.isArray(raw)) odds = JSON.stringify(raw);
  else return null;
  const line = message.handicapLine;
  return {
    matchId: message.matchId,
    market: message.market,
    bookmaker: typeof message.bookmaker === 'string' ? message.bookmaker : null,
    handicapLine: typeof line === 'number' && Number.isFinite(line) ? line : null,
    odds,
    capturedAt: typeof message.capturedAt === 'string' ? message.capturedAt : null,
  };
}

/** A feed message read by the channel the feed sent it on; what its channel's reader refuses is unknown. */
export function classifyFeedMessage(channel: string, message: unknown): ClassifiedMessage {
  if (channel === 'odds') {
    const data = parseOddsUpdate(message);
    return data ? { kind: 'odds', data } : { kind: 'unknown' };
  }
  // A live message always names its status; a phase code alone is not one.
  if (channel === 'live' && isObject(message) && typeof message.status === 'string') {
    const data = parseLiveUpdate(message);
    return data ? { kind: 'live', data } : { kind: 'unknown' };
  }
  return { kind: 'unknown' };
}

export function mergeLiveUpdate<M extends MatchRecord>(match: M, update: LiveUpdate): M {
  return {
    ...match,
    score: update.score ?? match.score,
    status: update.status,
    statusShort: update.statusShort,
    elapsed: update.elapsed ?? match.elapsed ?? null,
  };
}

export function isFeedDown(connected: number, wanted: number): boolean {
  return wanted > 0 && connected === 0;
}
