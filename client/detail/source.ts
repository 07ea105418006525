// The service calls the detail panels make, in one module so tests can
// replace them together.
import { api } from '../core/api';
import { getAccessToken } from '../core/session';
import type { HtSnapshot, OddsHistoryReply, SnapshotPoint } from '../core/types';

export { api, getAccessToken };

interface SnapshotReply {
  markets?: { market: string; bookmakers?: Array<Omit<SnapshotPoint, 'market'>> }[];
  reason?: string | null;
}

function flatten(reply: SnapshotReply | null, withSource: boolean): SnapshotPoint[] {
  const points: SnapshotPoint[] = [];
  for (const m of Array.isArray(reply?.markets) ? reply.markets : []) {
    for (const b of Array.isArray(m?.bookmakers) ? m.bookmakers : []) {
      const p: SnapshotPoint = { capturedAt: b.capturedAt, bookmaker: b.bookmaker, market: m.market, handicapLine: b.handicapLine ?? null, odds: b.odds };
      if (withSource) p.htSource = b.htSource ?? null;
      points.push(p);
    }
  }
  return points;
}

export function loadOddsHistory(id: string, token: string | null): Promise<OddsHistoryReply> {
  return api<OddsHistoryReply>('GET', `/matches/${encodeURIComponent(id)}/odds-history?limit=100&mainOnly=true`, { token });
}

export async function loadOpeningSnapshot(id: string, token: string | null): Promise<SnapshotPoint[]> {
  return flatten(await api<SnapshotReply | null>('GET', `/matches/${encodeURIComponent(id)}/opening-snapshot`, { token }), false);
}

export async function loadHtSnapshot(id: string, token: string | null): Promise<HtSnapshot> {
  const reply = await api<SnapshotReply | null>('GET', `/matches/${encodeURIComponent(id)}/ht-snapshot`, { token });
  return { points: flatten(reply, true), reason: reply?.reason ?? null };
}
