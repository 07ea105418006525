// The board's ticks to the widget: what the board shows (rows, pins, main
// odds), each row's score as the board shows it (a goal still held back by the
// alert delay keeps its old score there too) and when its live fields were
// asked for. A burst of feed updates sends one tick per throttle period.
import { toRaw } from 'vue';
import type { EmitAny } from '../core/events';
import type { MainOddsSummary, MatchRecord } from '../core/types';
import { TICK_THROTTLE_MS, buildTickPayload } from './board';

export interface TickDeps {
  state: { list: MatchRecord[]; pinnedIds: string[]; idle: boolean };
  mainOdds: ReadonlyMap<string, MainOddsSummary>;
  scoreOf: (m: { id: string; score?: string | null }) => string | null | undefined;
  asOf: (id: string) => number | undefined;
  emit: EmitAny;
  now: () => number;
  stopped: () => boolean;
}

export class TickPublisher {
  private pending: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: TickDeps) {}

  emit(): void {
    const { deps } = this;
    if (deps.stopped()) return;
    const payload = buildTickPayload(toRaw(deps.state.list), [...deps.state.pinnedIds], deps.mainOdds, deps.now());
    for (const m of payload.matches) {
      m.score = deps.scoreOf(m);
      const asOf = deps.asOf(m.id);
      if (asOf !== undefined) m.asOf = asOf;
    }
    void Promise.resolve(deps.emit('live://tick', payload)).catch(() => undefined);
  }

  /** One tick within the throttle period, unless the board is paused by then. */
  schedule(): void {
    if (this.pending || this.deps.stopped()) return;
    this.pending = setTimeout(() => {
      this.pending = null;
      if (!this.deps.state.idle) this.emit();
    }, TICK_THROTTLE_MS);
  }

  dispose(): void {
    if (this.pending) clearTimeout(this.pending);
    this.pending = null;
  }
}
