// What the board does with the goals it finds: which of them count (those in
// view), and their announcement after the user's alert delay: alert (whistle /
// speech, the desktop notification), the toast, the row mark and the broadcast
// to the widget (announce is the one unit the delay holds back).
import type { MatchRecord } from '../core/types';
import type { EmitAny } from '../core/events';
import { teamNames } from './board';
import { GoalDelay } from './goalDelay';
import { GOAL_MARK_MS, GOAL_TOAST_MS, isInView, pushToast, raiseGoalAlert, type GoalToast } from './goalAlert';
import type { DetectedEvent, GoalEvent } from './goalEvents';

/** A goal that counts for the board, with the names as they stood when it was found. */
export interface Announcement {
  goal: GoalEvent;
  homeName: string;
  awayName: string;
}

/** What the board shows, as the in-view rule reads it. */
export interface GoalView {
  visibleIds: () => Set<string>;
  pinSet: ReadonlySet<string>;
  filterActive: boolean;
  record: (id: string) => MatchRecord | undefined;
}

/** The goals of a batch that reach the board's alert, in order, each with its team names. */
export function goalsToAnnounce(events: readonly DetectedEvent[], view: GoalView): Announcement[] {
  if (!events.some((ev) => ev.type === 'goal')) return [];
  // One view pass per batch, not per goal.
  const visibleIds = view.visibleIds();
  const out: Announcement[] = [];
  for (const goal of events) {
    if (goal.type !== 'goal' || !isInView(goal.matchId, view.filterActive, view.pinSet, visibleIds)) continue;
    const rec = view.record(goal.matchId);
    const names = rec ? teamNames(rec) : { home: '', away: '' };
    out.push({ goal, homeName: names.home, awayName: names.away });
  }
  return out;
}

export interface GoalReactionDeps {
  state: { toasts: GoalToast[]; pinnedIds: string[] };
  goalIds: Set<string>;
  alert: typeof raiseGoalAlert;
  /** Desktop notification; it decides itself whether the main window is in front. */
  notify?: (goal: GoalEvent, names: { home: string; away: string }, pinnedIds: string[]) => unknown;
  emit: EmitAny;
  /** A timer that the owner clears when it is disposed. */
  later: (ms: number, fn: () => void) => void;
}

export class GoalReactions {
  private toastKey = 0;

  constructor(private readonly deps: GoalReactionDeps) {}

  dismiss(key: number): void {
    this.deps.state.toasts = this.deps.state.toasts.filter((t) => t.key !== key);
  }

  /** The whole announcement of one goal. */
  readonly announce = ({ goal, homeName, awayName }: Announcement): void => {
    const { deps } = this;
    try {
      deps.alert(goal, {
        role: 'main',
        mainAlive: true,
        pinnedIds: [...deps.state.pinnedIds],
        teamName: goal.side === 'home' ? homeName : awayName,
      });
    } catch {
      /* an alert failure must not stop the row mark and the broadcast */
    }
    try {
      void Promise.resolve(deps.notify?.(goal, { home: homeName, away: awayName }, [...deps.state.pinnedIds])).catch(
        () => undefined,
      );
    } catch {
      /* as above */
    }
    const key = ++this.toastKey;
    deps.state.toasts = pushToast(deps.state.toasts, {
      key,
      matchId: goal.matchId,
      side: goal.side,
      home: goal.home,
      away: goal.away,
      homeName,
      awayName,
      elapsed: goal.elapsed,
    });
    deps.later(GOAL_TOAST_MS, () => this.dismiss(key));
    deps.goalIds.add(goal.matchId);
    deps.later(GOAL_MARK_MS, () => deps.goalIds.delete(goal.matchId));
    void Promise.resolve(deps.emit('goal://scored', { ...goal, homeName, awayName })).catch(() => undefined);
  };
}

/** This document's waiting announcements (see GoalDelay). */
export const documentGoalDelay = new GoalDelay<Announcement>();
