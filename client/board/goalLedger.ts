import type { ScorePair } from '../core/score';
import { readJson, writeJson } from '../core/storage';
import type { GoalEvent } from './goalEvents';

/**
 * The goals announced in this session, by match and score: whichever path
 * brings a score (feed, refresh, reload, polling, the other window), it is
 * announced once. With a storage (local storage, shared by both windows and
 * every board the frame mounts) the record outlives one board and is seen by
 * the widget. A score that the service takes back (VAR) frees the scores
 * above it, so the goal that follows is news again.
 */
export const GOAL_LEDGER_KEY = 'aa-goal-ledger';
const LEDGER_KEEP_MS = 6 * 3600_000;

type LedgerRecord = Record<string, { at: number; scores: string[] }>;

export class GoalLedger {
  private readonly seen = new Map<string, Set<string>>();

  constructor(
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null = null,
    private readonly now: () => number = Date.now,
  ) {}

  /** True the first time this (match, score) is offered. */
  admit(goal: Pick<GoalEvent, 'matchId' | 'home' | 'away'>): boolean {
    const key = `${goal.home}:${goal.away}`;
    const stored = this.read();
    const scores = this.scoresOf(goal.matchId, stored);
    if (scores.has(key)) return false;
    scores.add(key);
    this.write(stored, goal.matchId, scores);
    return true;
  }

  has(goal: Pick<GoalEvent, 'matchId' | 'home' | 'away'>): boolean {
    return this.scoresOf(goal.matchId, this.read()).has(`${goal.home}:${goal.away}`);
  }

  /** The service lowered the score of a match to `now`. */
  reverse(matchId: string, now: ScorePair): void {
    const stored = this.read();
    const scores = this.scoresOf(matchId, stored);
    let changed = false;
    for (const key of [...scores]) {
      const [h, a] = key.split(':').map(Number);
      if (h > now.home || a > now.away) changed = scores.delete(key) || changed;
    }
    if (changed) this.write(stored, matchId, scores);
  }

  private scoresOf(matchId: string, stored: LedgerRecord | null): Set<string> {
    let scores = this.seen.get(matchId);
    if (!scores) this.seen.set(matchId, (scores = new Set()));
    // The other window (or an earlier board) may have announced or freed scores.
    if (stored) {
      const entry = stored[matchId];
      scores.clear();
      for (const k of entry?.scores ?? []) scores.add(k);
    }
    return scores;
  }

  private read(): LedgerRecord | null {
    if (!this.storage) return null;
    const v = readJson(this.storage, GOAL_LEDGER_KEY);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as LedgerRecord) : {};
  }

  private write(stored: LedgerRecord | null, matchId: string, scores: Set<string>): void {
    if (!this.storage || !stored) return;
    const now = this.now();
    const next: LedgerRecord = {};
    for (const [id, e] of Object.entries(stored)) {
      if (e && typeof e.at === 'number' && now - e.at < LEDGER_KEEP_MS && Array.isArray(e.scores)) next[id] = e;
    }
    next[matchId] = { at: now, scores: [...scores] };
    // Storage full: this document's memory still holds the record.
    writeJson(this.storage, GOAL_LEDGER_KEY, next);
  }
}
