// The board's lists as the service gives them: the whole list (in play and
// upcoming), the in-play list of the refresh and the polling round, and the
// finished matches, each merged into the list store. What the store finds
// (goals, status changes) goes back to the caller to react to.
import { toRaw } from 'vue';
import type { MatchRecord } from '../core/types';
import { FINISHED_PATH, fetchPagesAsOf, joinLists, orderMatches, saveBoardCache, type ApiFn } from './board';
import type { DetectedEvent } from './goalEvents';
import type { ListStore, LiveSource } from './listStore';

export const IN_PLAY_PATH = '/matches?status=IN_PLAY';
export const NS_PATH = '/matches?status=NS';

export interface BoardListsDeps {
  api: ApiFn;
  getAccessToken: () => Promise<string | null>;
  replySentAt: (reply: unknown) => number | undefined;
  now: () => number;
  store: ListStore;
  state: { list: MatchRecord[] };
  storage: () => Storage | null;
  stopped: () => boolean;
}

export class BoardLists {
  constructor(private readonly deps: BoardListsDeps) {}

  private fetch(path: string, token: string | null) {
    return fetchPagesAsOf(this.deps.api, path, token, this.deps.replySentAt, this.deps.now);
  }

  /** The whole list; null once the board is gone. Throws what the service answered. */
  async reload(): Promise<DetectedEvent[] | null> {
    const token = await this.deps.getAccessToken();
    const [live, upcoming] = await Promise.all([this.fetch(IN_PLAY_PATH, token), this.fetch(NS_PATH, token)]);
    if (this.deps.stopped()) return null;
    return this.deps.store.replace(
      joinLists(live.records, upcoming.records),
      Math.min(live.asOf, upcoming.asOf),
      'reload',
    );
  }

  /** The in-play list's live fields onto the board's records (refresh, polling). Throws as reload. */
  async inPlay(by: LiveSource, token: string | null): Promise<DetectedEvent[] | null> {
    const fresh = await this.fetch(IN_PLAY_PATH, token);
    return this.deps.stopped() ? null : this.deps.store.copyInPlay(fresh.records, fresh.asOf, by);
  }

  /** The finished matches no other list carries; failures wait for the next reload. */
  async loadFinished(): Promise<void> {
    const { deps } = this;
    try {
      const token = await deps.getAccessToken();
      const asked = deps.now();
      const reply = (await deps.api('GET', FINISHED_PATH, { token })) as { records?: MatchRecord[] } | null;
      if (deps.stopped()) return;
      const records = Array.isArray(reply?.records) ? reply.records : [];
      const added = deps.store.append(records, deps.replySentAt(reply) ?? asked);
      if (added.length === 0) return;
      deps.state.list = orderMatches([...deps.state.list, ...added]);
      this.save();
    } catch {
      /* the next reload tries again */
    }
  }

  save(): void {
    saveBoardCache(this.deps.storage(), toRaw(this.deps.state.list), this.deps.now());
  }
}
