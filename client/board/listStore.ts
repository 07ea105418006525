// The board's match list and what it knows of each match's live state: which
// data it last took a match's score and clock from, and when that data was
// asked for. A list reply served from the cache, shared with a request already
// in flight or simply overtaken by the feed is older than what the board
// shows: copying it would step the score back and let the next fresh list
// raise the same goal again.
import type { MatchRecord } from '../core/types';
import type { DetectedEvent, GoalEvent } from './goalEvents';
import type { GoalWatch } from './goalWatch';

/** Which path last set a match's live fields. */
export type LiveSource = 'cache' | 'reload' | 'refresh' | 'poll' | 'feed';

export interface Freshness {
  /** When the data was asked for (lists) or received (feed), ms. */
  at: number;
  by: LiveSource;
}

const LIVE_FIELDS = ['score', 'status', 'statusShort', 'elapsed'] as const;
type LiveField = (typeof LIVE_FIELDS)[number];

/** Copies the live fields; assigning an unchanged value does not re-render. */
export function copyLiveFields(target: MatchRecord, src: MatchRecord): void {
  for (const k of LIVE_FIELDS) {
    if (target[k] !== src[k]) (target as unknown as Record<string, unknown>)[k] = src[k];
  }
}

/**
 * What a document knows of each match's live state and how fresh it is. It
 * outlives one board: the frame mounts a new board each time the user comes
 * back to 看盘, and that board's first lists (from the local cache or the API
 * cache) may be older than what the last one showed.
 */
export class LiveMemory {
  private readonly entries = new Map<string, Freshness & { fields: Pick<MatchRecord, LiveField> }>();

  get(id: string) {
    return this.entries.get(id);
  }

  set(id: string, at: number, by: LiveSource, rec: MatchRecord): void {
    const fields = {} as Pick<MatchRecord, LiveField>;
    for (const k of LIVE_FIELDS) (fields as Record<string, unknown>)[k] = rec[k];
    this.entries.set(id, { at, by, fields });
  }

  /** Keeps only the given ids (the board's list). */
  retain(ids: Set<string>): void {
    for (const id of [...this.entries.keys()]) if (!ids.has(id)) this.entries.delete(id);
  }
}

/** The memory of this document (one per window). */
export const documentLiveMemory = new LiveMemory();

export class ListStore {
  constructor(
    private readonly state: { list: MatchRecord[] },
    /** Goals found in what the lists and the feed bring. */
    private readonly watch: Pick<GoalWatch<{ goal: GoalEvent }>, 'ready' | 'rebase' | 'detect' | 'detectOne'>,
    private readonly memory: LiveMemory = new LiveMemory(),
  ) {}

  /** The records from the local cache: shown at once, older than anything else. */
  restore(cached: MatchRecord[]): void {
    for (const m of cached) this.takeNewer(m, 0, 'cache');
    this.state.list = cached;
    this.watch.rebase(cached);
  }

  /**
   * A whole new list (the periodic reload). Matches the board knows from newer
   * data keep their live fields; the rest take the list's.
   */
  replace(replyRecords: readonly MatchRecord[], asOf: number, by: LiveSource): DetectedEvent[] {
    // Own copies: the feed writes into the board's records, and these objects
    // may be the API cache's, which must keep saying what the service said.
    const fresh = replyRecords.map((r) => ({ ...r }));
    for (const f of fresh) this.takeNewer(f, asOf, by);
    this.memory.retain(new Set(fresh.map((m) => m.id)));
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
      this.memory.set(rec.id, asOf, by, rec);
    }
    return this.detectAll();
  }

  /** A feed update, already merged into `merged`, for the board's record `rec`. */
  applyLive(rec: MatchRecord, merged: MatchRecord, at: number): DetectedEvent[] {
    copyLiveFields(rec, merged);
    this.memory.set(rec.id, Math.max(at, this.memory.get(rec.id)?.at ?? 0), 'feed', rec);
    // Only this record changed since the last pass.
    return this.watch.ready ? this.watch.detectOne(rec) : this.detectAll();
  }

  /** `rec` (a record of a list as old as `asOf`) takes what the memory knows from newer data. */
  private takeNewer(rec: MatchRecord, asOf: number, by: LiveSource): void {
    const known = this.memory.get(rec.id);
    if (known && known.at > asOf) copyLiveFields(rec, known.fields as MatchRecord);
    else this.memory.set(rec.id, asOf, by, rec);
  }

  /** Records that no other list carries (finished matches); they never replace known ones. */
  append(records: readonly MatchRecord[], asOf: number): MatchRecord[] {
    const have = new Set(this.state.list.map((m) => m.id));
    const added = records.filter((r) => r && !have.has(r.id) && (have.add(r.id), true)).map((r) => ({ ...r }));
    for (const r of added) this.takeNewer(r, asOf, 'reload');
    return added;
  }

  /** When the live fields of a match were asked for (or came from the feed). */
  asOf(id: string): number | undefined {
    return this.memory.get(id)?.at;
  }

  private newerThan(id: string, asOf: number): boolean {
    const k = this.memory.get(id);
    return k !== undefined && k.at > asOf;
  }

  private detectAll(): DetectedEvent[] {
    return this.watch.detect(this.state.list);
  }
}
