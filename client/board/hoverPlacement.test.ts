import { describe, expect, it } from 'vitest';
import { hoverCardWidth, placeHoverCard } from './hoverPlacement';

describe('hover card placement', () => {
  // A row 50 px high at 400–450 in a 1024×740 window; the list's column spans 0–588.
  const row = { px: 300, rowTop: 400, rowBottom: 450, colLeft: 0, colRight: 588 };
  const win = { w: 1024, h: 740 };
  it.each([
    { name: 'below its row when it fits', a: row, card: { w: 572, h: 250 }, want: { x: 8, y: 454, maxHeight: null } },
    {
      name: 'above its row when only that side holds it',
      a: row,
      card: { w: 572, h: 380 },
      want: { x: 8, y: 16, maxHeight: null },
    },
    {
      name: 'on the roomier side, capped, when no side holds it',
      a: row,
      card: { w: 572, h: 600 },
      want: { x: 8, y: 8, maxHeight: 388 },
    },
    {
      name: 'a row near the top: below, capped to the room down to the window edge',
      a: { ...row, rowTop: 150, rowBottom: 200 },
      card: { w: 440, h: 600 },
      want: { x: 140, y: 204, maxHeight: 528 },
    },
    {
      name: 'never past the column into the detail pane',
      a: { ...row, px: 560, colRight: 919 },
      card: { w: 680, h: 200 },
      want: { x: 231, y: 454, maxHeight: null },
    },
  ])('$name', ({ a, card, want }) => {
    const got = placeHoverCard(a, card, win);
    expect(got).toEqual(want);
    // Inside the window, clear of the row, inside the column.
    const h = got.maxHeight ?? card.h;
    expect(got.y).toBeGreaterThanOrEqual(0);
    expect(got.y + h).toBeLessThanOrEqual(win.h);
    expect(got.y + h <= a.rowTop || got.y >= a.rowBottom).toBe(true);
    expect(got.x + card.w).toBeLessThanOrEqual(a.colRight);
  });

  it('is two columns wide where the list allows, 440 px at least', () => {
    expect([hoverCardWidth(560), hoverCardWidth(588), hoverCardWidth(919)]).toEqual([544, 572, 680]);
    expect(hoverCardWidth(300)).toBe(440);
  });
});
