// How the board shows a move: the list's order and length, the badge text and
// the move's tone.
import { getAudioContext, playTones } from './alertAudio';
import type { MoveAlert } from './moveDetector';

export const MOVE_LIST_MAX = 50;

/** Newest first by the time of the move; moves of the same time keep their order. */
export function sortMoves(list: readonly MoveAlert[]): MoveAlert[] {
  return [...list].sort((a, b) => b.at - a.at);
}

/**
 * "▼ 7 % · 4 家": the arrow of the price; a move made of line changes only reads
 * "▲ 盘口 · 3 家" with the arrow of the line (2.5 → 3.5 is up, whatever side it backs).
 */
export function moveBadgeText(a: Pick<MoveAlert, 'dir' | 'pct' | 'books' | 'from' | 'to'>): string {
  const lineOnly = !(a.pct > 0);
  const from = Number(a.from);
  const to = Number(a.to);
  const down = lineOnly && Number.isFinite(from) && Number.isFinite(to) && from !== to ? to < from : a.dir === 'down';
  const arrow = down ? '▼' : '▲';
  const size = a.pct > 0 ? `${Math.max(1, Math.round(a.pct))} %` : '盘口';
  return `${arrow} ${size} · ${a.books.length} 家`;
}

/** Short low double beep, unlike the goal whistle's high rising pair. */
export const MOVE_TONES = [
  { freq: 660, start: 0, duration: 0.08 },
  { freq: 523, start: 0.1, duration: 0.1 },
] as const;

export function playMoveTone(ctx: AudioContext | null = getAudioContext()): boolean {
  return playTones(() => ctx, MOVE_TONES, { wave: 'triangle', peak: 0.2, attack: 0.01, release: 0.02 });
}
