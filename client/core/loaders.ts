// Loaders behind the detail views of one match. Requests go through `api`, so
// its short cache, in-flight sharing and cooldown apply underneath; three
// loaders keep a longer cache of their own, keyed by match id.
import { api } from './api';
import { PREFERRED_BOOKMAKERS } from './matches';
import type {
  GoalTiming,
  H2hRow,
  HtSnapshot,
  MatchEvent,
  MatchExtra,
  OddsHistoryReply,
  OpeningPrices,
  PriceLine,
  SnapshotPoint,
} from './types';

export const H2H_TTL_MS = 300_000;
export const OPENING_TTL_MS = 300_000;
export const OPENING_EMPTY_TTL_MS = 30_000;
export const EXTRA_TTL_MS = 30_000;
export const SNAPSHOT_RETRY_MS = 1500;
export const OWN_CACHE_MAX_ENTRIES = 200;
const EXTRA_EVENTS = 8;

export const EVENT_TYPE_LABELS: Readonly<Record<string, string>> = {
  GOAL: '进球',
  CORNER: '角球',
  YELLOW_CARD: '黄牌',
  RED_CARD: '红牌',
  SUBSTITUTION: '换人',
  PENALTY: '点球',
  OWN_GOAL: '乌龙',
  VAR: 'VAR',
};

interface Entry<T> {
  at: number;
  value: T;
}

const h2hCache = new Map<string, Entry<H2hRow[]>>();
const openingCache = new Map<string, Entry<OpeningPrices>>();
const extraCache = new Map<string, Entry<MatchExtra>>();

function store<T>(cache: Map<string, Entry<T>>, id: string, value: T): void {
  cache.set(id, { at: Date.now(), value });
  if (cache.size > OWN_CACHE_MAX_ENTRIES) cache.clear();
}

function fresh<T>(cache: Map<string, Entry<T>>, id: string, ttl: (value: T) => number): T | undefined {
  const e = cache.get(id);
  return e && Date.now() - e.at < ttl(e.value) ? e.value : undefined;
}

// Ids come from the service; encoding keeps one from reshaping the path.
const matchPath = (id: string, rest: string) => `/matches/${encodeURIComponent(id)}/${rest}`;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function flatten(reply: unknown, withHtSource: boolean): SnapshotPoint[] {
  const points: SnapshotPoint[] = [];
  const markets = isObject(reply) && Array.isArray(reply.markets) ? reply.markets : [];
  for (const m of markets) {
    if (!isObject(m) || !Array.isArray(m.bookmakers)) continue;
    for (const b of m.bookmakers) {
      if (!isObject(b)) continue;
      const point: SnapshotPoint = {
        capturedAt: b.capturedAt as string,
        bookmaker: b.bookmaker as string,
        market: m.market as string,
        handicapLine: typeof b.handicapLine === 'number' ? b.handicapLine : null,
        odds: b.odds as string,
      };
      if (withHtSource) point.htSource = typeof b.htSource === 'string' ? b.htSource : null;
      points.push(point);
    }
  }
  return points;
}

export async function loadH2h(id: string, token: string | null): Promise<H2hRow[]> {
  const hit = fresh(h2hCache, id, () => H2H_TTL_MS);
  if (hit) return hit;
  const data = await api<unknown>('GET', matchPath(id, 'h2h'), { token });
  const rows = Array.isArray(data) ? (data as H2hRow[]) : [];
  store(h2hCache, id, rows);
  return rows;
}

export async function loadHtSnapshot(id: string, token: string | null): Promise<HtSnapshot> {
  const data = await api<unknown>('GET', matchPath(id, 'ht-snapshot'), { token });
  const reason = isObject(data) && typeof data.reason === 'string' ? data.reason : null;
  return { points: flatten(data, true), reason };
}

export async function loadOpeningSnapshot(id: string, token: string | null): Promise<SnapshotPoint[]> {
  const data = await api<unknown>('GET', matchPath(id, 'opening-snapshot'), { token });
  return flatten(data, false);
}

export function loadOddsHistory(id: string, token: string | null): Promise<OddsHistoryReply> {
  return api<OddsHistoryReply>('GET', matchPath(id, 'odds-history?limit=100&mainOnly=true'), { token });
}

// ---- opening prices -------------------------------------------------------------

type Kind = 'ah' | 'ou';
const MARKETS: Record<Kind, string[]> = { ah: ['Asian Handicap'], ou: ['Over/Under', 'Goal Line'] };

function priceLine(point: SnapshotPoint, kind: Kind): PriceLine | null {
  let items: unknown;
  try {
    items = JSON.parse(point.odds);
  } catch {
    return null;
  }
  if (!Array.isArray(items)) return null;
  const named = items.filter(
    (it): it is { value: string; odd?: unknown } => isObject(it) && typeof it.value === 'string',
  );
  const price = (name: string) => {
    const it = named.find((x) => x.value === name || x.value.startsWith(`${name} `));
    return it && typeof it.odd === 'string' ? it.odd : '—';
  };
  const [sideA, sideB] = kind === 'ah' ? ['Home', 'Away'] : ['Over', 'Under'];
  let line: number | null = null;
  const lead = named.find((x) => x.value.startsWith(`${sideA} `));
  if (lead) {
    const m = /^\s*([+-]?\d+(?:\.\d+)?)/.exec(lead.value.slice(sideA.length + 1));
    if (m && Number.isFinite(Number(m[1]))) line = Number(m[1]);
  }
  if (line === null)
    line = typeof point.handicapLine === 'number' && Number.isFinite(point.handicapLine) ? point.handicapLine : 0;
  const label = kind === 'ah' && line > 0 ? `+${line}` : String(line);
  return { line, label, a: price(sideA), b: price(sideB) };
}

function openingLine(points: SnapshotPoint[], kind: Kind): PriceLine | null {
  const pts = points.filter((p) => MARKETS[kind].includes(p.market));
  if (pts.length === 0) return null;
  const bookmaker = PREFERRED_BOOKMAKERS.find((b) => pts.some((p) => p.bookmaker === b)) ?? pts[0].bookmaker;
  let earliest: SnapshotPoint | null = null;
  for (const p of pts) {
    if (p.bookmaker !== bookmaker) continue;
    if (!earliest || String(p.capturedAt ?? '') < String(earliest.capturedAt ?? '')) earliest = p;
  }
  return earliest ? priceLine(earliest, kind) : null;
}

function halftimeLine(points: SnapshotPoint[], kind: Kind): PriceLine | null {
  const pts = points.filter((p) => MARKETS[kind].includes(p.market));
  const point = pts.find((p) => p.bookmaker === 'Bet365') ?? pts[0];
  return point ? priceLine(point, kind) : null;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function onceMore<T>(load: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await load();
  } catch {
    await sleep(SNAPSHOT_RETRY_MS);
    try {
      return await load();
    } catch {
      return fallback;
    }
  }
}

/** Opening and half-time price lines; never fails because of the service. */
export async function loadOpeningPrices(id: string, token: string | null): Promise<OpeningPrices> {
  const hit = fresh(openingCache, id, (v) => (v.ah || v.ou ? OPENING_TTL_MS : OPENING_EMPTY_TTL_MS));
  if (hit) return hit;
  const opening = await onceMore(() => loadOpeningSnapshot(id, token), []);
  const ah = openingLine(opening, 'ah');
  const ou = openingLine(opening, 'ou');
  const ht = await onceMore(async () => (await loadHtSnapshot(id, token)).points, []);
  const value: OpeningPrices = { ah, ou, htAh: halftimeLine(ht, 'ah'), htOu: halftimeLine(ht, 'ou') };
  store(openingCache, id, value);
  return value;
}

/** Goal timing, latest events and live statistics; each request may fail on its own. */
export async function loadMatchExtra(id: string, token: string | null): Promise<MatchExtra> {
  const hit = fresh(extraCache, id, () => EXTRA_TTL_MS);
  if (hit) return hit;
  const [timing, events, stats] = await Promise.all([
    api<unknown>('GET', matchPath(id, 'goal-timing?window=30'), { token }).catch(() => null),
    api<unknown>('GET', matchPath(id, 'events'), { token }).catch(() => []),
    api<unknown>('GET', matchPath(id, 'live-stats'), { token }).catch(() => null),
  ]);
  const value: MatchExtra = {
    timing: isObject(timing) && Array.isArray(timing.home) ? (timing as unknown as GoalTiming) : null,
    events: Array.isArray(events) ? (events.slice(-EXTRA_EVENTS) as MatchEvent[]) : [],
    stats: stats ?? null,
  };
  store(extraCache, id, value);
  return value;
}
