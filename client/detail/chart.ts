// Price-over-time charts: scales, step paths and the series they draw, kept
// free of the DOM so the numbers can be checked without one.
import { parseOddsList, parseServerTime, type SnapshotPoint } from './records';

export interface ChartPoint {
  /** Capture time, ms. */
  t: number;
  /** Price; not finite = no price (a gap). */
  v: number;
  line: number | null;
}

export interface ChartSeries {
  key: string;
  points: ChartPoint[];
  /** Latest capture, repeats included: the book still quoted its price then. */
  last?: number;
}

export type Scale = (x: number) => number;

/** Linear map of [d0, d1] onto [r0, r1]; an empty domain maps to the middle of the range. */
export function linearScale(d0: number, d1: number, r0: number, r1: number): Scale {
  if (!(d1 > d0)) {
    const mid = (r0 + r1) / 2;
    return () => mid;
  }
  const k = (r1 - r0) / (d1 - d0);
  return (x) => r0 + (x - d0) * k;
}

/** Price range of the visible series with a margin; equal prices get one too, so the line sits mid-chart. */
export function priceDomain(series: readonly ChartSeries[], from = -Infinity, to = Infinity): [number, number] | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const s of series)
    for (let i = 0; i < s.points.length; i++) {
      const p = s.points[i];
      if (!Number.isFinite(p.v) || p.t > to) continue;
      // The price in force when the range opens counts even though it was captured before.
      const next = s.points[i + 1];
      if (next && next.t <= from) continue;
      if (p.v < lo) lo = p.v;
      if (p.v > hi) hi = p.v;
    }
  if (lo > hi) return null;
  const pad = hi > lo ? (hi - lo) * 0.08 : Math.max(0.02, lo * 0.02);
  return [lo - pad, hi + pad];
}

export interface StepPaths {
  /** Horizontal runs: the price while it held. */
  flat: string;
  /** Rising and falling steps, drawn red and green. */
  up: string;
  down: string;
  /** Where the line (handicap or total) changed: the path breaks there. */
  lineBreaks: { t: number; from: number | null; to: number | null }[];
}

/** n rounded to a tenth, as path text; printing integers is far cheaper than printing fractions. */
export function tenths(n: number): string {
  const k = Math.round(n * 10);
  if (!Number.isFinite(k)) return String(k);
  const a = k < 0 ? -k : k;
  const whole = Math.floor(a / 10);
  const tenth = a - whole * 10;
  return (k < 0 ? '-' : '') + whole + (tenth ? `.${tenth}` : '');
}

/**
 * The points worth drawing at the chart's width: within one pixel column, of a
 * run of prices on the same line, only the first, the highest, the lowest and
 * the last (in time order), so no visible move is lost. Gaps and line changes
 * end a run and are always kept, and so is the price in force when the range
 * opens; the ones it replaced before the range are dropped.
 */
export function decimate(points: readonly ChartPoint[], x: Scale, startT = -Infinity): ChartPoint[] {
  const out: ChartPoint[] = [];
  const n = points.length;
  let i = 0;
  // Before the range only the last capture counts.
  while (i + 1 < n && points[i + 1].t <= startT) i++;
  while (i < n) {
    const p = points[i];
    if (!Number.isFinite(p.v)) {
      out.push(p);
      i++;
      continue;
    }
    // One run: finite prices of one line in one column.
    const col = Math.floor(x(Math.max(p.t, startT)));
    let lo = i;
    let hi = i;
    let j = i + 1;
    for (; j < n; j++) {
      const q = points[j];
      if (!Number.isFinite(q.v) || q.line !== p.line || Math.floor(x(q.t)) !== col) break;
      if (q.v < points[lo].v) lo = j;
      if (q.v > points[hi].v) hi = j;
    }
    const last = j - 1;
    out.push(p);
    const a = Math.min(lo, hi);
    const b = Math.max(lo, hi);
    if (a > i && a < last) out.push(points[a]);
    if (b > i && b < last && b !== a) out.push(points[b]);
    if (last > i) out.push(points[last]);
    i = j;
  }
  return out;
}

/**
 * Step-shaped paths of one series, as captured: each price holds until the
 * next capture, then a vertical step. A missing price breaks the line, and so
 * does a line change (prices of two lines are not one curve). The last price
 * runs on to `endT`.
 */
export function stepPaths(
  points: readonly ChartPoint[],
  x: Scale,
  y: Scale,
  endT: number,
  startT = -Infinity,
): StepPaths {
  let flat = '';
  let up = '';
  let down = '';
  const lineBreaks: StepPaths['lineBreaks'] = [];
  let prev: ChartPoint | null = null;
  // Each coordinate is printed once: a run's end is where the next one starts,
  // and a step starts at the previous price.
  let prevY = '';
  let nextX = '';
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const next = points[i + 1];
    if (next && next.t <= startT) {
      // Before the range: only the price in force when it opens is drawn.
      prev = Number.isFinite(p.v) ? p : null;
      prevY = nextX = '';
      continue;
    }
    if (!Number.isFinite(p.v)) {
      prev = null;
      nextX = '';
      continue;
    }
    const t = Math.max(p.t, startT);
    const px = nextX || tenths(x(t));
    const py = tenths(y(p.v));
    const lineChanged = prev != null && prev.line !== p.line;
    if (lineChanged) lineBreaks.push({ t: p.t, from: prev!.line, to: p.line });
    if (prev && !lineChanged && p.t > startT) {
      const pyPrev = prevY || tenths(y(prev.v));
      if (p.v > prev.v) up += `M${px} ${pyPrev}V${py}`;
      else if (p.v < prev.v) down += `M${px} ${pyPrev}V${py}`;
    }
    const until = next ? next.t : endT;
    const ux = tenths(x(Math.max(until, t)));
    flat += `M${px} ${py}H${ux}`;
    nextX = next && next.t >= t ? ux : '';
    prev = p;
    prevY = py;
  }
  return { flat, up, down, lineBreaks };
}

/** The price of a series in force at time t (last capture at or before t), or null. */
export function priceAt(points: readonly ChartPoint[], t: number): ChartPoint | null {
  let lo = 0;
  let hi = points.length - 1;
  let found: ChartPoint | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid].t <= t) {
      found = points[mid];
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found && Number.isFinite(found.v) ? found : null;
}

/** Side word of a value: "Home -0.5" → "Home". */
export const sideWord = (value: string): string => String(value).split(' ')[0];

const timeOf = (text: unknown): number => (typeof text === 'string' ? parseServerTime(text).getTime() : NaN);

interface Parsed {
  t: number;
  items: { side: string; odd: number }[];
}
// A history reply is read by several views of the chart (markets, sides, series): parse each point once.
const parsed = new WeakMap<object, Parsed>();

function read(p: SnapshotPoint): Parsed {
  let r = parsed.get(p);
  if (!r) {
    const items = (parseOddsList(p.odds) ?? [])
      .filter((it) => typeof it?.value === 'string')
      .map((it) => ({ side: sideWord(it.value), odd: Number(it.odd) }));
    r = { t: timeOf(p.capturedAt), items };
    parsed.set(p, r);
  }
  return r;
}

/**
 * One series per bookmaker for one market and side, ordered by capture time;
 * repeated captures of an unchanged price and line are folded into the first.
 */
export function buildSeries(
  points: readonly SnapshotPoint[] | null | undefined,
  market: string,
  side: string,
): ChartSeries[] {
  const by = new Map<string, ChartPoint[]>();
  for (const p of points ?? []) {
    if (!p || p.market !== market) continue;
    const { t, items } = read(p);
    if (!Number.isFinite(t)) continue;
    const hit = items.find((it) => it.side === side);
    if (!hit) continue;
    let list = by.get(p.bookmaker);
    if (!list) by.set(p.bookmaker, (list = []));
    list.push({ t, v: hit.odd, line: typeof p.handicapLine === 'number' ? p.handicapLine : null });
  }
  const out: ChartSeries[] = [];
  for (const [key, list] of by) {
    list.sort((a, b) => a.t - b.t);
    const kept: ChartPoint[] = [];
    for (const p of list) {
      const last = kept[kept.length - 1];
      if (last && last.line === p.line && (last.v === p.v || (Number.isNaN(last.v) && Number.isNaN(p.v)))) continue;
      kept.push(p);
    }
    out.push({ key, points: kept, last: list[list.length - 1]?.t });
  }
  return out.sort((a, b) => a.key.localeCompare(b.key));
}

/** Sides a market's points offer, in the order first met. */
export function marketSides(points: readonly SnapshotPoint[] | null | undefined, market: string): string[] {
  const seen = new Set<string>();
  for (const p of points ?? []) {
    if (!p || p.market !== market) continue;
    for (const it of read(p).items) seen.add(it.side);
  }
  return [...seen];
}

/** Evenly spaced time ticks on whole minutes (5, 10, 15, 30, 60, …). */
export function timeTicks(t0: number, t1: number, want = 6): number[] {
  if (!(t1 > t0)) return [t0];
  const steps = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440].map((m) => m * 60_000);
  const step = steps.find((s) => (t1 - t0) / s <= want) ?? steps[steps.length - 1];
  const out: number[] = [];
  for (let t = Math.ceil(t0 / step) * step; t <= t1; t += step) out.push(t);
  return out;
}

/** Price ticks at a round step. */
export function priceTicks(lo: number, hi: number, want = 4): number[] {
  if (!(hi > lo)) return [lo];
  const raw = (hi - lo) / want;
  const mag = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((k) => k * mag).find((s) => s >= raw) ?? 10 * mag;
  const out: number[] = [];
  for (let v = Math.ceil(lo / step) * step; v <= hi + 1e-9; v += step) out.push(Math.round(v * 1000) / 1000);
  return out;
}
