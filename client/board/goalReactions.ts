// What the board does when a goal is detected: alert (whistle / speech, the
// desktop notification), the toast, the row mark and the broadcast to the
// widget, all of it after the user's alert delay (announce is the one unit the
// delay holds back).
import type { MatchRecord } from '../core/types';
import type { EmitAny } from '../core/events';
import { teamNames } from './board';
import { GoalDelay } from './goalDelay';
import {
  GOAL_MARK_MS,
  GOAL_TOAST_MS,
  isInView,
  pushToast,
  raiseGoalAlert,
  type DetectedEvent,
  type GoalEvent,
  type GoalToast,
} from './goals';

export interface GoalReactionDeps {
  state: { toasts: GoalToast[]; pinnedIds: string[] };
  goalIds: Set<string>;
  alert: typeof raiseGoalAlert;
  /** Desktop notification; it decides itself whether the main window is in front. */
  notify?: (goal: GoalEvent, names: { home: string; away: string }, pinnedIds: string[]) => unknown;
  emit: EmitAny;
  /** A timer that the owner clears when it is disposed. */
  later: (ms: number, fn: () => void) => void;
  record: (id: string) => MatchRecord | undefined;
  visibleIds: () => Set<string>;
  pinSet: () => Set<string>;
  filterActive: () => boolean;
  /** Where announcements wait; none announces at once. */
  delay?: GoalDelay<Announcement>;
  /** The user's alert delay, read at every goal. */
  delayMs?: () => number;
}

/** A goal that counts for the board, with the names as they stood when it was found. */
export interface Announcement {
  goal: GoalEvent;
  homeName: string;
  awayName: string;
}

export class GoalReactions {
  private toastKey = 0;

  constructor(private readonly deps: GoalReactionDeps) {}

  react(events: readonly DetectedEvent[]): void {
    if (!events.some((ev) => ev.type === 'goal')) return;
    // One view pass per batch, not per goal.
    const visibleIds = this.deps.visibleIds();
    for (const ev of events) if (ev.type === 'goal') this.reactToGoal(ev, visibleIds);
  }

  dismiss(key: number): void {
    this.deps.state.toasts = this.deps.state.toasts.filter((t) => t.key !== key);
  }

  private reactToGoal(goal: GoalEvent, visibleIds: Set<string>): void {
    const { deps } = this;
    if (!isInView(goal.matchId, deps.filterActive(), deps.pinSet(), visibleIds)) return;
    const rec = deps.record(goal.matchId);
    const names = rec ? teamNames(rec) : { home: '', away: '' };
    const item: Announcement = { goal, homeName: names.home, awayName: names.away };
    if (deps.delay) deps.delay.add(item, deps.delayMs?.() ?? 0, this.announce);
    else this.announce(item);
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
      void Promise.resolve(deps.notify?.(goal, { home: homeName, away: awayName }, [...deps.state.pinnedIds])).catch(() => undefined);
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
