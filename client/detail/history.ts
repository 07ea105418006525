// Odds history rows: opening, half-time and current price per bookmaker and
// selection, every change in between and the net change.
import { parseOddsList, parseServerTime, type SnapshotPoint } from './records';

export type StepDir = 'flat' | 'up' | 'down';

export interface HistoryStep {
  odd: string;
  at: string;
  dir: StepDir;
}

export interface HtStep extends HistoryStep {
  source: string | null;
}

export interface HistoryRow {
  bookmaker: string;
  market: string;
  value: string;
  opening: HistoryStep;
  current: HistoryStep;
  ht: HtStep | null;
  /** Newest first. */
  history: HistoryStep[];
  net: number;
  changed: boolean;
}

/** The 变动 tab names markets as every other view does. */
export { marketLabel as historyMarketLabel } from '../core/names';

const HT_SOURCE_LABELS: Readonly<Record<string, string>> = {
  pre_ht_last_tick: '收盘',
  current_snapshot: '最后已知',
};

const HT_REASON_LABELS: Readonly<Record<string, string>> = {
  not_paused_yet: '未到中场',
  paused_passed: '中场已过',
  no_paused_record: '暂无中场盘',
};

export function htSourceLabel(source: string | null | undefined): string | null {
  return source && Object.hasOwn(HT_SOURCE_LABELS, source) ? HT_SOURCE_LABELS[source] : null;
}

export function htReasonLabel(reason: string | null | undefined): string | null {
  return reason && Object.hasOwn(HT_REASON_LABELS, reason) ? HT_REASON_LABELS[reason] : null;
}

// One formatter for every step: toLocaleTimeString builds a new one per call,
// and a history reply holds thousands of steps.
let clockFormat: Intl.DateTimeFormat | null = null;

/** Local time of day, "HH:MM"; a text without zone is UTC. */
export function formatClock(text: string | null | undefined): string {
  if (!text) return '';
  const d = parseServerTime(text);
  if (Number.isNaN(d.getTime())) return '';
  clockFormat ??= new Intl.DateTimeFormat('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
  return clockFormat.format(d);
}

/** Distinct markets in order of first occurrence. */
export function historyMarkets(points: SnapshotPoint[] | null | undefined): string[] {
  const seen = new Set<string>();
  for (const p of points ?? []) if (p && typeof p.market === 'string') seen.add(p.market);
  return [...seen];
}

function htMarketMatches(pointMarket: string, wanted: string): boolean {
  return pointMarket === wanted || (wanted === 'Over/Under' && pointMarket === 'Goal Line');
}

function halfTimeStep(
  row: { bookmaker: string; market: string; value: string },
  market: string | null,
  htPoints: SnapshotPoint[],
): HtStep | null {
  const wanted = market ?? row.market;
  let best: SnapshotPoint | null = null;
  for (const p of htPoints) {
    if (!p || p.bookmaker !== row.bookmaker || !htMarketMatches(p.market, wanted)) continue;
    // Equal texts: the later point in list order wins.
    if (!best || String(p.capturedAt ?? '') >= String(best.capturedAt ?? '')) best = p;
  }
  if (!best) return null;
  const items = parseOddsList(best.odds);
  if (!items) return null;
  const base = row.value.split(' ')[0];
  const hit = items.find(
    (it) => typeof it?.value === 'string' && (it.value === base || it.value.startsWith(`${base} `)),
  );
  if (!hit) return null;
  return { odd: String(hit.odd), at: formatClock(best.capturedAt), dir: 'flat', source: best.htSource ?? null };
}

export function buildHistoryRows(
  points: SnapshotPoint[] | null | undefined,
  market: string | null = null,
  htPoints: SnapshotPoint[] | null = null,
): HistoryRow[] {
  interface Group {
    bookmaker: string;
    market: string;
    value: string;
    snaps: { at: string; odd: string }[];
  }
  const groups = new Map<string, Group>();
  for (const p of points ?? []) {
    if (!p || (market != null && p.market !== market)) continue;
    const items = parseOddsList(p.odds);
    if (!items) continue;
    for (const it of items) {
      const value = String(it?.value ?? '');
      // Grouped without the market, so "Goal Line" and "Over/Under" prices join.
      const key = `${p.bookmaker}|${value}`;
      let g = groups.get(key);
      if (!g) {
        g = { bookmaker: p.bookmaker, market: p.market, value, snaps: [] };
        groups.set(key, g);
      }
      g.snaps.push({ at: String(p.capturedAt ?? ''), odd: String(it?.odd ?? '') });
    }
  }

  const rows: HistoryRow[] = [];
  for (const g of groups.values()) {
    const snaps = [...g.snaps].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
    const steps: HistoryStep[] = [];
    for (const s of snaps) {
      const last = steps[steps.length - 1];
      if (last && Number(s.odd) === Number(last.odd)) continue;
      const dir: StepDir = !last ? 'flat' : Number(s.odd) > Number(last.odd) ? 'up' : 'down';
      steps.push({ odd: s.odd, at: formatClock(s.at), dir });
    }
    if (steps.length === 0) continue;
    const opening = steps[0];
    const current = steps[steps.length - 1];
    rows.push({
      bookmaker: g.bookmaker,
      market: g.market,
      value: g.value,
      opening,
      current,
      ht: htPoints ? halfTimeStep(g, market, htPoints) : null,
      history: [...steps].reverse(),
      net: Number(current.odd) - Number(opening.odd),
      changed: steps.length > 1,
    });
  }
  rows.sort((a, b) => {
    if (a.changed !== b.changed) return a.changed ? -1 : 1;
    return a.bookmaker.localeCompare(b.bookmaker) || a.value.localeCompare(b.value);
  });
  return rows;
}

/** Net change with two decimals and an explicit plus. */
export function formatNet(net: number): string {
  const text = net.toFixed(2);
  // -0.00 from float noise reads as no change.
  if (Number(text) === 0) return '0.00';
  return net > 0 ? `+${text}` : text;
}

/**
 * The chips a history row shows folded: the newest `keep`, and how many are
 * hidden. Hiding a single chip would save nothing, so short rows stay whole.
 */
export function foldSteps<T>(
  steps: readonly T[],
  expanded: boolean,
  keep = 4,
): { shown: readonly T[]; hidden: number } {
  if (expanded || steps.length <= keep + 1) return { shown: steps, hidden: 0 };
  return { shown: steps.slice(0, keep), hidden: steps.length - keep };
}

/** A cheap fingerprint of a history reply: the 15 s reload hands over equal data as a new object. */
export function pointsSignature(points: readonly SnapshotPoint[]): string {
  const last = points[points.length - 1];
  return `${points.length}|${last?.capturedAt ?? ''}|${last?.bookmaker ?? ''}|${last?.odds ?? ''}`;
}
