// The board's side of price-move alerts: feeds the detector with what the
// board receives, keeps the row badges and the list of the latest moves.
import { shallowReactive, shallowRef } from 'vue';
import type { MarketRecord, MatchRecord, OddsUpdate } from '../core/types';
import { MOVE_LIST_MAX, playMoveTone, sortMoves } from './moveDisplay';
import { MoveDetector, type MoveAlert } from './moveDetector';
import { inPlaySince, observationFromUpdate, observationsFromReply, type OddsObservation } from './moveObservations';
import { loadMoveSettings, type MoveSettings } from './moveSettings';

/** Settings are read from storage at most this often (feed messages come many a second). */
const SETTINGS_TTL_MS = 5000;

export interface MoveWatchDeps {
  now: () => number;
  loadSettings?: () => MoveSettings;
  tone?: () => unknown;
  isPinned: (id: string) => boolean;
}

export class MoveWatch {
  /** Newest first by capture time, at most 50. */
  readonly alerts = shallowRef<MoveAlert[]>([]);
  /** Match id → its latest move, while that is younger than the window. */
  readonly badges = shallowReactive(new Map<string, MoveAlert & { seenAt: number }>());
  private readonly detector = new MoveDetector();
  private settings: MoveSettings | null = null;
  private settingsAt = 0;

  constructor(private readonly deps: MoveWatchDeps) {}

  private current(): MoveSettings {
    const now = this.deps.now();
    if (!this.settings || now - this.settingsAt > SETTINGS_TTL_MS) {
      this.settings = (this.deps.loadSettings ?? loadMoveSettings)();
      this.settingsAt = now;
    }
    return this.settings;
  }

  /** `match`: the board's record of the match the prices belong to, when it has one. */
  onUpdate(u: OddsUpdate, match: Pick<MatchRecord, 'status' | 'kickoffTime'> | undefined): void {
    const o = observationFromUpdate(u, inPlaySince(match));
    if (o) this.feed([o]);
  }

  onReply(
    matchId: string,
    markets: readonly MarketRecord[] | null | undefined,
    match: Pick<MatchRecord, 'status' | 'kickoffTime'> | undefined,
  ): void {
    if (Array.isArray(markets)) this.feed(observationsFromReply(matchId, markets, inPlaySince(match)));
  }

  private feed(list: OddsObservation[]): void {
    const s = this.current();
    if (!s.enabled) return;
    for (const o of list) {
      const r = this.detector.observe(o, s);
      if (!r) continue;
      // Matches outside the scope are still followed, so a pin made mid-move sees it complete.
      if (s.scope === 'pinned' && !this.deps.isPinned(o.matchId)) continue;
      this.raise(r.alert, r.fresh, s);
    }
  }

  private raise(alert: MoveAlert, fresh: boolean, s: MoveSettings): void {
    const list = this.alerts.value;
    const i = list.findIndex((a) => a.key === alert.key);
    const next = i >= 0 ? list.map((a, j) => (j === i ? alert : a)) : [alert, ...list];
    // By the time of the move, not of its arrival: replies bring older captures after newer feed ones.
    this.alerts.value = sortMoves(next).slice(0, MOVE_LIST_MAX);
    this.badges.set(alert.matchId, { ...alert, seenAt: this.deps.now() });
    if (fresh && s.sound) (this.deps.tone ?? playMoveTone)();
  }

  /** Drops badges older than the window and the state of matches that left the board. */
  prune(ids: ReadonlySet<string>): void {
    const windowMs = this.current().minutes * 60_000;
    const now = this.deps.now();
    for (const [id, b] of this.badges) if (!ids.has(id) || now - b.seenAt > windowMs) this.badges.delete(id);
    this.detector.retain(ids);
  }
}
