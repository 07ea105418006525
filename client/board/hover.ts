// Loading of the match table's hover card.
import { firstHalfStatsOf, halfTimeCorners, halftimePair, isStatsEmpty } from '../core/matches';
import type { H2hRow, MatchExtra, MatchRecord, OddsHistoryReply, OpeningPrices, SnapshotPoint } from '../core/types';
import { h2hSummary, type H2hSummary } from './hoverTexts';

export interface HoverCard {
  id: string;
  x: number;
  y: number;
  rows: H2hRow[];
  summary: H2hSummary;
  opening: OpeningPrices;
  extra: MatchExtra;
  homeTeamId: string | number | null;
  awayTeamId: string | number | null;
  /** Price history of the main markets, for the sparkline; empty when it failed to load. */
  history: SnapshotPoint[];
}

export interface HoverLoaders {
  getToken: () => Promise<string | null>;
  loadH2h: (id: string, token: string | null) => Promise<H2hRow[]>;
  loadOpeningPrices: (id: string, token: string | null) => Promise<OpeningPrices>;
  loadMatchExtra: (id: string, token: string | null) => Promise<MatchExtra>;
  loadOddsHistory?: (id: string, token: string | null) => Promise<OddsHistoryReply>;
}

const NO_OPENING: OpeningPrices = { ah: null, ou: null, htAh: null, htOu: null };
const NO_EXTRA: MatchExtra = { timing: null, events: [], stats: null };

/** Builds the card, or null when the head-to-head load fails. */
export async function loadHoverCard(
  m: Pick<MatchRecord, 'id' | 'homeTeamId' | 'awayTeamId'>,
  pos: { x: number; y: number },
  l: HoverLoaders,
): Promise<HoverCard | null> {
  const token = await l.getToken().catch(() => null);
  const [h2h, opening, extra, history] = await Promise.allSettled([
    l.loadH2h(m.id, token),
    l.loadOpeningPrices(m.id, token),
    l.loadMatchExtra(m.id, token),
    l.loadOddsHistory ? l.loadOddsHistory(m.id, token) : Promise.resolve(null),
  ]);
  if (h2h.status !== 'fulfilled') return null;
  // Only meetings with a score, and the rates of exactly those shown: the heading's
  // count, the rows and the rates then speak of the same matches.
  const scored = (Array.isArray(h2h.value) ? h2h.value : []).filter(
    (r) => typeof r?.homeScore === 'number' && typeof r?.awayScore === 'number',
  );
  const rows = scored.slice(0, 6);
  return {
    id: m.id,
    x: pos.x,
    y: pos.y,
    rows,
    summary: h2hSummary(rows),
    opening: opening.status === 'fulfilled' && opening.value ? opening.value : NO_OPENING,
    extra: extra.status === 'fulfilled' && extra.value ? extra.value : NO_EXTRA,
    homeTeamId: m.homeTeamId ?? null,
    awayTeamId: m.awayTeamId ?? null,
    history:
      history.status === 'fulfilled' && Array.isArray(history.value?.points)
        ? (history.value.points as SnapshotPoint[])
        : [],
  };
}

export interface HalfTimeFacts {
  score: string;
  corners: string | null;
  firstHalf: { possession: string; shotsOnTarget: string } | null;
}

/** The "半场" block: only when the match has a half-time score. */
export function halfTimeFacts(score: string | null | undefined, extra: MatchExtra): HalfTimeFacts | null {
  const ht = halftimePair(score);
  if (!ht) return null;
  const statsText = (extra.stats as { firstHalf?: unknown } | null)?.firstHalf;
  const fhText = typeof statsText === 'string' ? statsText : statsText ? JSON.stringify(statsText) : null;
  // The first-half record's corners, as 数据 reads them: the card's events are only the
  // latest few, mostly of the second half.
  const corners = halfTimeCorners(fhText, extra.events);
  const fh = firstHalfStatsOf(fhText);
  const d = (v: number | null | undefined) => (v == null ? '-' : String(v));
  return {
    score: `${ht[0]}-${ht[1]}`,
    corners: corners ? `角 ${corners[0]}-${corners[1]}` : null,
    firstHalf:
      fh && !isStatsEmpty(fh)
        ? {
            possession: `上半控 ${d(fh.home.possession)}%/${d(fh.away.possession)}%`,
            shotsOnTarget: `上半射正 ${d(fh.home.shots_on_target)}-${d(fh.away.shots_on_target)}`,
          }
        : null,
  };
}
