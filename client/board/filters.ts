// Board filters, the visible list and the pins.
import { lotteryTags } from '../core/matches';
import { kickoffTimeMs } from '../core/times';
import { parseFulltime } from '../core/score';
import { readJson, writeJson } from '../core/storage';

export type StatusTab = 'all' | 'live' | 'upcoming' | 'finished';
export type LotteryKey = '' | 'jc' | 'bd';
export type BookmakerKey = '' | 'Crown' | 'Bet365';

export interface FilterState {
  statusTab: StatusTab;
  leagueFilter: string;
  lotteryFilter: LotteryKey;
  bookmakerFilter: BookmakerKey;
}

export interface FilterableMatch {
  id: string;
  status: string;
  leagueName?: string | null;
  leagueNameI18n?: string | null;
  jingcaiNumber?: string | number | null;
  beidanNumber?: string | number | null;
}

export const PINS_KEY = 'aa-pinned-matches';

export const STATUS_TABS: ReadonlyArray<{ key: StatusTab; label: string }> = [
  { key: 'all', label: '全部' },
  { key: 'live', label: '进行中' },
  { key: 'upcoming', label: '未开赛' },
  { key: 'finished', label: '完场' },
];

export const LOTTERY_OPTIONS: ReadonlyArray<{ value: LotteryKey; label: string }> = [
  { value: '', label: '全部体彩' },
  { value: 'jc', label: '竞彩' },
  { value: 'bd', label: '北单' },
];

export const BOOKMAKER_OPTIONS: ReadonlyArray<{ value: BookmakerKey; label: string }> = [
  { value: '', label: '全部' },
  { value: 'Crown', label: '皇冠开盘' },
  { value: 'Bet365', label: '365开盘' },
];

export function leagueDisplay(m: Pick<FilterableMatch, 'leagueName' | 'leagueNameI18n'>): string {
  return m.leagueNameI18n || m.leagueName || '';
}

/** Lottery keys of a match, in the order 竞彩, 北单. */
export function lotteryKeys(m: FilterableMatch): Array<'jc' | 'bd'> {
  return lotteryTags(m).map((t) => t.k);
}

export function isFilterActive(f: FilterState): boolean {
  return f.statusTab !== 'all' || f.leagueFilter !== '' || f.lotteryFilter !== '' || f.bookmakerFilter !== '';
}

function statusPasses(tab: StatusTab, status: string): boolean {
  switch (tab) {
    case 'live':
      return status === 'IN_PLAY' || status === 'PAUSED';
    case 'upcoming':
      return status === 'NS';
    case 'finished':
      return status === 'FINISHED';
    default:
      return true;
  }
}

export function visibleList<T extends FilterableMatch>(
  list: readonly T[],
  f: FilterState,
  pinnedIds: ReadonlySet<string>,
  openingBookmakers: ReadonlyMap<string, readonly string[]>,
): T[] {
  const pinned: T[] = [];
  const rest: T[] = [];
  for (const m of list) {
    if (!statusPasses(f.statusTab, m.status)) continue;
    if (f.leagueFilter && leagueDisplay(m) !== f.leagueFilter) continue;
    if (f.lotteryFilter && !lotteryKeys(m).includes(f.lotteryFilter)) continue;
    if (f.bookmakerFilter) {
      const books = openingBookmakers.get(m.id);
      if (!books || !books.includes(f.bookmakerFilter)) continue;
    }
    (pinnedIds.has(m.id) ? pinned : rest).push(m);
  }
  return pinned.concat(rest);
}

/** Distinct competition names of the whole board list, by character code. */
export function competitionOptions(list: readonly FilterableMatch[]): string[] {
  const set = new Set<string>();
  for (const m of list) {
    const name = leagueDisplay(m);
    if (name) set.add(name);
  }
  return [...set].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Distinct bookmaker names over all markets of an odds reply. */
export function bookmakerNames(reply: unknown): string[] {
  const out = new Set<string>();
  const markets = (reply as { markets?: unknown } | null)?.markets;
  if (!Array.isArray(markets)) return [];
  for (const mk of markets) {
    const books = (mk as { bookmakers?: unknown } | null)?.bookmakers;
    if (!Array.isArray(books)) continue;
    for (const b of books) {
      const name = (b as { bookmaker?: unknown } | null)?.bookmaker;
      if (typeof name === 'string') out.add(name);
    }
  }
  return [...out];
}

// ---- pins -------------------------------------------------------------------

/** The pinned ids as both windows read them from the storage. */
export function readPins(storage: Pick<Storage, 'getItem'> | null): string[] {
  const v = readJson(storage, PINS_KEY);
  return Array.isArray(v) ? pinIds(v) : [];
}

/** Ids as texts, without repeats; what is neither a text nor a number is no id. */
export function pinIds(list: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const id of list) {
    const s = typeof id === 'string' ? id : typeof id === 'number' ? String(id) : null;
    if (s !== null && !out.includes(s)) out.push(s);
  }
  return out;
}

export function writePins(storage: Pick<Storage, 'setItem'> | null, ids: readonly string[]): void {
  // Storage full: pins stay in memory for this board.
  writeJson(storage, PINS_KEY, ids);
}

/** Toggles a pin: removed when present, else appended at the end. */
export function togglePinList(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}

// ---- opening-bookmaker loader -------------------------------------------------

export interface OpeningLoaderDeps {
  /** Current filter value; read before each batch. */
  filter: () => string;
  /** Board-list match ids without an entry yet (taken once per run). */
  missingIds: () => string[];
  getToken: () => Promise<string | null>;
  fetchOdds: (id: string, token: string | null) => Promise<unknown>;
  store: (id: string, books: string[]) => void;
  /** True once the owner is gone: no further batch is asked for. */
  stopped?: () => boolean;
}

export const OPENING_BATCH = 6;

/** Runs one loader pass; returns a function to call on every filter change. */
export function makeOpeningBookmakerLoader(deps: OpeningLoaderDeps): () => Promise<void> {
  let running = false;
  return async () => {
    if (!deps.filter() || running) return;
    running = true;
    try {
      const token = await deps.getToken();
      const ids = deps.missingIds();
      for (let i = 0; i < ids.length && deps.filter() && !deps.stopped?.(); i += OPENING_BATCH) {
        const batch = ids.slice(i, i + OPENING_BATCH);
        const results = await Promise.allSettled(batch.map((id) => deps.fetchOdds(id, token)));
        let failed = false;
        results.forEach((r, k) => {
          if (r.status === 'fulfilled') deps.store(batch[k], bookmakerNames(r.value));
          else failed = true;
        });
        if (failed) break;
      }
    } finally {
      running = false;
    }
  };
}

// ---- column sort ----------------------------------------------------------------

export type SortKey = 'time' | 'league' | 'score' | 'status';
export type SortDir = 'asc' | 'desc';
export interface SortState {
  key: SortKey;
  dir: SortDir;
}

export interface SortableMatch extends FilterableMatch {
  kickoffTime?: string | null;
  score?: string | null;
  elapsed?: number | null;
}

/** Header click: the same column flips its direction; another starts with its natural one. */
export function nextSort(current: SortState | null, key: SortKey): SortState {
  if (current?.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: key === 'score' ? 'desc' : 'asc' };
}

const collator = new Intl.Collator('zh-CN');
const statusRank = (status: string) =>
  status === 'IN_PLAY' || status === 'PAUSED' ? 0 : status === 'NS' ? 1 : status === 'FINISHED' ? 2 : 3;

/** Sort value of a match for a column; null sorts last in both directions. */
function sortValue(m: SortableMatch, key: SortKey): number | string | null {
  switch (key) {
    case 'time':
      return kickoffTimeMs(m.kickoffTime);
    case 'league':
      return leagueDisplay(m) || null;
    case 'score': {
      const p = parseFulltime(m.score);
      // Total goals first, the home side's goals break ties.
      return p ? p.home + p.away + p.home / 1000 : null;
    }
    case 'status':
      return statusRank(m.status);
  }
}

function compareValues(a: number | string, b: number | string): number {
  return typeof a === 'string' && typeof b === 'string' ? collator.compare(a, b) : Number(a) - Number(b);
}

/**
 * The table's order: pinned rows stay first; the rest by the chosen column,
 * ties by kick-off. Without a chosen column in-play and upcoming matches keep
 * the board's order and finished ones come newest first.
 */
export function sortRows<T extends SortableMatch>(
  list: readonly T[],
  sort: SortState | null,
  pinned: ReadonlySet<string>,
): T[] {
  const kickOf = (m: T) => kickoffTimeMs(m.kickoffTime) ?? Number.POSITIVE_INFINITY;
  if (!sort) {
    // The board's own order runs on every live update: one pass, and only the
    // finished matches sorted (newest first, ties in list order).
    const first: T[] = [];
    const open: T[] = [];
    const done: T[] = [];
    for (const m of list) (pinned.has(m.id) ? first : statusRank(m.status) >= 2 ? done : open).push(m);
    if (done.length > 1) {
      const at = new Map(done.map((m, i) => [m, i]));
      done.sort((a, b) => kickOf(b) - kickOf(a) || at.get(a)! - at.get(b)!);
    }
    return first.concat(open, done);
  }
  const kick = new Map(list.map((m) => [m.id, kickOf(m)]));
  const byKick = (a: T, b: T) => kick.get(a.id)! - kick.get(b.id)!;
  const index = new Map(list.map((m, i) => [m.id, i]));
  const cmp = (a: T, b: T): number => {
    const pa = pinned.has(a.id);
    if (pa !== pinned.has(b.id)) return pa ? -1 : 1;
    if (pa) return index.get(a.id)! - index.get(b.id)!;
    const va = sortValue(a, sort.key);
    const vb = sortValue(b, sort.key);
    if (va === null || vb === null) {
      if (va !== vb) return va === null ? 1 : -1;
    } else {
      const c = compareValues(va, vb);
      if (c !== 0) return sort.dir === 'asc' ? c : -c;
    }
    const k = byKick(a, b);
    return (sort.dir === 'asc' ? k : -k) || index.get(a.id)! - index.get(b.id)!;
  };
  return [...list].sort(cmp);
}
