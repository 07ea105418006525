// The board's match list and what it knows of each match's live state: which
// data it last took a match's score and clock from, and when that data was
// asked for. A list reply served from the cache, shared with a request already
// in flight or simply overtaken by the feed is older than what the board
// shows: copying it would step the score back and let the next fresh list
// raise the same goal again.
import type { MatchRecord } from '../core/types';
import {
  GoalLedger,
  detectGoals,
  isReversal,
  parseFulltime,
  snapshotEntry,
  snapshotScores,
  type DetectedEvent,
  type ScoreBaseline,
} from './goals';

/** Which path last set a match's live fields. */
export type LiveSource = 'cache' | 'reload' | 'refresh' | 'poll' | 'feed';

export interface Freshness {
  /** When the data was asked for (lists) or received (feed), ms. */
  at: number;
  by: LiveSource;
}

const LIVE_FIELDS = ['score', 'status', 'statusShort', 'elapsed'] as const;

/** Copies the live fields; assigning an unchanged value does not re-render. */
export function copyLiveFields(target: MatchRecord, src: MatchRecord): void {
  for (const k of LIVE_FIELDS) {
    if (target[k] !== src[k]) (target as unknown as Record<string, unknown>)[k] = src[k];
  }
}

export class ListStore {
  private baseline: ScoreBaseline = new Map();
  private readonly known = new Map<string, Freshness>();

  constructor(
    private readonly state: { list: MatchRecord[] },
    readonly ledger: GoalLedger = new GoalLedger(),
  ) {}

  freshness(id: string): Freshness | undefined {
    return this.known.get(id);
  }

  /** The records from the local cache: shown at once, older than anything else. */
  restore(cached: MatchRecord[]): void {
    this.state.list = cached;
    this.baseline = snapshotScores(new Map(), cached);
    for (const m of cached) this.known.set(m.id, { at: 0, by: 'cache' });
  }

  /**
   * A whole new list (the periodic reload). Matches the board knows from newer
   * data keep their live fields; the rest take the list's.
   */
  replace(replyRecords: readonly MatchRecord[], asOf: number, by: LiveSource): DetectedEvent[] {
    // Own copies: the feed writes into the board's records, and these objects
    // may be the API cache's, which must keep saying what the service said.
    const fresh = replyRecords.map((r) => ({ ...r }));
    const current = new Map(this.state.list.map((m) => [m.id, m]));
    const ids = new Set<string>();
    for (const f of fresh) {
      ids.add(f.id);
      const cur = current.get(f.id);
      if (cur && this.newerThan(f.id, asOf)) copyLiveFields(f, cur);
      else this.known.set(f.id, { at: asOf, by });
    }
    for (const id of [...this.known.keys()]) if (!ids.has(id)) this.known.delete(id);
    this.state.list = fresh;
    return this.detectAll();
  }

  /** Live fields of a list of in-play matches (refresh, polling) onto the board's records. */
  copyInPlay(fresh: readonly MatchRecord[], asOf: number, by: LiveSource): DetectedEvent[] {
    const freshById = new Map(fresh.map((m) => [m.id, m]));
    for (const rec of this.state.list) {
      const f = freshById.get(rec.id);
      if (!f || this.newerThan(rec.id, asOf)) continue;
      copyLiveFields(rec, f);
      this.known.set(rec.id, { at: asOf, by });
    }
    return this.detectAll();
  }

  /** A feed update, already merged into `merged`, for the board's record `rec`. */
  applyLive(rec: MatchRecord, merged: MatchRecord, at: number): DetectedEvent[] {
    copyLiveFields(rec, merged);
    this.known.set(rec.id, { at: Math.max(at, this.known.get(rec.id)?.at ?? 0), by: 'feed' });
    if (this.baseline.size === 0) return this.detectAll();
    // Only this record changed since the baseline was last rebuilt, so
    // comparing it alone gives what a whole-list pass would.
    const before = this.baseline.get(rec.id);
    const events = detectGoals(this.baseline, [rec]);
    this.noteReversal(rec, before?.score ?? null);
    this.baseline.set(rec.id, snapshotEntry(before, rec));
    return this.admit(events);
  }

  /** Records that no other list carries (finished matches); they never replace known ones. */
  append(records: readonly MatchRecord[], asOf: number): MatchRecord[] {
    const have = new Set(this.state.list.map((m) => m.id));
    const added = records.filter((r) => r && !have.has(r.id) && (have.add(r.id), true)).map((r) => ({ ...r }));
    for (const r of added) this.known.set(r.id, { at: asOf, by: 'reload' });
    return added;
  }

  private newerThan(id: string, asOf: number): boolean {
    const k = this.known.get(id);
    return k !== undefined && k.at > asOf;
  }

  private detectAll(): DetectedEvent[] {
    const list = this.state.list;
    const events = detectGoals(this.baseline, list);
    for (const m of list) this.noteReversal(m, this.baseline.get(m.id)?.score ?? null);
    this.baseline = snapshotScores(this.baseline, list);
    return this.admit(events);
  }

  private noteReversal(m: MatchRecord, before: { home: number; away: number } | null): void {
    const now = parseFulltime(m.score);
    if (isReversal(before, now)) this.ledger.reverse(m.id, now);
  }

  private admit(events: DetectedEvent[]): DetectedEvent[] {
    return events.filter((ev) => ev.type !== 'goal' || this.ledger.admit(ev));
  }
}
