// Everything the odds chart draws, as numbers: the time window, the scales and
// ticks, each bookmaker's step paths, the event markers, the kick-off and
// half-time bands, the half-time marks, the line-change labels and the price
// nearest the pointer. The component only binds them.
import {
  decimate,
  linearScale,
  priceAt,
  priceDomain,
  priceTicks,
  stepPaths,
  timeTicks,
  type ChartPoint,
  type ChartSeries,
  type Scale,
  type StepPaths,
} from './chart';
import { parseServerTime, type SnapshotPoint } from './records';

export interface ChartEvent {
  type: string;
  minute: number | null;
  createdAt?: string | null;
  side?: string | null;
}

export const W = 640;
export const H = 220;
export const PAD = { l: 40, r: 10, t: 12, b: 22 };
const COLORS = [
  '#38bdf8',
  '#fbbf24',
  '#a78bfa',
  '#f472b6',
  '#e2e8f0',
  '#fb923c',
  '#2dd4bf',
  '#818cf8',
  '#facc15',
  '#94a3b8',
];
const HALF_TIME_MS = 15 * 60_000;
// In play the hours before kick-off would squeeze the match into a sliver.
const BEFORE_KICKOFF_MS = 10 * 60_000;

const time = (text: string | null | undefined) => (text ? parseServerTime(text).getTime() : NaN);
const pad2 = (n: number) => String(n).padStart(2, '0');

/** "HH:mm" in local time. */
export function hm(t: number): string {
  const d = new Date(t);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export interface ChartWindow {
  t0: number;
  t1: number;
  /** Prices came after kick-off: the in-play-only choice applies. */
  hasPlay: boolean;
}

export function chartWindow(
  series: readonly ChartSeries[],
  kickoffTime: string | null | undefined,
  events: readonly ChartEvent[] | null | undefined,
  inPlayOnly: boolean,
): ChartWindow {
  const kickoff = time(kickoffTime);
  let lastT = -Infinity;
  let firstT = Infinity;
  for (const s of series)
    if (s.points.length) {
      lastT = Math.max(lastT, s.last ?? s.points[s.points.length - 1].t);
      firstT = Math.min(firstT, s.points[0].t);
    }
  const hasPlay = Number.isFinite(kickoff) && lastT > kickoff;
  const t0 = hasPlay && inPlayOnly ? Math.max(firstT, kickoff - BEFORE_KICKOFF_MS) : firstT;
  // Runs to the latest capture or event: a goal after the last price still shows.
  const lastEventT = Math.max(-Infinity, ...(events ?? []).map((e) => time(e.createdAt)).filter(Number.isFinite));
  return { t0, t1: Math.max(lastT, lastEventT, t0 + 60_000), hasPlay };
}

export interface ChartInput {
  series: readonly ChartSeries[];
  hidden: ReadonlySet<string>;
  market: string;
  window: ChartWindow;
  kickoffTime?: string | null;
  events?: readonly ChartEvent[] | null;
  htPoints?: readonly SnapshotPoint[] | null;
}

export interface DrawnSeries {
  key: string;
  color: string;
  paths: StepPaths;
  open: ChartPoint | null;
}

/** A bookmaker's colour: by its place among all series, so hiding one recolours none. */
export function colorOf(series: readonly ChartSeries[], key: string): string {
  return COLORS[series.findIndex((s) => s.key === key) % COLORS.length];
}

function halfTimeStart(htPoints: readonly SnapshotPoint[] | null | undefined): number {
  let t = NaN;
  for (const p of htPoints ?? [])
    if (p.htSource === 'pre_ht_last_tick') t = Math.max(Number.isNaN(t) ? -Infinity : t, time(p.capturedAt));
  return t;
}

export function layoutChart(input: ChartInput) {
  const { series, hidden, market } = input;
  const { t0, t1 } = input.window;
  const shown = series.filter((s) => !hidden.has(s.key));
  const domain = priceDomain(shown, t0, t1) ?? [1, 2];
  const x: Scale = linearScale(t0, t1, PAD.l, W - PAD.r);
  const y: Scale = linearScale(domain[0], domain[1], H - PAD.b, PAD.t);
  const inRange = (t: number) => Number.isFinite(t) && t >= t0 && t <= t1;

  const drawn: DrawnSeries[] = shown.map((s) => {
    // At most a few points per pixel column reach the path.
    const paths = stepPaths(decimate(s.points, x, t0), x, y, t1, t0);
    const open = s.points.find((p) => Number.isFinite(p.v));
    return { key: s.key, color: colorOf(series, s.key), paths, open: open && open.t >= t0 ? open : null };
  });

  const xTicks = timeTicks(t0, t1).map((t) => ({ t, x: x(t), text: hm(t) }));
  const yTicks = priceTicks(domain[0], domain[1]).map((v) => ({ v, y: y(v) }));

  const markers = (input.events ?? [])
    .filter((e) => /GOAL|RED_CARD/.test(e.type))
    .map((e) => ({ t: time(e.createdAt), goal: e.type.includes('GOAL'), minute: e.minute }))
    .filter((e) => inRange(e.t))
    .map((e) => ({ ...e, x: x(e.t) }));

  const bands: { x: number; w: number; label: string }[] = [];
  const band = (a: number, b: number, label: string) => {
    const l = Math.max(a, t0);
    const r = Math.min(b, t1);
    if (Number.isFinite(l) && r > l) bands.push({ x: x(l), w: Math.max(2, x(r) - x(l)), label });
  };
  const kickoff = time(input.kickoffTime);
  const htStart = halfTimeStart(input.htPoints);
  band(kickoff, kickoff + 60_000, '开赛');
  band(htStart, htStart + HALF_TIME_MS, '中场');

  const htMarks: { key: string; x: number; y: number }[] = [];
  for (const p of input.htPoints ?? []) {
    if (p.market !== market || hidden.has(p.bookmaker)) continue;
    const t = time(p.capturedAt);
    const s = series.find((q) => q.key === p.bookmaker);
    const at = s && inRange(t) ? priceAt(s.points, t) : null;
    if (at) htMarks.push({ key: p.bookmaker, x: x(t), y: y(at.v) });
  }

  // One label per change of line, however many books made it.
  const seen = new Set<string>();
  const lineMarks: { x: number; text: string }[] = [];
  for (const d of drawn)
    for (const b of d.paths.lineBreaks) {
      const k = `${b.from}>${b.to}`;
      if (seen.has(k) || !inRange(b.t)) continue;
      seen.add(k);
      lineMarks.push({ x: x(b.t), text: `${b.from ?? '—'}→${b.to ?? '—'}` });
    }

  /** The shown price nearest the pointer at chart coordinates (sx, sy), at the time under it. */
  function nearest(sx: number, sy: number): { key: string; v: number; t: number } | null {
    const t = t0 + ((sx - PAD.l) / (W - PAD.l - PAD.r)) * (t1 - t0);
    let best: { key: string; v: number; d: number } | null = null;
    for (const s of shown) {
      const p = priceAt(s.points, t);
      if (!p) continue;
      const d = Math.abs(y(p.v) - sy);
      if (!best || d < best.d) best = { key: s.key, v: p.v, d };
    }
    return best ? { key: best.key, v: best.v, t } : null;
  }

  return { x, y, drawn, xTicks, yTicks, markers, bands, htMarks, lineMarks, nearest };
}

export type ChartLayout = ReturnType<typeof layoutChart>;
