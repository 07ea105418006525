// What the board does when a goal is detected: alert (whistle / speech, the
// desktop notification), the toast, the row mark and the broadcast to the widget.
import type { MatchRecord } from '../core/types';
import { teamNames } from './board';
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
  emit: (event: string, payload: unknown) => unknown;
  /** A timer that the owner clears when it is disposed. */
  later: (ms: number, fn: () => void) => void;
  record: (id: string) => MatchRecord | undefined;
  visibleIds: () => Set<string>;
  pinSet: () => Set<string>;
  filterActive: () => boolean;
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
    try {
      deps.alert(goal, {
        role: 'main',
        mainAlive: true,
        pinnedIds: [...deps.state.pinnedIds],
        teamName: goal.side === 'home' ? names.home : names.away,
      });
    } catch {
      /* an alert failure must not stop the row mark and the broadcast */
    }
    try {
      void Promise.resolve(deps.notify?.(goal, names, [...deps.state.pinnedIds])).catch(() => undefined);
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
      homeName: names.home,
      awayName: names.away,
      elapsed: goal.elapsed,
    });
    deps.later(GOAL_TOAST_MS, () => this.dismiss(key));
    deps.goalIds.add(goal.matchId);
    deps.later(GOAL_MARK_MS, () => deps.goalIds.delete(goal.matchId));
    void Promise.resolve(deps.emit('goal://scored', { ...goal, homeName: names.home, awayName: names.away })).catch(
      () => undefined,
    );
  }
}
