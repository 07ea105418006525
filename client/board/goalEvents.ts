// The goals and status changes found between the scores last seen and a new
// list: what the board and the widget both detect (GoalWatch keeps the baseline).
import { parseFulltime, type ScorePair } from '../core/score';

export interface BaselineEntry {
  score: ScorePair | null;
  status: string;
  elapsed: number | null;
}

export type ScoreBaseline = Map<string, BaselineEntry>;

export interface GoalEvent {
  type: 'goal';
  matchId: string;
  side: 'home' | 'away';
  home: number;
  away: number;
  elapsed: number | null;
}

export interface StatusChangeEvent {
  type: 'statusChange';
  matchId: string;
  from: string;
  to: string;
}

export type DetectedEvent = GoalEvent | StatusChangeEvent;

export interface ScoredMatch {
  id: string;
  status: string;
  score?: string | null;
  elapsed?: number | null;
}

export interface GoalScoredPayload extends GoalEvent {
  homeName: string;
  awayName: string;
}

export function snapshotEntry(prev: BaselineEntry | undefined, m: ScoredMatch): BaselineEntry {
  return {
    score: parseFulltime(m.score) ?? prev?.score ?? null,
    status: m.status,
    elapsed: typeof m.elapsed === 'number' ? m.elapsed : null,
  };
}

/** New baseline from a list; ids not in the list are dropped. */
export function snapshotScores(baseline: ScoreBaseline, list: readonly ScoredMatch[]): ScoreBaseline {
  const next: ScoreBaseline = new Map();
  for (const m of list) next.set(m.id, snapshotEntry(baseline.get(m.id), m));
  return next;
}

export function detectGoals(baseline: ScoreBaseline, list: readonly ScoredMatch[]): DetectedEvent[] {
  const out: DetectedEvent[] = [];
  if (baseline.size === 0) return out;
  for (const m of list) {
    const entry = baseline.get(m.id);
    if (!entry) continue;
    const now = parseFulltime(m.score);
    if (entry.score && now) {
      const elapsed = typeof m.elapsed === 'number' ? m.elapsed : null;
      // Several goals in one update each get the score they made; the order
      // between the sides is unknown, so home goals are counted first.
      const base = entry.score;
      for (let h = base.home + 1; h <= now.home; h++)
        out.push({ type: 'goal', matchId: m.id, side: 'home', home: h, away: Math.min(base.away, now.away), elapsed });
      for (let a = base.away + 1; a <= now.away; a++)
        out.push({ type: 'goal', matchId: m.id, side: 'away', home: Math.max(base.home, now.home), away: a, elapsed });
    }
    if (m.status !== entry.status) out.push({ type: 'statusChange', matchId: m.id, from: entry.status, to: m.status });
  }
  return out;
}
