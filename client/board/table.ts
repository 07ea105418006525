// What the match table shows, cell by cell, and its price-flash and hover-card rules.
import { EVENT_TYPE_LABELS } from '../core/loaders';
import { isLive, isOddsStale } from '../core/matches';

export const FLASH_MS = 1_700;
export const HOVER_DELAY_MS = 250;
export const TABLE_CLOCK_MS = 30_000;

export interface StatusFields {
  status: string;
  statusShort?: string | null;
  statusReason?: string | null;
  elapsed?: number | null;
}

export const isLiveStatus = isLive;

export function statusLabel(m: StatusFields): string {
  if (m.status === 'PAUSED' || m.statusShort === 'HT') return '中场';
  if (m.status === 'IN_PLAY') {
    if (typeof m.elapsed === 'number') return `${m.elapsed}'`;
    if (m.statusShort === '1H') return '上半';
    if (m.statusShort === '2H') return '下半';
    return '进行中';
  }
  if (m.status === 'NS') return '';
  if (m.status === 'FINISHED') return '完';
  if (m.status === 'UNKNOWN') return m.statusReason === 'kickoff_unconfirmed' ? '开赛待确认' : '结果待确认';
  return m.statusShort || m.status;
}

/** Score cell: in play the score (with half-time fallback) or "—"; finished the full-time text; else "-". */
export function scoreCell(
  status: string,
  score: string | null | undefined,
  fmt: { scoreText: (s: string | null | undefined) => string; fulltimeText: (s: string | null | undefined) => string },
): string {
  if (isLiveStatus(status)) return fmt.scoreText(score) || '—';
  if (status === 'FINISHED') return fmt.fulltimeText(score);
  return '-';
}

export type LiveStats = Record<string, unknown>;

function numOr(v: unknown, fallback: string): string {
  return typeof v === 'number' && Number.isFinite(v) ? String(v) : v != null && v !== '' ? String(v) : fallback;
}

export interface CornerCardLines {
  corners: string;
  yellow: string;
  red: string | null;
}

export function cornerCardLines(stats: LiveStats | null | undefined): CornerCardLines | null {
  if (!stats) return null;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);
  const redSum = n(stats.homeRedCards) + n(stats.awayRedCards);
  return {
    corners: `${numOr(stats.homeCorners, '-')}-${numOr(stats.awayCorners, '-')}`,
    yellow: `${numOr(stats.homeYellowCards, '0')}-${numOr(stats.awayYellowCards, '0')}`,
    red: redSum > 0 ? `${numOr(stats.homeRedCards, '0')}-${numOr(stats.awayRedCards, '0')}` : null,
  };
}

export interface AhSummary {
  homeOdd: string;
  awayOdd: string;
  line: number;
  label: string;
  homeLets?: boolean;
}
export interface OuSummary {
  overOdd: string;
  underOdd: string;
  line: number;
  label: string;
}
export interface MainOdds {
  ah: AhSummary | null;
  ou: OuSummary | null;
  at?: number | null;
}

export interface StaleBadge {
  text: string;
  title: string;
}

export function staleBadge(at: number | null | undefined, now: number, inPlay: boolean): StaleBadge | null {
  if (typeof at !== 'number' || !isOddsStale(at, now, inPlay)) return null;
  const minutes = Math.floor((now - at) / 60_000);
  return { text: `滞后${minutes}m`, title: `盘口快照滞后 ${minutes} 分钟（平台滚球供给恢复后自动消失）` };
}

export function priceSignature(s: MainOdds | null | undefined): string {
  return `${s?.ah?.homeOdd ?? ''}|${s?.ah?.label ?? ''}|${s?.ou?.overOdd ?? ''}|${s?.ou?.label ?? ''}`;
}

function signatureHomeOdd(sig: string): number {
  const part = sig.split('|')[0];
  return part === '' ? 0 : Number(part);
}

/**
 * Compares the summaries against the stored signatures (updated in place) and
 * returns the flashes. Signatures of ids not in `visibleIds` are dropped.
 */
export function computeFlashes(
  signatures: Map<string, string>,
  odds: Iterable<[string, MainOdds | null | undefined]>,
  visibleIds: ReadonlySet<string>,
): Map<string, 'up' | 'down'> {
  const flashes = new Map<string, 'up' | 'down'>();
  for (const [id, s] of odds) {
    const f = flashFor(signatures.get(id), s);
    if (f) flashes.set(id, f);
    signatures.set(id, priceSignature(s));
  }
  for (const id of [...signatures.keys()]) if (!visibleIds.has(id)) signatures.delete(id);
  return flashes;
}

/** Flash decision for one changed entry: the table's per-entry path for feed updates. */
export function flashFor(oldSig: string | undefined, next: MainOdds | null | undefined): 'up' | 'down' | null {
  const sig = priceSignature(next);
  if (oldSig === undefined || oldSig === sig) return null;
  const before = signatureHomeOdd(oldSig);
  const after = signatureHomeOdd(sig);
  return next?.ah?.homeOdd != null && Number.isFinite(before) && Number.isFinite(after) && after < before
    ? 'down'
    : 'up';
}

export const CARD_WIDTH = 440;

/** Where the hovered row and the list's column are, in window pixels. */
export interface HoverAnchor {
  px: number;
  rowTop: number;
  rowBottom: number;
  colLeft: number;
  colRight: number;
}

export const CARD_MARGIN = 8;
const ROW_GAP = 4;

/**
 * Places the measured card inside the window and the list's column, below its
 * row or else above it, never over it; when neither side holds it whole, on the
 * roomier side with its height capped to that room.
 */
export function placeHoverCard(
  a: HoverAnchor,
  card: { w: number; h: number },
  win: { w: number; h: number },
): { x: number; y: number; maxHeight: number | null } {
  const right = Math.min(a.colRight, win.w) - CARD_MARGIN;
  const left = Math.max(0, a.colLeft) + CARD_MARGIN;
  const x = Math.max(left, Math.min(a.px + 12, right - card.w));
  const below = win.h - CARD_MARGIN - (a.rowBottom + ROW_GAP);
  const above = a.rowTop - ROW_GAP - CARD_MARGIN;
  if (card.h <= below) return { x, y: a.rowBottom + ROW_GAP, maxHeight: null };
  if (card.h <= above) return { x, y: a.rowTop - ROW_GAP - card.h, maxHeight: null };
  if (below >= above) return { x, y: a.rowBottom + ROW_GAP, maxHeight: Math.max(0, below) };
  return { x, y: CARD_MARGIN, maxHeight: Math.max(0, above) };
}

/** Width of the card: 440 px at least, wider (two columns of content) where the list is wide enough. */
export function hoverCardWidth(colWidth: number): number {
  return Math.max(CARD_WIDTH, Math.min(680, colWidth - 2 * CARD_MARGIN));
}

export interface H2hRow {
  id?: string | number;
  matchKickoffTime?: string | null;
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  homeScore?: number | null;
  awayScore?: number | null;
  winner?: string | null;
  referenceTeamIsHome?: boolean | null;
}

export interface H2hSummary {
  n: number;
  win: number;
  draw: number;
  loss: number;
  over: number;
  odd: number;
}

export function h2hSummary(rows: readonly H2hRow[]): H2hSummary {
  const s: H2hSummary = { n: 0, win: 0, draw: 0, loss: 0, over: 0, odd: 0 };
  for (const r of rows) {
    if (typeof r.homeScore !== 'number' || typeof r.awayScore !== 'number') continue;
    s.n++;
    if (r.winner === 'DRAW') s.draw++;
    else if ((r.winner === 'HOME') === Boolean(r.referenceTeamIsHome)) s.win++;
    else s.loss++;
    const total = r.homeScore + r.awayScore;
    if (total > 2.5) s.over++;
    if (total % 2 === 1) s.odd++;
  }
  return s;
}

export function formatShare(count: number, n: number): string {
  return n === 0 ? '0%' : `${((count / n) * 100).toFixed(1)}%`;
}

export function h2hSummaryLine(s: H2hSummary): string {
  const f = (c: number) => formatShare(c, s.n);
  return `胜 ${f(s.win)} · 平 ${f(s.draw)} · 负 ${f(s.loss)} · 大球 ${f(s.over)} · 单 ${f(s.odd)}`;
}

/** "2024-03-15T19:00:00" → "24-03-15". */
export function h2hDate(kickoff: string | null | undefined): string {
  return (kickoff ?? '').slice(2, 10);
}

export function h2hScore(r: H2hRow): string {
  const s = (v: unknown) => (typeof v === 'number' ? String(v) : '-');
  return `${s(r.homeScore)}–${s(r.awayScore)}`;
}

export interface PriceLine {
  line?: number | null;
  label: string;
  a: string;
  b: string;
}

export function openingText(p: PriceLine | null | undefined): string {
  return p ? `开 ${p.a} ${p.label} ${p.b}` : '开 —';
}

export function currentAhText(s: MainOdds | null | undefined): string {
  return s?.ah ? `即 ${s.ah.homeOdd} ${s.ah.label} ${s.ah.awayOdd}` : '即 —';
}

export function currentOuText(s: MainOdds | null | undefined): string {
  return s?.ou ? `即 ${s.ou.overOdd} ${s.ou.label} ${s.ou.underOdd}` : '即 —';
}

export function plainLine(p: PriceLine | null | undefined): string {
  return p ? `${p.a} ${p.label} ${p.b}` : '—';
}

/** The event type labels the detail loaders use. */
export const EVENT_LABELS: Readonly<Record<string, string>> = EVENT_TYPE_LABELS;

export interface MatchEvent {
  id?: string | number;
  minute?: number | null;
  extra?: number | null;
  type?: string | null;
  teamId?: string | number | null;
  side?: string | null;
}

export function eventChipText(e: MatchEvent, labels: Readonly<Record<string, string>> = EVENT_LABELS): string {
  const type = e.type ?? '';
  const extra = e.extra ? `+${e.extra}` : '';
  return `${e.minute ?? ''}${extra}' ${labels[type] ?? type}`;
}

/** "home" / "away" / null: which team's colour outlines an event chip. */
export function eventSide(
  e: MatchEvent,
  homeTeamId: string | number | null | undefined,
  awayTeamId: string | number | null | undefined,
): 'home' | 'away' | null {
  if (e.teamId == null) return null;
  if (homeTeamId != null && String(e.teamId) === String(homeTeamId)) return 'home';
  if (awayTeamId != null && String(e.teamId) === String(awayTeamId)) return 'away';
  return null;
}

/** The possession/shots block of the hover card, or null without `homePossession`. */
export function possessionBlock(stats: LiveStats | null | undefined): {
  home: number;
  text: string;
  extras: string[];
} | null {
  if (!stats || stats.homePossession == null) return null;
  const d = (v: unknown) => (v == null || v === '' ? '-' : String(v));
  const extras = [`射 ${d(stats.homeShots)}-${d(stats.awayShots)}`];
  if (stats.homeAttacks != null) extras.push(`攻 ${d(stats.homeAttacks)}-${d(stats.awayAttacks)}`);
  if (stats.homeDangerousAttacks != null)
    extras.push(`危 ${d(stats.homeDangerousAttacks)}-${d(stats.awayDangerousAttacks)}`);
  if (stats.homeYellowCards != null) extras.push(`黄 ${d(stats.homeYellowCards)}-${d(stats.awayYellowCards)}`);
  if (stats.homeRedCards != null) extras.push(`红 ${d(stats.homeRedCards)}-${d(stats.awayRedCards)}`);
  const home = Number(stats.homePossession) || 0;
  return { home, text: `${d(stats.homePossession)}% / ${d(stats.awayPossession)}%`, extras };
}

/** Fixed height of a table row in px (the style sheet uses the same value). */
export const ROW_HEIGHT = 50;
/** Rows rendered beyond the visible ones on each side. */
export const ROW_OVERSCAN = 8;
/** Rows rendered while the table's height is not known yet. */
export const DEFAULT_WINDOW_ROWS = 40;

/** The slice of rows to render for a scroll position: [start, end). */
export function rowWindow(
  count: number,
  scrollTop: number,
  viewHeight: number,
  rowHeight = ROW_HEIGHT,
  overscan = ROW_OVERSCAN,
): { start: number; end: number } {
  const visibleRows = viewHeight > 0 ? Math.ceil(viewHeight / rowHeight) : DEFAULT_WINDOW_ROWS;
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const start = Math.max(0, Math.min(first - overscan, count - visibleRows - overscan));
  const end = Math.min(count, first + visibleRows + overscan);
  return { start: Math.max(0, start), end: Math.max(end, Math.min(count, start + visibleRows)) };
}

/**
 * The scroll offset that shows row `index` whole below the sticky header, or
 * null when it already is (rows sit after the header inside the scroller).
 */
export function scrollToRow(
  index: number,
  scrollTop: number,
  viewHeight: number,
  headHeight: number,
  rowHeight = ROW_HEIGHT,
): number | null {
  return scrollToItem(index * rowHeight, rowHeight, scrollTop, viewHeight, headHeight);
}

// ---- rows with day headers -------------------------------------------------------

/** Height of a day header of the table in px (the style sheet uses the same value). */
export const DAY_HEIGHT = 26;

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const pad2 = (n: number) => String(n).padStart(2, '0');
const dayStart = (ms: number) => new Date(ms).setHours(0, 0, 0, 0);
/** Whole local days from `now`'s day to `ms`'s day (DST-proof). */
function dayOffset(ms: number, now: number): number {
  return Math.round((dayStart(ms) - dayStart(now)) / 86_400_000);
}

/** "12月15日 周二 · 明天": the local day of `ms` as a day header says it. */
export function dayLabel(ms: number, now: number): string {
  const d = new Date(ms);
  const base = `${d.getMonth() + 1}月${d.getDate()}日 ${WEEKDAYS[d.getDay()]}`;
  const rel = { '-1': '昨天', '0': '今天', '1': '明天', '2': '后天' }[String(dayOffset(ms, now))];
  return rel ? `${base} · ${rel}` : base;
}

/** The time cell: local "HH:mm", with "MM/DD" above it for a match of another day. */
export function kickoffCell(kickoffMs: number | null, now: number): { date: string; time: string } {
  if (kickoffMs == null) return { date: '', time: '' };
  const d = new Date(kickoffMs);
  const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return { date: dayOffset(kickoffMs, now) === 0 ? '' : `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}`, time };
}

export interface DayItem {
  kind: 'day';
  key: string;
  label: string;
  top: number;
  height: number;
}
export interface RowItem<T> {
  kind: 'row';
  key: string;
  m: T;
  top: number;
  height: number;
}
export type TableItem<T> = DayItem | RowItem<T>;

/**
 * The table's items in order with their offsets. With `dayHeaders`, a header
 * opens each run of unpinned rows of one local day, except a first run of today.
 */
export function layoutItems<T extends { id: string }>(
  rows: readonly T[],
  opts: { dayHeaders: boolean; pinned: ReadonlySet<string>; kickoffMs: (m: T) => number | null; now: number },
): { items: TableItem<T>[]; total: number } {
  const items: TableItem<T>[] = [];
  let top = 0;
  let lastDay: number | null = dayStart(opts.now);
  for (const m of rows) {
    if (opts.dayHeaders && !opts.pinned.has(m.id)) {
      const k = opts.kickoffMs(m);
      const day = k == null ? null : dayStart(k);
      if (day !== null && day !== lastDay) {
        items.push({
          kind: 'day',
          key: `day-${day}-${items.length}`,
          label: dayLabel(k!, opts.now),
          top,
          height: DAY_HEIGHT,
        });
        top += DAY_HEIGHT;
      }
      lastDay = day ?? lastDay;
    }
    items.push({ kind: 'row', key: m.id, m, top, height: ROW_HEIGHT });
    top += ROW_HEIGHT;
  }
  return { items, total: top };
}

/** The slice [start, end) of items that meets the view, plus `overscan` px each side. */
export function itemWindow(
  items: readonly { top: number; height: number }[],
  scrollTop: number,
  viewHeight: number,
  overscan = ROW_OVERSCAN * ROW_HEIGHT,
): { start: number; end: number } {
  const view = viewHeight > 0 ? viewHeight : DEFAULT_WINDOW_ROWS * ROW_HEIGHT;
  const from = Math.max(0, scrollTop) - overscan;
  const to = Math.max(0, scrollTop) + view + overscan;
  // First item that ends below `from`.
  let lo = 0;
  let hi = items.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items[mid].top + items[mid].height <= from) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < items.length && items[end].top < to) end++;
  return { start: lo, end };
}

/** As `scrollToRow`, for an item at `top` of `height`. */
export function scrollToItem(
  top: number,
  height: number,
  scrollTop: number,
  viewHeight: number,
  headHeight: number,
): number | null {
  const room = Math.max(height, viewHeight - headHeight);
  if (top < scrollTop) return top;
  if (top + height > scrollTop + room) return top + height - room;
  return null;
}
