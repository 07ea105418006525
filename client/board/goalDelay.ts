// The goal alert delay (防剧透延迟): a user who watches a stream that runs
// behind wants the toast, the sounds, the notification and the new score to
// wait until the stream shows the goal. Announcements wait here as one unit;
// while a match has goals waiting, its score is shown as it stood before them.
import { shallowReactive } from 'vue';
import type { GoalEvent } from './goalEvents';
import { holdScore, type ScorePair } from '../core/score';
import { readJson, safeStorage, writeJson } from '../core/storage';

export { holdScore };

export const GOAL_DELAY_KEY = 'aa-goal-delay';
/** Seconds the user can choose; 0 announces at once. */
export const GOAL_DELAY_CHOICES = [0, 5, 10, 20, 30, 45, 60] as const;

export function normalizeGoalDelay(value: unknown): number {
  return typeof value === 'number' && (GOAL_DELAY_CHOICES as readonly number[]).includes(value) ? value : 0;
}

/** The chosen delay in seconds (0 when unset or unreadable). */
export function loadGoalDelay(storage: Pick<Storage, 'getItem'> | null = safeStorage()): number {
  return normalizeGoalDelay(readJson(storage, GOAL_DELAY_KEY));
}

export function saveGoalDelay(seconds: unknown, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  writeJson(storage, GOAL_DELAY_KEY, normalizeGoalDelay(seconds));
}

export function goalDelayText(seconds: number): string {
  return seconds > 0 ? `进球提示延迟 ${seconds} 秒` : '';
}

/** The score before `goal` was scored. */
export function scoreBefore(goal: Pick<GoalEvent, 'side' | 'home' | 'away'>): ScorePair {
  return goal.side === 'home' ? { home: goal.home - 1, away: goal.away } : { home: goal.home, away: goal.away - 1 };
}

interface Pending<T> {
  item: T;
  due: number;
  timer: ReturnType<typeof setTimeout>;
  own: (item: T) => void;
}

/**
 * Announcements waiting for their time. One per document: it outlives a
 * board, so a goal still waiting when the user leaves 看盘 is announced by the
 * board shown when it falls due (or, with none, by the one that found it,
 * which can still sound and tell the widget).
 */
export class GoalDelay<T extends { goal: GoalEvent }> {
  /** Match id → the score its row shows while goals of it wait. */
  readonly held = shallowReactive(new Map<string, ScorePair>());
  private pending: Array<Pending<T>> = [];
  private announcer: ((item: T) => void) | null = null;

  constructor(private readonly now: () => number = Date.now) {}

  /** The board now shown announces whatever falls due. */
  attach(fn: (item: T) => void): void {
    this.announcer = fn;
  }

  detach(fn: (item: T) => void): void {
    if (this.announcer === fn) this.announcer = null;
  }

  /**
   * Announces `item` after `delayMs`, or at once when there is no delay and
   * nothing of its match waits (goals of one match keep their order).
   */
  add(item: T, delayMs: number, own: (item: T) => void): void {
    const id = item.goal.matchId;
    const now = this.now();
    let due = now + Math.max(0, delayMs);
    for (const p of this.pending) if (p.item.goal.matchId === id) due = Math.max(due, p.due);
    if (due <= now) {
      own(item);
      return;
    }
    const entry: Pending<T> = {
      item,
      due,
      own,
      timer: setTimeout(() => this.fire(entry), due - now),
    };
    this.pending.push(entry);
    this.updateHeld(id);
  }

  /** The service lowered the match's score to `now`: goals above it are not announced. */
  cancelAbove(matchId: string, now: ScorePair): void {
    this.remove((p) => p.goal.matchId === matchId && (p.goal.home > now.home || p.goal.away > now.away));
  }

  /** A goal that was announced elsewhere meanwhile (the other window). */
  drop(goal: Pick<GoalEvent, 'matchId' | 'home' | 'away'>): void {
    this.remove((p) => p.goal.matchId === goal.matchId && p.goal.home === goal.home && p.goal.away === goal.away);
  }

  /** Whether anything waits (tests, and the held scores' owners). */
  get size(): number {
    return this.pending.length;
  }

  /** Forgets everything without announcing. */
  clear(): void {
    for (const p of this.pending) clearTimeout(p.timer);
    this.pending = [];
    this.held.clear();
  }

  private remove(test: (item: T) => boolean): void {
    const ids = new Set<string>();
    this.pending = this.pending.filter((p) => {
      if (!test(p.item)) return true;
      clearTimeout(p.timer);
      ids.add(p.item.goal.matchId);
      return false;
    });
    for (const id of ids) this.updateHeld(id);
  }

  private fire(entry: Pending<T>): void {
    const i = this.pending.indexOf(entry);
    if (i < 0) return;
    this.pending.splice(i, 1);
    this.updateHeld(entry.item.goal.matchId);
    (this.announcer ?? entry.own)(entry.item);
  }

  private updateHeld(matchId: string): void {
    const first = this.pending.find((p) => p.item.goal.matchId === matchId);
    if (first) this.held.set(matchId, scoreBefore(first.item.goal));
    else this.held.delete(matchId);
  }
}
