// The selected match of the board: its full odds (again every few seconds
// while it is in play), the 变动 tab opened from a move, and the match another
// window asked to show, applied once the list brings it.
import { shallowRef } from 'vue';
import type { MatchRecord, OddsReply } from '../core/types';
import { SELECTED_ODDS_MS, isLive, type DetailTab } from './board';
import type { MoveAlert } from './moveDetector';
import type { MoveWatch } from './moveWatch';
import type { OddsBook } from './oddsBook';

export interface SelectionState {
  selected: MatchRecord | null;
  selectedOdds: OddsReply | null;
  oddsUpdatedAt: number | null;
  oddsError: string;
  detailTab: DetailTab;
  liveConnected: boolean;
  idle: boolean;
}

export interface SelectionDeps {
  state: SelectionState;
  book: Pick<OddsBook, 'fetchOdds'>;
  moves: MoveWatch;
  record: (id: string) => MatchRecord | undefined;
  connectedCount: () => number;
  now: () => number;
  stopped: () => boolean;
  /** Called once a select request has been applied. */
  onSelectApplied?: () => void;
}

export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export class Selection {
  /** The market and side the 变动 tab should open on (set by a click in the move list). */
  readonly historyFocus = shallowRef<{ matchId: string; market: string; side: string } | null>(null);
  private request: string | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: SelectionDeps) {}

  async loadOdds(id: string): Promise<void> {
    const { state, stopped } = this.deps;
    try {
      const reply = await this.deps.book.fetchOdds(id, true);
      // A late reply for an earlier selection must not show under the current one.
      if (stopped() || state.selected?.id !== id) return;
      state.selectedOdds = reply;
      this.deps.moves.onReply(id, state.selectedOdds?.markets, state.selected);
      state.oddsUpdatedAt = this.deps.now();
      state.oddsError = '';
    } catch (e) {
      if (!stopped() && state.selected?.id === id) state.oddsError = messageOf(e);
    }
  }

  select(m: MatchRecord): void {
    const { state } = this.deps;
    if (this.deps.stopped()) return;
    state.selected = m;
    state.selectedOdds = null;
    state.oddsError = '';
    state.liveConnected = this.deps.connectedCount() > 0;
    const id = m.id;
    void this.loadOdds(id);
    this.stopTimer();
    if (isLive(m.status)) {
      this.timer = setInterval(() => {
        if (!state.idle && state.selected?.id === id) void this.loadOdds(id);
      }, SELECTED_ODDS_MS);
    }
  }

  /** Follows a move of the list: selects its match and opens 变动 on its market and side. */
  openMove(a: Pick<MoveAlert, 'matchId' | 'market' | 'side'>): void {
    const rec = this.deps.record(a.matchId);
    if (!rec || this.deps.stopped()) return;
    this.historyFocus.value = { matchId: a.matchId, market: a.market, side: a.side };
    if (this.deps.state.selected?.id !== rec.id) this.select(rec);
    this.deps.state.detailTab = 'odds-history';
  }

  /** A match another window asked to show; applied once it is in the board list. */
  requestSelect(id: string | null): void {
    this.request = id;
    this.applyRequest();
  }

  applyRequest(): void {
    const id = this.request;
    if (id == null) return;
    const rec = this.deps.record(String(id));
    if (!rec) return;
    this.request = null;
    this.select(rec);
    this.deps.onSelectApplied?.();
  }

  dispose(): void {
    this.stopTimer();
  }

  private stopTimer(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }
}
