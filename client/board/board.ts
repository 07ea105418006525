// Pure rules of the board's main loop: ordering, paged fetches, polling
// rotation, which ids to keep on the live feed, the tick payload, the idle
// rule and the board cache.
import { isLive, parseServerTime } from '../core/matches';
import type { MainOddsSummary, MatchRecord } from '../core/types';
import { readJson, writeJson } from '../core/storage';

export { isLive };

export const RELOAD_MS = 20_000;
export const REFRESH_MS = 5_000;
export const TICK_MS = 10_000;
export const IDLE_CHECK_MS = 15_000;
export const IDLE_AFTER_MS = 300_000;
export const RESYNC_MS = 30_000;
export const POLL_MS = 30_000;
export const POLL_ALIVE_MS = 45_000;
export const SELECTED_ODDS_MS = 5_000;
export const TICK_THROTTLE_MS = 1_000;
export const PAGE_SIZE = 100;
export const MAX_PAGES = 6;
export const MAX_RECORDS = 600;
export const POLL_BATCH = 20;
export const SUMMARY_LIMIT = 60;
export const SUMMARY_WORKERS = 4;
export const BOARD_CACHE_KEY = 'aa-board-cache';
export const BOARD_CACHE_SIZE = 120;
export const BOARD_CACHE_MAX_AGE_MS = 600_000;
export const FINISHED_PATH = '/matches?status=FINISHED&pageSize=30';

export const DETAIL_TABS = [
  { key: 'odds', label: '盘口' },
  { key: 'analysis', label: '分析' },
  { key: 'odds-history', label: '变动' },
  { key: 'stats', label: '数据' },
  { key: 'quant', label: '量化' },
  { key: 'recent-form', label: '近况' },
  { key: 'h2h', label: '交锋' },
  { key: 'lineups', label: '阵容' },
  { key: 'intel-brief', label: '情报' },
] as const;
export type DetailTab = (typeof DETAIL_TABS)[number]['key'];

export const IDLE_BANNER_TEXT = '长时间未操作，已暂停自动刷新 · 点击此处或按任意键恢复';

/** Service time text → ms (UTC when the text names no zone); NaN when unreadable. */
export function serverTimeMs(text: string | null | undefined): number {
  if (!text) return NaN;
  return parseServerTime(text).getTime();
}

function group(status: string): number {
  return isLive(status) ? 0 : status === 'NS' ? 1 : 2;
}

/** In play first, then not started, then the rest; by kick-off within a group; stable. */
export function orderMatches<T extends Pick<MatchRecord, 'status' | 'kickoffTime'>>(list: readonly T[]): T[] {
  const keyed = list.map((m, i) => ({ m, i, g: group(m.status), k: serverTimeMs(m.kickoffTime) }));
  keyed.sort((a, b) => {
    if (a.g !== b.g) return a.g - b.g;
    const ka = Number.isNaN(a.k) ? Infinity : a.k;
    const kb = Number.isNaN(b.k) ? Infinity : b.k;
    if (ka !== kb) return ka < kb ? -1 : 1;
    return a.i - b.i;
  });
  return keyed.map((x) => x.m);
}

export type ApiFn = (
  method: string,
  path: string,
  opts?: { token?: string | null; fresh?: boolean },
) => Promise<unknown>;

/** Reads up to six pages of 100 and at most `max` records; any failed page fails the fetch. */
export async function fetchPages(
  api: ApiFn,
  path: string,
  token: string | null,
  max = MAX_RECORDS,
): Promise<MatchRecord[]> {
  return (await fetchPagesAsOf(api, path, token, () => undefined, Date.now, max)).records;
}

/** A paged list and the moment its oldest page was asked for. */
export interface PagedList {
  records: MatchRecord[];
  asOf: number;
}

/**
 * `fetchPages` that also tells how old the list is: a page served from a cache
 * or shared with a request already in flight is as old as that request
 * (`sentAt`), otherwise as old as the call that asked for it.
 */
export async function fetchPagesAsOf(
  api: ApiFn,
  path: string,
  token: string | null,
  sentAt: (reply: unknown) => number | undefined,
  now: () => number,
  max = MAX_RECORDS,
): Promise<PagedList> {
  let asOf = Infinity;
  const out: MatchRecord[] = [];
  const seen = new Set<string>();
  const sep = path.includes('?') ? '&' : '?';
  for (let page = 1; page <= MAX_PAGES; page++) {
    const asked = now();
    const reply = (await api('GET', `${path}${sep}pageSize=${PAGE_SIZE}&pageNum=${page}`, { token })) as {
      records?: MatchRecord[];
      total?: number;
    } | null;
    asOf = Math.min(asOf, sentAt(reply) ?? asked);
    const records = Array.isArray(reply?.records) ? reply.records : [];
    for (const r of records) {
      if (!r || seen.has(String(r.id))) continue;
      seen.add(String(r.id));
      out.push(r);
    }
    const total = typeof reply?.total === 'number' ? reply.total : out.length;
    if (out.length >= total || records.length === 0 || out.length >= max) break;
  }
  return { records: out, asOf: asOf === Infinity ? now() : asOf };
}

/** Joins the in-play and not-started lists, in-play first, dropping later duplicates. */
export function joinLists(live: readonly MatchRecord[], upcoming: readonly MatchRecord[]): MatchRecord[] {
  const seen = new Set<string>();
  const out: MatchRecord[] = [];
  for (const m of [...live, ...upcoming]) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    out.push(m);
  }
  return orderMatches(out);
}

/** The matches of one polling round and the next cursor. */
export function pollSelection<T>(live: readonly T[], cursor: number): { taken: T[]; cursor: number } {
  const b = live.length;
  if (b === 0) return { taken: [], cursor: 0 };
  if (b <= POLL_BATCH) return { taken: [...live], cursor: (cursor + POLL_BATCH) % b };
  const taken: T[] = [];
  for (let i = 0; i < POLL_BATCH; i++) taken.push(live[(cursor + i) % b]);
  return { taken, cursor: (cursor + POLL_BATCH) % b };
}

export function computeDesiredLiveIds(
  idle: boolean,
  selected: Pick<MatchRecord, 'id' | 'status'> | null,
  pinnedIds: readonly string[],
  byId: ReadonlyMap<string, Pick<MatchRecord, 'status'>>,
  visible: readonly Pick<MatchRecord, 'id' | 'status'>[],
): string[] {
  if (idle) return [];
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (id: string) => {
    if (!seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  };
  if (selected && isLive(selected.status)) add(selected.id);
  for (const id of pinnedIds) {
    const m = byId.get(id);
    if (m && isLive(m.status)) add(id);
  }
  for (const m of visible) if (isLive(m.status)) add(m.id);
  return out;
}

export interface TickMatch {
  id: string;
  homeTeamName: string;
  awayTeamName: string;
  homeTeamNameI18n: string | null;
  awayTeamNameI18n: string | null;
  status: string;
  statusShort: string | null | undefined;
  elapsed: number | null;
  score: string | null | undefined;
  kickoffTime: string;
  /** When the sender's live fields of this match were asked for; the tick's `ts` when absent. */
  asOf?: number;
}

export interface TickPayload {
  matches: TickMatch[];
  odds: Record<string, MainOddsSummary>;
  ts: number;
}

export function buildTickPayload(
  list: readonly MatchRecord[],
  pinnedIds: readonly string[],
  mainOdds: ReadonlyMap<string, MainOddsSummary>,
  now: number,
): TickPayload {
  const pins = new Set(pinnedIds);
  const rank = (m: MatchRecord) => (pins.has(m.id) ? 0 : isLive(m.status) ? 1 : m.status === 'NS' ? 2 : 3);
  const chosen = list
    .filter((m) => pins.has(m.id) || isLive(m.status))
    .map((m, i) => ({ m, i, r: rank(m), k: serverTimeMs(m.kickoffTime) }));
  chosen.sort((a, b) => {
    if (a.r !== b.r) return a.r - b.r;
    const ka = Number.isNaN(a.k) ? Infinity : a.k;
    const kb = Number.isNaN(b.k) ? Infinity : b.k;
    if (ka !== kb) return ka < kb ? -1 : 1;
    return a.i - b.i;
  });
  const odds: Record<string, MainOddsSummary> = {};
  const matches = chosen.map(({ m }) => {
    const s = mainOdds.get(m.id);
    if (s) odds[m.id] = s;
    return tickMatch(m);
  });
  return { matches, odds, ts: now };
}

/** The slim record the widget shows (from the tick or its own loads). */
export function tickMatch(m: MatchRecord): TickMatch {
  return {
    id: String(m.id),
    homeTeamName: m.homeTeamName,
    awayTeamName: m.awayTeamName,
    homeTeamNameI18n: m.homeTeamNameI18n ?? null,
    awayTeamNameI18n: m.awayTeamNameI18n ?? null,
    status: m.status,
    statusShort: m.statusShort,
    elapsed: m.elapsed ?? null,
    score: m.score,
    kickoffTime: m.kickoffTime,
  };
}

/** One 15 s idle check: the new idle flag. Pins keep the board awake. */
export function idleStep(
  idle: boolean,
  pinCount: number,
  now: number,
  lastActivityAt: number,
  idleAfterMs = IDLE_AFTER_MS,
): boolean {
  if (pinCount > 0) return false;
  if (!idle && now - lastActivityAt > idleAfterMs) return true;
  return idle;
}

export function liveStatusLabel(liveConnected: boolean, pollingAlive: boolean): { text: string; on: boolean } {
  if (liveConnected) return { text: '实时已连接', on: true };
  if (pollingAlive) return { text: '实时已连接（轮询兜底）', on: true };
  return { text: '实时连接中…', on: false };
}

export function saveBoardCache(
  storage: Pick<Storage, 'setItem'> | null,
  list: readonly MatchRecord[],
  now: number,
): void {
  // The cache is a convenience: a full storage just goes without it.
  writeJson(storage, BOARD_CACHE_KEY, { ts: now, matches: list.slice(0, BOARD_CACHE_SIZE) });
}

export function restoreBoardCache(storage: Pick<Storage, 'getItem'> | null, now: number): MatchRecord[] | null {
  const v = readJson(storage, BOARD_CACHE_KEY) as { ts?: unknown; matches?: unknown } | null | undefined;
  if (!v || typeof v !== 'object' || !Array.isArray(v.matches) || v.matches.length === 0) return null;
  if (typeof v.ts !== 'number' || !(now - v.ts < BOARD_CACHE_MAX_AGE_MS)) return null;
  return (v.matches as MatchRecord[]).map((m) => ({ ...m, elapsed: null }));
}

/** Runs tasks in order with at most `n` at once; failures are the tasks' own business. */
export async function runWorkers(tasks: ReadonlyArray<() => Promise<void>>, n = SUMMARY_WORKERS): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const t = tasks[next++];
      try {
        await t();
      } catch {
        /* each task handles its own failure */
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(n, tasks.length) }, worker));
}

export function teamNames(
  m: Pick<MatchRecord, 'homeTeamName' | 'homeTeamNameI18n' | 'awayTeamName' | 'awayTeamNameI18n'>,
): {
  home: string;
  away: string;
} {
  return { home: m.homeTeamNameI18n || m.homeTeamName || '', away: m.awayTeamNameI18n || m.awayTeamName || '' };
}
