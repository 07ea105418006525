// The main odds a row shows (Asian handicap and goal line), read from the odds
// records and kept current by the feed's odds updates.
import { captureTimeMs } from './times';
import { isObject, parseJson } from './json';
import type {
  BookmakerRecord,
  HandicapSummary,
  MainOddsSummary,
  MarketRecord,
  OddsUpdate,
  OutcomeItem,
  OverUnderSummary,
} from './types';

export const PREFERRED_BOOKMAKERS = ['Bet365', 'Crown', 'Macauslot', 'Pinnacle'] as const;
export const STALE_ODDS_MS = 600_000;

// ---- outcome labels and lines -------------------------------------------------------

// The labels live with the other display names.
export { outcomeLabel } from './names';

export function firstNumber(text: string | null | undefined): number | null {
  if (typeof text !== 'string') return null;
  const m = /-?\d+(?:\.\d+)?/.exec(text);
  return m ? Number(m[0]) : null;
}

export function signedLine(n: number): string {
  if (n === 0) return '0';
  return (n > 0 ? '+' : '-') + String(Math.abs(n));
}

function firstWith(items: readonly OutcomeItem[], prefix: string): OutcomeItem | undefined {
  return items.find((it) => isObject(it) && typeof it.value === 'string' && it.value.startsWith(prefix));
}

const isLine = (line: number | null | undefined): line is number => typeof line === 'number' && Number.isFinite(line);

// The line is the one the outcome names; `fallback` stands in only where it names none.
function handicapOf(items: readonly OutcomeItem[], fallback?: number | null): HandicapSummary | null {
  const home = firstWith(items, 'Home');
  const away = firstWith(items, 'Away');
  if (!home || !away) return null;
  const line = firstNumber(home.value) ?? (isLine(fallback) ? fallback : null);
  if (line === null) return null;
  return { homeOdd: home.odd, awayOdd: away.odd, line, homeLets: line < 0, label: signedLine(line) };
}

function overUnderOf(items: readonly OutcomeItem[], fallback?: number | null): OverUnderSummary | null {
  const over = firstWith(items, 'Over');
  const under = firstWith(items, 'Under');
  if (!over || !under) return null;
  const line = firstNumber(over.value) ?? (isLine(fallback) ? fallback : null);
  if (line === null) return null;
  return { overOdd: over.odd, underOdd: under.odd, line, label: String(line) };
}

export function handicapSummary(items: readonly OutcomeItem[]): HandicapSummary | null {
  return handicapOf(items);
}

export function overUnderSummary(items: readonly OutcomeItem[]): OverUnderSummary | null {
  return overUnderOf(items);
}

/** One bookmaker's latest entry of a market, its odds parsed. */
export interface LatestEntry {
  bookmaker: string;
  capturedAt: string;
  items: OutcomeItem[];
}

/**
 * Each bookmaker's latest entry by capture text; entries whose odds are not a
 * JSON list are skipped. A later entry replaces the kept one only when its
 * capture text is strictly greater, so ties keep the first. The map keeps the
 * order of each bookmaker's first usable entry.
 */
export function latestPerBookmaker(
  bookmakers: readonly BookmakerRecord[] | null | undefined,
): Map<string, LatestEntry> {
  const kept = new Map<string, LatestEntry>();
  const list: readonly BookmakerRecord[] = Array.isArray(bookmakers) ? bookmakers : [];
  for (const rec of list) {
    if (!isObject(rec)) continue;
    const r = parseJson(rec.odds);
    if (!r.ok || !Array.isArray(r.value)) continue;
    const capturedAt = typeof rec.capturedAt === 'string' ? rec.capturedAt : '';
    const prev = kept.get(rec.bookmaker);
    if (!prev || capturedAt > prev.capturedAt)
      kept.set(rec.bookmaker, { bookmaker: rec.bookmaker, capturedAt, items: r.value as OutcomeItem[] });
  }
  return kept;
}

/** Outcome items of the preferred bookmaker's latest snapshot in the named market. */
export function latestMarketOdds(
  markets: readonly MarketRecord[] | null | undefined,
  name: string,
): OutcomeItem[] | null {
  const market = (markets ?? []).find((m) => isObject(m) && m.market === name);
  if (!market) return null;
  const kept = latestPerBookmaker(market.bookmakers);
  for (const name of PREFERRED_BOOKMAKERS) {
    const hit = kept.get(name);
    if (hit) return hit.items;
  }
  const first = kept.values().next();
  return first.done ? null : first.value.items;
}

export function latestCaptureMs(markets: readonly MarketRecord[] | null | undefined): number | null {
  let best: number | null = null;
  for (const m of markets ?? []) {
    if (!isObject(m) || !Array.isArray(m.bookmakers)) continue;
    for (const b of m.bookmakers) {
      const t = isObject(b) ? captureTimeMs(b.capturedAt) : null;
      if (t !== null && (best === null || t > best)) best = t;
    }
  }
  return best;
}

export function mainOddsSummary(markets: readonly MarketRecord[] | null | undefined): MainOddsSummary {
  const ah = handicapSummary(latestMarketOdds(markets, 'Asian Handicap') ?? []);
  const goalLine = latestMarketOdds(markets, 'Goal Line');
  const ou = overUnderSummary(goalLine ?? latestMarketOdds(markets, 'Over/Under') ?? []);
  return { ah, ou, at: latestCaptureMs(markets) };
}

// ---- odds updates into the main-odds summary -------------------------------------------

export function parseOutcomeItems(text: string | null | undefined): OutcomeItem[] {
  const r = parseJson(text);
  if (!r.ok || !Array.isArray(r.value)) return [];
  return r.value.filter(
    (it): it is OutcomeItem => isObject(it) && typeof it.odd === 'string' && typeof it.value === 'string',
  );
}

/** As the summaries, with the update's own line where the outcomes name none. */
export function handicapFromItems(items: readonly OutcomeItem[], line?: number | null): HandicapSummary | null {
  return handicapOf(items, line);
}

export function overUnderFromItems(items: readonly OutcomeItem[], line?: number | null): OverUnderSummary | null {
  return overUnderOf(items, line);
}

/** Any bookmaker's update replaces the line of its market. */
export function applyOddsUpdate(summary: MainOddsSummary | null | undefined, update: OddsUpdate): MainOddsSummary {
  const base: MainOddsSummary = summary ?? { ah: null, ou: null };
  const time = captureTimeMs(update.capturedAt) ?? base.at ?? null;
  const items = parseOutcomeItems(update.odds);
  if (update.market === 'Asian Handicap') {
    const ah = handicapFromItems(items, update.handicapLine);
    return ah ? { ...base, ah, at: time } : base;
  }
  if (update.market === 'Goal Line' || update.market === 'Over/Under') {
    const ou = overUnderFromItems(items, update.handicapLine);
    return ou ? { ...base, ou, at: time } : base;
  }
  return base;
}

export function isOddsStale(
  at: number | null | undefined,
  now: number,
  inPlay: boolean,
  threshold = STALE_ODDS_MS,
): boolean {
  return inPlay && at != null && now - at > threshold;
}
