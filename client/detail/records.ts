// Record shapes and readers the detail panels need. Interim copies of the
// client core's readers; this module turns into re-exports once the core
// module exports them, so the panels keep importing from here.

export interface OutcomeItem {
  value: string;
  odd: string;
}

export interface BookmakerRecord {
  bookmaker: string;
  odds: string;
  capturedAt: string;
  handicapLine?: number | null;
}

export interface MarketRecord {
  market: string;
  bookmakers: BookmakerRecord[];
}

export interface OddsReply {
  markets: MarketRecord[];
}

export interface MatchLike {
  id?: string;
  status?: string;
  kickoffTime?: string;
  score?: string | null;
  homeTeamId?: string | number | null;
  awayTeamId?: string | number | null;
}

/** A point of the odds history or of an opening / half-time snapshot. */
export interface SnapshotPoint {
  capturedAt: string;
  bookmaker: string;
  market: string;
  handicapLine?: number | null;
  odds: string;
  htSource?: string | null;
}

export interface FirstHalfSide {
  possession: number | null;
  shots_on_target: number | null;
  attacks: number | null;
  dangerous_attacks: number | null;
}

export interface FirstHalfStats {
  home: FirstHalfSide;
  away: FirstHalfSide;
}

export const PREFERRED_BOOKMAKERS = ['Bet365', 'Crown', 'Macauslot', 'Pinnacle'] as const;

const ZONE_RE = /[+-]\d{2}:?\d{2}$/;

function namesZone(text: string): boolean {
  return /[Zz]/.test(text) || ZONE_RE.test(text);
}

/** Service time; a text without zone is UTC. */
export function parseServerTime(text: string): Date {
  return new Date(namesZone(text) ? text : `${text}Z`);
}

/** As `parseServerTime`, with fractional seconds cut to milliseconds first. */
export function parseServerTimeTrimmed(text: string): Date {
  return parseServerTime(text.replace(/\.(\d{3})\d+/, '.$1'));
}

export function firstNumber(text: string): number | null {
  const m = /-?\d+(?:\.\d+)?/.exec(text);
  return m ? Number(m[0]) : null;
}

const SIDE_WORDS: ReadonlyArray<[string, string]> = [
  ['Home', '主'],
  ['Away', '客'],
  ['Draw', '平'],
  ['Over', '大'],
  ['Under', '小'],
];

/** Chinese selection label; with the flag the away side shows the home side's sign. */
export function outcomeLabel(value: string, flipAwaySign: boolean): string {
  let out = value;
  for (const [word, label] of SIDE_WORDS) {
    if (value.startsWith(word)) {
      out = label + value.slice(word.length);
      break;
    }
  }
  if (flipAwaySign && out.startsWith('客')) {
    out = out.replace(/([+-])(\d+(?:\.\d+)?)/, (_m, sign: string, num: string) => (sign === '+' ? '-' : '+') + num);
  }
  return out;
}

function parseItemList(text: unknown): unknown[] | null {
  if (typeof text !== 'string') return null;
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

/** Outcome items of a JSON text; null when it is not JSON or not a list. */
export function parseOddsList(text: unknown): OutcomeItem[] | null {
  return parseItemList(text) as OutcomeItem[] | null;
}

/** Items of the preferred bookmaker's latest snapshot of one market. */
export function latestMarketOdds(markets: MarketRecord[] | null | undefined, name: string): OutcomeItem[] | null {
  if (!Array.isArray(markets)) return null;
  const market = markets.find((m) => m && m.market === name);
  if (!market || !Array.isArray(market.bookmakers)) return null;
  const kept = new Map<string, { at: string; items: OutcomeItem[] }>();
  for (const rec of market.bookmakers) {
    const items = parseOddsList(rec?.odds);
    if (!items) continue;
    const at = String(rec.capturedAt ?? '');
    const prev = kept.get(rec.bookmaker);
    if (!prev || at > prev.at) kept.set(rec.bookmaker, { at, items });
  }
  for (const name of PREFERRED_BOOKMAKERS) {
    const k = kept.get(name);
    if (k) return k.items;
  }
  const first = kept.values().next();
  return first.done ? null : first.value.items;
}

function jsonObject(text: unknown): Record<string, unknown> | null {
  if (typeof text !== 'string' || !text) return null;
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function halftimePair(score: string | null | undefined): [number, number] | null {
  const obj = jsonObject(score);
  const ht = obj?.halftime as { home?: unknown; away?: unknown } | undefined;
  if (!ht || ht.home == null || ht.away == null) return null;
  return [ht.home as number, ht.away as number];
}

const FIRST_HALF_KEYS = ['possession', 'shots_on_target', 'attacks', 'dangerous_attacks'] as const;

export function firstHalfStatsOf(text: string | null | undefined): FirstHalfStats | null {
  const obj = jsonObject(text);
  if (!obj) return null;
  const side = (which: 'home' | 'away'): FirstHalfSide => {
    const out = {} as FirstHalfSide;
    for (const key of FIRST_HALF_KEYS) {
      const pair = obj[key] as Record<string, unknown> | null | undefined;
      const v = pair && typeof pair === 'object' ? pair[which] : undefined;
      out[key] = typeof v === 'number' ? v : null;
    }
    return out;
  };
  return { home: side('home'), away: side('away') };
}

export function isStatsEmpty(stats: FirstHalfStats | null | undefined): boolean {
  if (!stats) return true;
  return [stats.home, stats.away].every((s) => FIRST_HALF_KEYS.every((k) => s[k] == null || s[k] === 0));
}

export interface MatchEvent {
  type?: string | null;
  minute?: number | null;
  side?: string | null;
}

export function firstHalfCorners(events: MatchEvent[] | null | undefined): [number, number] | null {
  if (!Array.isArray(events) || events.length === 0) return null;
  let home = 0;
  let away = 0;
  for (const e of events) {
    const type = String(e?.type ?? '').toLowerCase();
    const minute = typeof e?.minute === 'number' ? e.minute : 99;
    if (!type.includes('corner') || minute > 45) continue;
    if (e.side === 'home') home++;
    else if (e.side === 'away') away++;
  }
  return [home, away];
}
