// What the board and the widget both do with the scores they are shown: the
// baseline of the scores last seen, the goals found against it, a score the
// service takes back (the ledger frees it and nothing above it still waits),
// the ledger that lets each goal through once across both windows, and the
// score a row shows while its goals wait for the alert delay.
import { parseFulltime, shownScore } from '../core/score';
import type { GoalDelay } from './goalDelay';
import { detectGoals, snapshotEntry, snapshotScores, type DetectedEvent, type GoalEvent, type ScoreBaseline, type ScoredMatch } from './goalEvents';
import { isReversal } from '../core/score';
import type { GoalLedger } from './goalLedger';

export class GoalWatch<T extends { goal: GoalEvent }> {
  private baseline: ScoreBaseline = new Map();

  constructor(
    /** The goals already announced (read at each pass); without one every goal found is news. */
    private readonly ledger: () => GoalLedger | null | undefined,
    /** Where announcements wait for the user's alert delay. */
    readonly delay: GoalDelay<T>,
  ) {}

  /** Whether a list has been seen (before that nothing counts as a goal). */
  get ready(): boolean {
    return this.baseline.size > 0;
  }

  /** Takes `list` as seen without finding anything (a cached list, the main window's tick). */
  rebase(list: readonly ScoredMatch[]): void {
    this.baseline = snapshotScores(this.baseline, list);
  }

  /** A whole list against the last one: the goals not yet announced, and status changes. */
  detect(list: readonly ScoredMatch[]): DetectedEvent[] {
    const events = detectGoals(this.baseline, list);
    for (const m of list) this.noteReversal(m, this.baseline.get(m.id)?.score ?? null);
    this.baseline = snapshotScores(this.baseline, list);
    return this.admit(events);
  }

  /**
   * One record changed since the last pass (a feed update): comparing it alone
   * gives what a whole-list pass would. Only once `ready`.
   */
  detectOne(rec: ScoredMatch): DetectedEvent[] {
    const before = this.baseline.get(rec.id);
    const events = detectGoals(this.baseline, [rec]);
    this.noteReversal(rec, before?.score ?? null);
    this.baseline.set(rec.id, snapshotEntry(before, rec));
    return this.admit(events);
  }

  /** The score text a row shows: a goal still held back by the delay is not shown yet. */
  scoreOf(m: { id: string; score?: string | null }): string | null | undefined {
    return shownScore(m.score, this.delay.held.get(m.id));
  }

  private noteReversal(m: ScoredMatch, before: { home: number; away: number } | null): void {
    const now = parseFulltime(m.score);
    if (!isReversal(before, now)) return;
    this.ledger()?.reverse(m.id, now);
    this.delay.cancelAbove(m.id, now);
  }

  private admit(events: DetectedEvent[]): DetectedEvent[] {
    const ledger = this.ledger();
    return ledger ? events.filter((ev) => ev.type !== 'goal' || ledger.admit(ev)) : events;
  }
}
