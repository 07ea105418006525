// Where the table's hover card opens: inside the window and the list's column,
// never over its row.
export const HOVER_DELAY_MS = 250;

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
