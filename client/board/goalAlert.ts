// The goal alert (whistle + spoken sentence) and the board's toasts: who
// raises it, for which matches, with which words.
import { playWhistle, speakGoal } from './alertAudio';
import { loadAlertSettings, type AlertSettings } from './alertSettings';
import type { GoalEvent } from './goalEvents';

export const TICK_STALE_MS = 25_000;
export const GOAL_MARK_MS = 8_000;
export const GOAL_TOAST_MS = 30_000;
export const MAX_TOASTS = 5;

export interface GoalToast {
  key: number;
  matchId: string;
  side: 'home' | 'away';
  home: number;
  away: number;
  homeName: string;
  awayName: string;
  elapsed: number | null;
}

export function isTickStale(lastTick: number | null | undefined, now: number): boolean {
  return !lastTick || now - lastTick > TICK_STALE_MS;
}

export function goalSentence(side: 'home' | 'away', home: number, away: number, teamName?: string | null): string {
  const word = side === 'home' ? '主队' : '客队';
  return teamName ? `进球！${word} ${teamName}，比分 ${home} 比 ${away}` : `进球！${word}得分，比分 ${home} 比 ${away}`;
}

export interface RaiseOptions {
  role: 'main' | 'widget';
  mainAlive: boolean;
  pinnedIds: Iterable<string>;
  teamName?: string | null;
  settings?: AlertSettings;
}

export interface AlertOutputs {
  playWhistle: () => boolean;
  speakGoal: (text: string) => boolean;
}

export function raiseGoalAlert(
  goal: GoalEvent,
  opts: RaiseOptions,
  out: AlertOutputs = { playWhistle: () => playWhistle(), speakGoal: (t) => speakGoal(t) },
): { played: boolean; spoke: boolean } {
  const none = { played: false, spoke: false };
  if (opts.role !== 'main' && opts.mainAlive) return none;
  const settings = opts.settings ?? loadAlertSettings();
  if (settings.scope !== 'all' && !new Set(opts.pinnedIds).has(goal.matchId)) return none;
  let played = false;
  let spoke = false;
  if (settings.sound) {
    try {
      played = out.playWhistle();
    } catch {
      played = false;
    }
  }
  if (settings.voice) {
    try {
      spoke = out.speakGoal(goalSentence(goal.side, goal.home, goal.away, opts.teamName));
    } catch {
      spoke = false;
    }
  }
  return { played, spoke };
}

/** Appends a toast, keeping the last five. */
export function pushToast(list: readonly GoalToast[], toast: GoalToast): GoalToast[] {
  return [...list, toast].slice(-MAX_TOASTS);
}

/**
 * Whether a goal reaches the board's alert: with any filter active or any pin,
 * only pinned or visible matches count; otherwise every goal does.
 */
export function isInView(
  matchId: string,
  filterActive: boolean,
  pinnedIds: ReadonlySet<string> | readonly string[],
  visibleIds: ReadonlySet<string>,
): boolean {
  const pins = pinnedIds instanceof Set ? pinnedIds : new Set(pinnedIds as readonly string[]);
  if (!filterActive && pins.size === 0) return true;
  return pins.has(matchId) || visibleIds.has(matchId);
}
