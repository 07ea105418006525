// How live data reaches the board's rows: feed messages by their channel (a
// live update into its record, an odds update into the odds book), the 5 s
// in-play refresh and the polling fallback's rounds. What the list store finds
// goes to `react`, the one way back into the board.
import { toRaw } from 'vue';
import type { MatchRecord } from '../core/types';
import { POLL_ALIVE_MS, isLive, pollSelection } from './board';
import type { BoardLists } from './boardLists';
import type { BoardCore } from './boardState';
import type { DetectedEvent } from './goalEvents';
import type { ListStore } from './listStore';
import type { OddsBook } from './oddsBook';
import type { Selection } from './selection';
import type { TickPublisher } from './tickPublisher';

export interface LiveSyncDeps {
  core: BoardCore;
  state: { list: MatchRecord[]; selected: MatchRecord | null; pollingAlive: boolean };
  lists: Pick<BoardLists, 'inPlay'>;
  store: Pick<ListStore, 'applyLive'>;
  book: Pick<OddsBook, 'applyUpdate' | 'poll'>;
  selection: Pick<Selection, 'loadOdds'>;
  ticks: Pick<TickPublisher, 'emit' | 'schedule'>;
  record: (id: string) => MatchRecord | undefined;
  getAccessToken: () => Promise<string | null>;
  now: () => number;
  stopped: () => boolean;
  react: (events: readonly DetectedEvent[]) => void;
}

export class LiveSync {
  private lastPollAt = 0;
  private pollCursor = 0;

  constructor(private readonly deps: LiveSyncDeps) {}

  /** Whether a polling round ran lately (the status line's fallback). */
  get pollingAlive(): boolean {
    return this.deps.now() - this.lastPollAt < POLL_ALIVE_MS;
  }

  onMessage(id: string, channel: string, message: unknown): void {
    const { deps } = this;
    if (deps.stopped()) return;
    const c = deps.core.classifyFeedMessage(channel, message);
    if (c.kind === 'live') {
      const rec = deps.record(c.data.matchId ?? id);
      if (rec) deps.react(deps.store.applyLive(rec, deps.core.mergeLiveUpdate(toRaw(rec), c.data), deps.now()));
    } else if (c.kind === 'odds') {
      const mid = c.data.matchId ?? id;
      deps.book.applyUpdate(mid, c.data, deps.record(mid));
      if (deps.state.selected?.id === mid) void deps.selection.loadOdds(mid);
    } else return;
    deps.ticks.schedule();
  }

  async refreshInPlay(): Promise<void> {
    try {
      const events = await this.deps.lists.inPlay('refresh', await this.deps.getAccessToken());
      if (!events) return;
      this.deps.react(events);
      this.deps.ticks.schedule();
    } catch {
      /* next period retries */
    }
  }

  async pollRound(): Promise<void> {
    const { deps } = this;
    let token: string | null = null;
    try {
      token = await deps.getAccessToken();
      const events = await deps.lists.inPlay('poll', token);
      if (!events) return;
      deps.react(events);
    } catch {
      /* the round goes on with what the board has */
    }
    if (deps.stopped()) return;
    const { taken, cursor } = pollSelection(
      deps.state.list.filter((m) => isLive(m.status)),
      this.pollCursor,
    );
    this.pollCursor = cursor;
    await Promise.all(taken.map((m) => deps.book.poll(m, token)));
    if (deps.stopped()) return;
    const sel = deps.state.selected;
    if (sel && isLive(sel.status)) void deps.selection.loadOdds(sel.id);
    this.lastPollAt = deps.now();
    deps.state.pollingAlive = true;
    deps.ticks.emit();
  }
}
