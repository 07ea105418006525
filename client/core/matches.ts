// Pure readers and combiners of match records, scores, odds and feed messages.
import type {
  BookmakerRecord,
  ClassifiedMessage,
  FirstHalfStats,
  HandicapSummary,
  LiveUpdate,
  LotteryTag,
  MainOddsSummary,
  MarketRecord,
  MatchEvent,
  MatchRecord,
  OddsUpdate,
  OutcomeItem,
  OverUnderSummary,
  SideStats,
} from './types';

export const PREFERRED_BOOKMAKERS = ['Bet365', 'Crown', 'Macauslot', 'Pinnacle'] as const;
export const STALE_ODDS_MS = 600_000;
export const FALLBACK_POLL_MS = 30_000;

type Obj = Record<string, unknown>;

function isObject(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function parseJson(text: string | null | undefined): { ok: true; value: unknown } | { ok: false } {
  if (typeof text !== 'string' || text === '') return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

// ---- times --------------------------------------------------------------------

function namesZone(text: string): boolean {
  return /[Zz]/.test(text) || /[+-]\d{2}:?\d{2}$/.test(text);
}

/** Service times without a zone are UTC. */
export function parseServerTime(text: string): Date {
  return new Date(namesZone(text) ? text : `${text}Z`);
}

/** As `parseServerTime`, with fractional seconds cut to milliseconds first. */
export function parseServerTimeTrimmed(text: string): Date {
  return parseServerTime(text.replace(/(\.\d{3})\d+/, '$1'));
}

export function captureTimeMs(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null;
  const t = parseServerTime(text).getTime();
  return Number.isNaN(t) ? null : t;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "MM/DD HH:mm" in local time, as zh-CN writes it; "" for an unreadable time. */
export function formatMonthDayTime(text: string): string {
  const d = parseServerTime(text);
  if (Number.isNaN(d.getTime())) return '';
  return `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

// ---- scores -------------------------------------------------------------------

function pairOf(v: unknown): [unknown, unknown] | null {
  if (!isObject(v)) return null;
  return v.home != null && v.away != null ? [v.home, v.away] : null;
}

function scoreObject(score: string | null | undefined): Obj | null {
  const r = parseJson(score);
  return r.ok && isObject(r.value) ? r.value : null;
}

export function fulltimeText(score: string | null | undefined): string {
  const obj = scoreObject(score);
  if (!obj) return '';
  const pair = pairOf(obj.fulltime) ?? pairOf(obj);
  return pair ? `${pair[0]} : ${pair[1]}` : '';
}

export function scoreText(score: string | null | undefined): string {
  const full = fulltimeText(score);
  if (full) return full;
  const pair = pairOf(scoreObject(score)?.halftime);
  return pair ? `${pair[0]} : ${pair[1]}` : '';
}

export function halftimePair(score: string | null | undefined): [number, number] | null {
  const pair = pairOf(scoreObject(score)?.halftime);
  return pair ? [pair[0] as number, pair[1] as number] : null;
}

export function isLive(status: string | null | undefined): boolean {
  return status === 'IN_PLAY' || status === 'PAUSED';
}

// ---- first-half facts -----------------------------------------------------------

const STAT_KEYS = ['possession', 'shots_on_target', 'attacks', 'dangerous_attacks'] as const;

// Values are taken as the service sends them; only a missing one becomes none.
const statValue = (v: unknown) => (v ?? null) as number | null;

export function firstHalfStatsOf(text: string | null | undefined): FirstHalfStats | null {
  const r = parseJson(text);
  if (!r.ok) return null;
  const src = isObject(r.value) ? r.value : {};
  const home = {} as SideStats;
  const away = {} as SideStats;
  for (const key of STAT_KEYS) {
    const v = isObject(src[key]) ? (src[key] as Obj) : {};
    home[key] = statValue(v.home);
    away[key] = statValue(v.away);
  }
  return { home, away };
}

export function isStatsEmpty(stats: FirstHalfStats | null | undefined): boolean {
  if (!stats) return true;
  return STAT_KEYS.every((k) => !stats.home[k] && !stats.away[k]);
}

export function firstHalfCorners(events: MatchEvent[] | null | undefined): [number, number] | null {
  if (!events || events.length === 0) return null;
  let home = 0;
  let away = 0;
  for (const e of events) {
    const type = typeof e.type === 'string' ? e.type : '';
    const minute = typeof e.minute === 'number' ? e.minute : 99;
    if (!type.toLowerCase().includes('corner') || minute > 45) continue;
    if (e.side === 'home') home++;
    else if (e.side === 'away') away++;
  }
  return [home, away];
}

/**
 * First-half corners from the statistics record's first-half figures (its
 * `corners`), else counted from the events: every view reads the same pair.
 */
export function halfTimeCorners(
  firstHalf: string | null | undefined,
  events: MatchEvent[] | null | undefined,
): [number, number] | null {
  const r = parseJson(firstHalf);
  const c = r.ok && isObject(r.value) && isObject(r.value.corners) ? r.value.corners : null;
  if (c && typeof c.home === 'number' && typeof c.away === 'number') return [c.home, c.away];
  return firstHalfCorners(events);
}

// ---- lottery tags -----------------------------------------------------------------

const isSet = (n: unknown): n is string | number => n != null && n !== '' && n !== 0;

export function lotteryTags(match: Pick<MatchRecord, 'jingcaiNumber' | 'beidanNumber'>): LotteryTag[] {
  const tags: LotteryTag[] = [];
  if (isSet(match.jingcaiNumber)) tags.push({ k: 'jc', t: '竞彩', n: match.jingcaiNumber });
  if (isSet(match.beidanNumber)) tags.push({ k: 'bd', t: '北单', n: match.beidanNumber });
  return tags;
}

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

export function handicapSummary(items: readonly OutcomeItem[]): HandicapSummary | null {
  const home = firstWith(items, 'Home');
  const away = firstWith(items, 'Away');
  if (!home || !away) return null;
  const line = firstNumber(home.value);
  if (line === null) return null;
  return { homeOdd: home.odd, awayOdd: away.odd, line, homeLets: line < 0, label: signedLine(line) };
}

export function overUnderSummary(items: readonly OutcomeItem[]): OverUnderSummary | null {
  const over = firstWith(items, 'Over');
  const under = firstWith(items, 'Under');
  if (!over || !under) return null;
  const line = firstNumber(over.value);
  if (line === null) return null;
  return { overOdd: over.odd, underOdd: under.odd, line, label: String(line) };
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

// ---- odds updates into the main-odds summary -------------------------------------------

export function parseOutcomeItems(text: string | null | undefined): OutcomeItem[] {
  const r = parseJson(text);
  if (!r.ok || !Array.isArray(r.value)) return [];
  return r.value.filter(
    (it): it is OutcomeItem => isObject(it) && typeof it.odd === 'string' && typeof it.value === 'string',
  );
}

const isLine = (line: number | null | undefined): line is number => typeof line === 'number' && Number.isFinite(line);

export function handicapFromItems(items: readonly OutcomeItem[], line?: number | null): HandicapSummary | null {
  const summary = handicapSummary(items);
  if (summary) return summary;
  const home = firstWith(items, 'Home');
  const away = firstWith(items, 'Away');
  if (!isLine(line) || !home || !away) return null;
  return { homeOdd: home.odd, awayOdd: away.odd, line, homeLets: line < 0, label: signedLine(line) };
}

export function overUnderFromItems(items: readonly OutcomeItem[], line?: number | null): OverUnderSummary | null {
  const summary = overUnderSummary(items);
  if (summary) return summary;
  const over = firstWith(items, 'Over');
  const under = firstWith(items, 'Under');
  if (!isLine(line) || !over || !under) return null;
  return { overOdd: over.odd, underOdd: under.odd, line, label: String(line) };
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

export function isFeedDown(connected: number, wanted: number): boolean {
  return wanted > 0 && connected === 0;
}
