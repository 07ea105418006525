// What the board knows of each listed match's odds: the main-odds summary of
// its row, its live statistics and the bookmakers that priced it (for the
// bookmaker filter). Every odds request of the board goes through fetchOdds.
import { shallowReactive } from 'vue';
import type { MainOddsSummary, MarketRecord, MatchRecord, OddsReply, OddsUpdate } from '../core/types';
import { SUMMARY_LIMIT, isLive, runWorkers, type ApiFn } from './board';
import { bookmakerNames, makeOpeningBookmakerLoader } from './filters';
import type { MoveWatch } from './moveWatch';

export interface OddsBookDeps {
  api: ApiFn;
  getAccessToken: () => Promise<string | null>;
  mainOddsSummary: (markets: MarketRecord[]) => MainOddsSummary;
  applyOddsUpdate: (summary: MainOddsSummary | null, update: OddsUpdate) => MainOddsSummary;
  moves: MoveWatch;
  /** The bookmaker filter; while set, the bookmakers of every listed match are asked for. */
  bookmakerFilter: () => string;
  listIds: () => string[];
  /** True once the board is gone: late replies are dropped. */
  stopped: () => boolean;
}

type Stats = Record<string, unknown>;

export class OddsBook {
  readonly mainOdds = shallowReactive(new Map<string, MainOddsSummary>());
  readonly liveStats = shallowReactive(new Map<string, Stats>());
  readonly openingBookmakers = shallowReactive(new Map<string, string[]>());
  /** Fills the bookmakers of the listed matches that have none yet (run on every filter change). */
  readonly loadOpening: () => Promise<void>;

  constructor(private readonly deps: OddsBookDeps) {
    this.loadOpening = makeOpeningBookmakerLoader({
      filter: deps.bookmakerFilter,
      stopped: deps.stopped,
      missingIds: () => deps.listIds().filter((id) => !this.openingBookmakers.has(id)),
      getToken: () => deps.getAccessToken(),
      fetchOdds: (id, token) => this.fetchOdds(id, false, token),
      store: (id, books) => {
        if (!deps.stopped()) this.openingBookmakers.set(id, books);
      },
    });
  }

  /** Every bookmaker's odds of a match; `fresh` past the client's cache. A batch passes its token. */
  async fetchOdds(id: string, fresh = false, token?: string | null): Promise<OddsReply | null> {
    const t = token === undefined ? await this.deps.getAccessToken() : token;
    const opts = fresh ? { token: t, fresh: true } : { token: t };
    return (await this.deps.api('GET', `/matches/${id}/odds?scope=all`, opts)) as OddsReply | null;
  }

  private async fetchStats(id: string, token: string | null): Promise<void> {
    const stats = await this.deps.api('GET', `/matches/${id}/live-stats`, { token });
    if (!this.deps.stopped() && stats && typeof stats === 'object') this.liveStats.set(id, stats as Stats);
  }

  private takeReply(m: MatchRecord, reply: OddsReply | null): void {
    this.mainOdds.set(m.id, this.deps.mainOddsSummary(reply?.markets ?? []));
    this.deps.moves.onReply(m.id, reply?.markets, m);
  }

  /** The summaries the first rows lack and the live statistics of the matches in play. */
  async loadSummaries(list: readonly MatchRecord[]): Promise<void> {
    const token = await this.deps.getAccessToken().catch(() => null);
    const stopped = this.deps.stopped;
    const tasks: Array<() => Promise<void>> = [];
    for (const m of list.slice(0, SUMMARY_LIMIT)) {
      if (this.mainOdds.has(m.id)) continue;
      tasks.push(async () => {
        if (stopped()) return;
        try {
          const reply = await this.fetchOdds(m.id, false, token);
          if (!stopped()) this.takeReply(m, reply);
        } catch {
          // Not asked again while listed; feed and polling can still fill it.
          if (!stopped()) this.mainOdds.set(m.id, { ah: null, ou: null, at: null });
        }
      });
    }
    for (const m of list) {
      if (!isLive(m.status)) continue;
      tasks.push(async () => {
        if (stopped()) return;
        await this.fetchStats(m.id, token).catch(() => undefined); // stats are optional
      });
    }
    await runWorkers(tasks);
  }

  /** A polling round's look at one match in play: its odds (and bookmakers) and statistics. */
  async poll(m: MatchRecord, token: string | null): Promise<void> {
    const [odds, stats] = await Promise.allSettled([
      this.fetchOdds(m.id, false, token),
      this.deps.api('GET', `/matches/${m.id}/live-stats`, { token }),
    ]);
    if (this.deps.stopped() || odds.status !== 'fulfilled') return;
    this.openingBookmakers.set(m.id, bookmakerNames(odds.value));
    this.takeReply(m, odds.value);
    if (stats.status === 'fulfilled' && stats.value && typeof stats.value === 'object')
      this.liveStats.set(m.id, stats.value as Stats);
  }

  /** An odds update from the feed, for the match `matchId` (listed as `rec`, if it is). */
  applyUpdate(matchId: string, update: OddsUpdate, rec: MatchRecord | undefined): void {
    this.mainOdds.set(matchId, this.deps.applyOddsUpdate(this.mainOdds.get(matchId) ?? null, update));
    this.deps.moves.onUpdate({ ...update, matchId }, rec);
  }

  /** Forgets the matches no longer listed. */
  retain(ids: ReadonlySet<string>): void {
    for (const id of [...this.mainOdds.keys()]) if (!ids.has(id)) this.mainOdds.delete(id);
    for (const id of [...this.liveStats.keys()]) if (!ids.has(id)) this.liveStats.delete(id);
  }
}
