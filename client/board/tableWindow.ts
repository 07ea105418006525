// The table's rows and day headers laid out by offset, the slice of them to
// render for a scroll position, and the scroll that brings one into view.
import { dayLabel, dayStart } from './days';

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

/** Height of a day header of the table in px (the style sheet uses the same value). */
export const DAY_HEIGHT = 26;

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

// Local day of a kick-off, remembered: the layout runs on every reorder of the board.
const kickoffDays = new Map<number, number>();
function kickoffDay(ms: number): number {
  let day = kickoffDays.get(ms);
  if (day === undefined) {
    if (kickoffDays.size >= 8192) kickoffDays.clear();
    day = dayStart(ms);
    kickoffDays.set(ms, day);
  }
  return day;
}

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
      const day = k == null ? null : kickoffDay(k);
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
