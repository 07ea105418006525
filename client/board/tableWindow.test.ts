import { describe, expect, it } from 'vitest';
import { DAY_HEIGHT, ROW_HEIGHT, itemWindow, layoutItems, rowWindow, scrollToRow } from './tableWindow';

describe('row window', () => {
  it.each([
    { name: 'top of a long list', count: 1200, top: 0, h: 500, out: { start: 0, end: 18 } },
    { name: 'scrolled into the middle', count: 1200, top: 5000, h: 500, out: { start: 92, end: 118 } },
    { name: 'scrolled to the end', count: 1200, top: 59_500, h: 500, out: { start: 1182, end: 1200 } },
    { name: 'short list', count: 5, top: 0, h: 500, out: { start: 0, end: 5 } },
    { name: 'height not known yet', count: 1200, top: 0, h: 0, out: { start: 0, end: 48 } },
    { name: 'empty list', count: 0, top: 0, h: 500, out: { start: 0, end: 0 } },
  ])('$name', ({ count, top, h, out }) => {
    expect(rowWindow(count, top, h)).toEqual(out);
  });
});

describe('scrollToRow', () => {
  // rows of 50 px under a 30 px header in a 330 px view: 6 whole rows fit
  it.each([
    [0, 0, null],
    [5, 0, null],
    [6, 0, 50],
    [10, 0, 250],
    [3, 200, 150],
    [4, 200, null],
    [9, 200, null],
    [10, 200, 250],
  ])('row %i at scroll %i → %s', (index, scrollTop, want) => {
    expect(scrollToRow(index, scrollTop, 330, 30, 50)).toBe(want);
  });
});

describe('day headers and the time cell', () => {
  // Local times: the viewer's own day decides "today".
  const now = new Date(2026, 11, 14, 12, 0).getTime(); // Monday 14 December
  const at = (d: number, h: number) => new Date(2026, 11, d, h, 30).getTime();
  const rows = [
    { id: 'p', k: at(20, 9) },
    { id: 'a', k: at(14, 13) },
    { id: 'b', k: at(14, 20) },
    { id: 'c', k: at(15, 1) },
    { id: 'd', k: at(15, 19) },
    { id: 'e', k: at(17, 10) },
    { id: 'f', k: at(13, 21) },
  ];
  const layout = (dayHeaders: boolean) =>
    layoutItems(rows, { dayHeaders, pinned: new Set(['p']), kickoffMs: (m) => m.k, now });

  it('opens each later day with a header, none for a first run of today or among pins', () => {
    const { items, total } = layout(true);
    expect(items.map((it) => (it.kind === 'day' ? it.label : it.key))).toEqual([
      'p',
      'a',
      'b',
      '12月15日 周二 · 明天',
      'c',
      'd',
      '12月17日 周四',
      'e',
      '12月13日 周日 · 昨天',
      'f',
    ]);
    // Offsets follow the heights: rows 50 px, headers 26 px.
    expect(items.map((it) => it.top)).toEqual([0, 50, 100, 150, 176, 226, 276, 302, 352, 378]);
    expect(total).toBe(7 * ROW_HEIGHT + 3 * DAY_HEIGHT);
  });

  it('has no headers in an order that does not run by time', () => {
    const { items, total } = layout(false);
    expect(items.every((it) => it.kind === 'row')).toBe(true);
    expect(total).toBe(7 * ROW_HEIGHT);
  });

  it('renders only the items that meet the view, headers included', () => {
    const { items } = layout(true);
    // View 160–260 px with no overscan: the header at 150 (ends 176) through the row at 226.
    expect(itemWindow(items, 160, 100, 0)).toEqual({ start: 3, end: 6 });
    expect(itemWindow(items, 0, 60, 0)).toEqual({ start: 0, end: 2 });
    expect(itemWindow(items, 5000, 100, 0)).toEqual({ start: items.length, end: items.length });
  });
});
