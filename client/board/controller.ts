// The board's main loop, composed of its parts: the list store (lists, live
// fields, goal baseline), the live link (feed and polling fallback) and the
// goal reactions; this file keeps the timers, selection, pins and the idle
// pause. The view (BoardView.vue) only binds to `state` and calls the methods.
import { computed, effectScope, reactive, shallowReactive, shallowRef, toRaw, watch, type ComputedRef } from 'vue';
import type {
  ClassifiedMessage,
  LiveUpdate,
  MainOddsSummary,
  MarketRecord,
  MatchRecord,
  OddsReply,
  OddsUpdate,
} from '../core/types';
import { replySentAt } from '../core/api';
import { safeStorage } from '../core/storage';
import type { EmitAny } from '../core/events';
import {
  BOARD_CACHE_KEY,
  FINISHED_PATH,
  IDLE_AFTER_MS,
  IDLE_CHECK_MS,
  POLL_ALIVE_MS,
  REFRESH_MS,
  RELOAD_MS,
  SELECTED_ODDS_MS,
  SUMMARY_LIMIT,
  TICK_MS,
  TICK_THROTTLE_MS,
  buildTickPayload,
  computeDesiredLiveIds,
  fetchPagesAsOf,
  idleStep,
  isLive,
  joinLists,
  orderMatches,
  pollSelection,
  restoreBoardCache,
  runWorkers,
  saveBoardCache,
  type ApiFn,
  type DetailTab,
  type PagedList,
} from './board';
import {
  bookmakerNames,
  isFilterActive,
  makeOpeningBookmakerLoader,
  readPins,
  sortRows,
  togglePinList,
  visibleList,
  writePins,
  type BookmakerKey,
  type LotteryKey,
  type SortState,
  type StatusTab,
} from './filters';
import { GoalLedger, raiseGoalAlert, type GoalToast } from './goals';
import { GoalReactions, documentGoalDelay, type Announcement, type GoalReactionDeps } from './goalReactions';
import { loadGoalDelay, type GoalDelay } from './goalDelay';
import { GoalWatch } from './goalWatch';
import { ListStore, documentLiveMemory, type LiveMemory } from './listStore';
import { LiveLink, type LiveHandlers, type LiveManagerLike } from './liveLink';
import { searchList } from './keys';
import { KickoffReminders, type KickoffNotice } from './reminders';
import { MoveWatch } from './moveWatch';
import { loadMoveSettings, type MoveAlert } from './moves';

export type { LiveHandlers, LiveManagerLike };

export const IN_PLAY_PATH = '/matches?status=IN_PLAY';
export const NS_PATH = '/matches?status=NS';
const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'] as const;

export interface BoardCore {
  classifyFeedMessage: (channel: string, message: unknown) => ClassifiedMessage;
  mergeLiveUpdate: (match: MatchRecord, update: LiveUpdate) => MatchRecord;
  applyOddsUpdate: (summary: MainOddsSummary | null, update: OddsUpdate) => MainOddsSummary;
  mainOddsSummary: (markets: MarketRecord[]) => MainOddsSummary;
}

export interface BoardDeps {
  api: ApiFn;
  getAccessToken: () => Promise<string | null>;
  createLive: (handlers: LiveHandlers) => LiveManagerLike;
  emit: EmitAny;
  core: BoardCore;
  storage?: Storage | null;
  now?: () => number;
  /** Goal alert (whistle / speech); the real one by default. */
  alert?: typeof raiseGoalAlert;
  /** Desktop notification of a goal; none unless given. */
  notifyGoal?: GoalReactionDeps['notify'];
  armAudioUnlock?: () => void;
  /** The window that reports activity, focus and visibility. */
  win?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null;
  doc?: Pick<Document, 'addEventListener' | 'removeEventListener'> | null;
  /** Idle pause threshold; only automation builds shorten it. */
  idleAfterMs?: number;
  /** Called with null once a select request has been applied. */
  onSelectApplied?: () => void;
  /** What this document knows of live fields across boards; the document's own by default. */
  liveMemory?: LiveMemory;
  /** When the request behind an `api` reply was sent; the real client's by default. */
  replySentAt?: (reply: unknown) => number | undefined;
  /** Where delayed goal announcements wait; the document's own by default. */
  goalDelay?: GoalDelay<Announcement>;
  /** Desktop notification (kick-off reminders); without it the board does not remind. */
  notify?: (n: KickoffNotice) => Promise<unknown>;
  /** Where a refused notification is reported. */
  warn?: (message: string) => void;
}

export interface BoardState {
  list: MatchRecord[];
  statusTab: StatusTab;
  leagueFilter: string;
  lotteryFilter: LotteryKey;
  bookmakerFilter: BookmakerKey;
  pinnedIds: string[];
  selected: MatchRecord | null;
  selectedOdds: OddsReply | null;
  oddsUpdatedAt: number | null;
  detailTab: DetailTab;
  listError: string;
  oddsError: string;
  liveConnected: boolean;
  pollingAlive: boolean;
  idle: boolean;
  toasts: GoalToast[];
  /** The team/competition search of the table. */
  search: string;
  /** The keyboard cursor's row. */
  cursorId: string | null;
  /** The table's column sort; null keeps the board's order. */
  sort: SortState | null;
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export class BoardController {
  readonly state: BoardState;
  readonly mainOdds = shallowReactive(new Map<string, MainOddsSummary>());
  readonly liveStats = shallowReactive(new Map<string, Record<string, unknown>>());
  readonly goalIds = shallowReactive(new Set<string>());
  readonly openingBookmakers = shallowReactive(new Map<string, string[]>());
  readonly visible: ComputedRef<MatchRecord[]>;
  /** The table's rows: the visible list narrowed by the search (which subscriptions and goals ignore). */
  readonly shown: ComputedRef<MatchRecord[]>;
  readonly desiredLiveIds: ComputedRef<string[]>;
  readonly pinSet: ComputedRef<Set<string>>;
  readonly byId: ComputedRef<Map<string, MatchRecord>>;
  readonly store: ListStore;
  readonly goalDelay: GoalDelay<Announcement>;
  readonly watch: GoalWatch<Announcement>;
  readonly moves: MoveWatch;
  /** The market and side the 变动 tab should open on (set by a click in the move list). */
  readonly historyFocus = shallowRef<{ matchId: string; market: string; side: string } | null>(null);

  private readonly deps: Required<Pick<BoardDeps, 'now' | 'alert' | 'replySentAt'>> & BoardDeps;
  private readonly scope = effectScope();
  private readonly link: LiveLink;
  private readonly goals: GoalReactions;
  private disposed = false;
  private started = false;
  private lastActivityAt: number;
  private lastPollAt = 0;
  private pollCursor = 0;
  private selectRequest: string | null = null;
  private intervals = new Set<ReturnType<typeof setInterval>>();
  private timeouts = new Set<ReturnType<typeof setTimeout>>();
  private selectedTimer: ReturnType<typeof setInterval> | null = null;
  private tickPending: ReturnType<typeof setTimeout> | null = null;
  private listeners: Array<() => void> = [];
  private readonly runOpeningLoader: () => Promise<void>;
  private readonly reminders: KickoffReminders | null;

  constructor(deps: BoardDeps) {
    this.deps = { now: Date.now, alert: raiseGoalAlert, replySentAt, ...deps };
    this.lastActivityAt = this.deps.now();
    this.state = reactive({
      list: [],
      statusTab: 'all',
      leagueFilter: '',
      lotteryFilter: '',
      bookmakerFilter: '',
      pinnedIds: readPins(this.storage()),
      selected: null,
      selectedOdds: null,
      oddsUpdatedAt: null,
      detailTab: 'odds',
      listError: '',
      oddsError: '',
      liveConnected: false,
      pollingAlive: false,
      idle: false,
      toasts: [],
      search: '',
      cursorId: null,
      sort: null,
    }) as BoardState;
    const s = this.state;
    const goalDelay = (this.goalDelay = this.deps.goalDelay ?? documentGoalDelay);
    const ledger = new GoalLedger(this.storage(), this.deps.now);
    this.watch = new GoalWatch(() => ledger, goalDelay);
    this.store = new ListStore(s, this.watch, this.deps.liveMemory ?? documentLiveMemory);
    this.moves = new MoveWatch({
      now: this.deps.now,
      isPinned: (id) => this.state.pinnedIds.includes(id),
      loadSettings: () => loadMoveSettings(this.storage()),
    });
    this.visible = this.scope.run(() =>
      computed(() => visibleList(s.list, s, this.pinSet.value, this.openingBookmakers)),
    )!;
    this.shown = this.scope.run(() =>
      computed(() => sortRows(searchList(this.visible.value, s.search), s.sort, this.pinSet.value)),
    )!;
    this.pinSet = this.scope.run(() => computed(() => new Set(s.pinnedIds)))!;
    this.byId = this.scope.run(() => computed(() => new Map(s.list.map((m) => [m.id, m]))))!;
    this.desiredLiveIds = this.scope.run(() =>
      computed(() => computeDesiredLiveIds(s.idle, s.selected, s.pinnedIds, this.byId.value, this.visible.value)),
    )!;
    this.link = new LiveLink({
      createLive: this.deps.createLive,
      getAccessToken: () => this.deps.getAccessToken(),
      desiredIds: () => this.desiredLiveIds.value,
      onMessage: (id, channel, message) => this.onMessage(id, channel, message),
      pollRound: () => this.pollRound(),
      state: s,
    });
    this.goals = new GoalReactions({
      state: s,
      goalIds: this.goalIds,
      alert: (...args) => this.deps.alert(...args),
      notify: (...args) => this.deps.notifyGoal?.(...args),
      emit: this.deps.emit,
      later: (ms, fn) => this.later(ms, fn),
      record: (id) => this.byId.value.get(id),
      visibleIds: () => new Set(this.visible.value.map((m) => m.id)),
      pinSet: () => this.pinSet.value,
      filterActive: () => this.filterActive,
      delay: goalDelay,
      delayMs: () => loadGoalDelay(this.storage()) * 1000,
    });
    const notify = this.deps.notify;
    this.reminders = notify
      ? new KickoffReminders({ storage: () => this.storage(), now: this.deps.now, notify, warn: this.deps.warn })
      : null;
    this.runOpeningLoader = makeOpeningBookmakerLoader({
      filter: () => this.state.bookmakerFilter,
      stopped: () => this.disposed,
      missingIds: () => this.state.list.map((m) => m.id).filter((id) => !this.openingBookmakers.has(id)),
      getToken: () => this.deps.getAccessToken(),
      fetchOdds: (id, token) => this.deps.api('GET', `/matches/${id}/odds?scope=all`, { token }),
      store: (id, books) => {
        if (!this.disposed) this.openingBookmakers.set(id, books);
      },
    });
  }

  private storage(): Storage | null {
    return this.deps.storage !== undefined ? this.deps.storage : safeStorage();
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  // ---- life cycle -------------------------------------------------------------

  /** Shows the board: listeners, cache, first reload, then the periodic timers. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    this.goalDelay.attach(this.goals.announce);
    this.link.start();
    this.on(this.deps.win, 'focus', () => void this.syncLive());
    this.on(this.deps.doc, 'visibilitychange', () => void this.syncLive());
    this.deps.armAudioUnlock?.();
    const cached = restoreBoardCache(this.storage(), this.deps.now());
    if (cached) this.store.restore(cached);
    void this.reloadLists().finally(() => {
      if (this.disposed) return;
      this.emitTick();
      void this.syncLive();
      this.scope.run(() => {
        watch(this.desiredLiveIds, (ids, old) => {
          if (!old || ids.length !== old.length || ids.some((id, i) => id !== old[i])) void this.syncLive();
        });
      });
    });
    this.scope.run(() => {
      watch(
        () => this.state.bookmakerFilter,
        () => void this.runOpeningLoader(),
      );
      watch(
        () => this.state.statusTab,
        (tab) => {
          if (tab === 'finished') void this.loadFinished();
        },
      );
    });
    this.every(RELOAD_MS, () => {
      if (!this.state.idle) void this.reloadLists();
    });
    this.every(REFRESH_MS, () => {
      if (!this.state.idle) void this.refreshInPlay();
    });
    this.every(TICK_MS, () => {
      if (!this.state.idle) this.emitTick();
      this.state.pollingAlive = this.deps.now() - this.lastPollAt < POLL_ALIVE_MS;
      this.moves.prune(new Set(this.byId.value.keys()));
    });
    this.every(IDLE_CHECK_MS, () => {
      this.idleCheck();
      this.remind();
    });
    const activity = () => this.activity();
    for (const ev of ACTIVITY_EVENTS) this.on(this.deps.win, ev, activity, { passive: true });
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const t of this.intervals) clearInterval(t);
    for (const t of this.timeouts) clearTimeout(t);
    this.intervals.clear();
    this.timeouts.clear();
    if (this.selectedTimer) clearInterval(this.selectedTimer);
    if (this.tickPending) clearTimeout(this.tickPending);
    this.selectedTimer = this.tickPending = null;
    for (const off of this.listeners) off();
    this.listeners = [];
    this.scope.stop();
    this.link.dispose();
    this.goalDelay.detach(this.goals.announce);
  }

  private on(
    target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null | undefined,
    ev: string,
    fn: () => void,
    opts?: AddEventListenerOptions,
  ): void {
    if (!target) return;
    target.addEventListener(ev, fn, opts);
    this.listeners.push(() => target.removeEventListener(ev, fn, opts));
  }

  private every(ms: number, fn: () => void): void {
    this.intervals.add(setInterval(fn, ms));
  }

  private later(ms: number, fn: () => void): void {
    if (this.disposed) return;
    const t = setTimeout(() => {
      this.timeouts.delete(t);
      fn();
    }, ms);
    this.timeouts.add(t);
  }

  // ---- lists --------------------------------------------------------------------

  private fetchList(path: string, token: string | null): Promise<PagedList> {
    return fetchPagesAsOf(this.deps.api, path, token, this.deps.replySentAt, this.deps.now);
  }

  async reloadLists(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const [live, upcoming] = await Promise.all([this.fetchList(IN_PLAY_PATH, token), this.fetchList(NS_PATH, token)]);
      if (this.disposed) return;
      const fresh = joinLists(live.records, upcoming.records);
      this.goals.react(this.store.replace(fresh, Math.min(live.asOf, upcoming.asOf), 'reload'));
      this.state.listError = '';
      this.applySelectRequest();
      const ids = new Set(fresh.map((m) => m.id));
      for (const id of [...this.mainOdds.keys()]) if (!ids.has(id)) this.mainOdds.delete(id);
      for (const id of [...this.liveStats.keys()]) if (!ids.has(id)) this.liveStats.delete(id);
      this.moves.prune(ids);
      void this.loadSummaries(this.state.list);
      void this.loadFinished();
      this.remind();
      saveBoardCache(this.storage(), toRaw(this.state.list), this.deps.now());
    } catch (e) {
      if (!this.disposed) this.state.listError = messageOf(e);
    }
  }

  async loadFinished(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const asked = this.deps.now();
      const reply = (await this.deps.api('GET', FINISHED_PATH, { token })) as { records?: MatchRecord[] } | null;
      if (this.disposed) return;
      const records = Array.isArray(reply?.records) ? reply.records : [];
      const added = this.store.append(records, this.deps.replySentAt(reply) ?? asked);
      if (added.length === 0) return;
      this.state.list = orderMatches([...this.state.list, ...added]);
      saveBoardCache(this.storage(), toRaw(this.state.list), this.deps.now());
    } catch {
      /* the next reload tries again */
    }
  }

  async loadSummaries(list: readonly MatchRecord[]): Promise<void> {
    const token = await this.deps.getAccessToken().catch(() => null);
    const tasks: Array<() => Promise<void>> = [];
    for (const m of list.slice(0, SUMMARY_LIMIT)) {
      if (this.mainOdds.has(m.id)) continue;
      const id = m.id;
      tasks.push(async () => {
        if (this.disposed) return;
        try {
          const reply = (await this.deps.api('GET', `/matches/${id}/odds?scope=all`, { token })) as {
            markets?: MarketRecord[];
          } | null;
          if (this.disposed) return;
          this.mainOdds.set(id, this.deps.core.mainOddsSummary(reply?.markets ?? []));
          this.moves.onReply(id, reply?.markets, m);
        } catch {
          // Not asked again while listed; feed and polling can still fill it.
          if (!this.disposed) this.mainOdds.set(id, { ah: null, ou: null, at: null });
        }
      });
    }
    for (const m of list) {
      if (!isLive(m.status)) continue;
      const id = m.id;
      tasks.push(async () => {
        if (this.disposed) return;
        try {
          const stats = await this.deps.api('GET', `/matches/${id}/live-stats`, { token });
          if (!this.disposed && stats && typeof stats === 'object')
            this.liveStats.set(id, stats as Record<string, unknown>);
        } catch {
          /* stats are optional */
        }
      });
    }
    await runWorkers(tasks);
  }

  async refreshInPlay(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const fresh = await this.fetchList(IN_PLAY_PATH, token);
      if (this.disposed) return;
      this.goals.react(this.store.copyInPlay(fresh.records, fresh.asOf, 'refresh'));
      this.scheduleTick();
    } catch {
      /* next period retries */
    }
  }

  // ---- live feed and fallback ------------------------------------------------------

  syncLive(): Promise<void> {
    return this.link.sync();
  }

  /** Whether the polling fallback is running (for the view and tests). */
  get polling(): boolean {
    return this.link.polling;
  }

  updateFallback(): void {
    this.link.updateFallback();
  }

  onMessage(id: string, channel: string, message: unknown): void {
    if (this.disposed) return;
    const c = this.deps.core.classifyFeedMessage(channel, message);
    if (c.kind === 'live') {
      const rec = this.byId.value.get(c.data.matchId ?? id);
      if (rec) {
        const merged = this.deps.core.mergeLiveUpdate(toRaw(rec), c.data);
        this.goals.react(this.store.applyLive(rec, merged, this.deps.now()));
      }
      this.scheduleTick();
    } else if (c.kind === 'odds') {
      const mid = c.data.matchId ?? id;
      this.mainOdds.set(mid, this.deps.core.applyOddsUpdate(this.mainOdds.get(mid) ?? null, c.data));
      this.moves.onUpdate({ ...c.data, matchId: mid }, this.byId.value.get(mid));
      if (this.state.selected?.id === mid) void this.loadSelectedOdds(mid);
      this.scheduleTick();
    }
  }

  async pollRound(): Promise<void> {
    let token: string | null = null;
    try {
      token = await this.deps.getAccessToken();
      const fresh = await this.fetchList(IN_PLAY_PATH, token);
      if (this.disposed) return;
      this.goals.react(this.store.copyInPlay(fresh.records, fresh.asOf, 'poll'));
    } catch {
      /* the round goes on with what the board has */
    }
    if (this.disposed) return;
    const inPlay = this.state.list.filter((m) => isLive(m.status));
    const { taken, cursor } = pollSelection(inPlay, this.pollCursor);
    this.pollCursor = cursor;
    await Promise.all(
      taken.map(async (m) => {
        const id = m.id;
        const [odds, stats] = await Promise.allSettled([
          this.deps.api('GET', `/matches/${id}/odds?scope=all`, { token }),
          this.deps.api('GET', `/matches/${id}/live-stats`, { token }),
        ]);
        if (this.disposed || odds.status !== 'fulfilled') return;
        const reply = odds.value as { markets?: MarketRecord[] } | null;
        this.openingBookmakers.set(id, bookmakerNames(reply));
        this.mainOdds.set(id, this.deps.core.mainOddsSummary(reply?.markets ?? []));
        this.moves.onReply(id, reply?.markets, m);
        if (stats.status === 'fulfilled' && stats.value && typeof stats.value === 'object')
          this.liveStats.set(id, stats.value as Record<string, unknown>);
      }),
    );
    if (this.disposed) return;
    const sel = this.state.selected;
    if (sel && isLive(sel.status)) void this.loadSelectedOdds(sel.id);
    this.lastPollAt = this.deps.now();
    this.state.pollingAlive = true;
    this.emitTick();
  }

  // ---- ticks ------------------------------------------------------------------------

  emitTick(): void {
    if (this.disposed) return;
    const payload = buildTickPayload(toRaw(this.state.list), [...this.state.pinnedIds], this.mainOdds, this.deps.now());
    // The widget shows what the board shows: a goal still held back keeps its old score there too.
    for (const m of payload.matches) {
      m.score = this.watch.scoreOf(m);
      const asOf = this.store.asOf(m.id);
      if (asOf !== undefined) m.asOf = asOf;
    }
    void Promise.resolve(this.deps.emit('live://tick', payload)).catch(() => undefined);
  }

  scheduleTick(): void {
    if (this.tickPending || this.disposed) return;
    this.tickPending = setTimeout(() => {
      this.tickPending = null;
      if (!this.state.idle) this.emitTick();
    }, TICK_THROTTLE_MS);
  }

  // ---- selection ------------------------------------------------------------------

  async loadSelectedOdds(id: string): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const reply = await this.deps.api('GET', `/matches/${id}/odds?scope=all`, { token, fresh: true });
      // A late reply for an earlier selection must not show under the current one.
      if (this.disposed || this.state.selected?.id !== id) return;
      this.state.selectedOdds = reply as BoardState['selectedOdds'];
      this.moves.onReply(id, this.state.selectedOdds?.markets, this.state.selected);
      this.state.oddsUpdatedAt = this.deps.now();
      this.state.oddsError = '';
    } catch (e) {
      if (!this.disposed && this.state.selected?.id === id) this.state.oddsError = messageOf(e);
    }
  }

  select(m: MatchRecord): void {
    if (this.disposed) return;
    this.state.selected = m;
    this.state.selectedOdds = null;
    this.state.oddsError = '';
    this.state.liveConnected = this.link.connectedCount() > 0;
    const id = m.id;
    void this.loadSelectedOdds(id);
    if (this.selectedTimer) clearInterval(this.selectedTimer);
    this.selectedTimer = null;
    if (isLive(m.status)) {
      this.selectedTimer = setInterval(() => {
        if (!this.state.idle && this.state.selected?.id === id) void this.loadSelectedOdds(id);
      }, SELECTED_ODDS_MS);
    }
  }

  /** Follows a move of the list: selects its match and opens 变动 on its market and side. */
  openMove(a: Pick<MoveAlert, 'matchId' | 'market' | 'side'>): void {
    const rec = this.byId.value.get(a.matchId);
    if (!rec || this.disposed) return;
    this.historyFocus.value = { matchId: a.matchId, market: a.market, side: a.side };
    if (this.state.selected?.id !== rec.id) this.select(rec);
    this.state.detailTab = 'odds-history';
  }

  /** A match another window asked to show; applied once it is in the board list. */
  requestSelect(id: string | null): void {
    this.selectRequest = id;
    this.applySelectRequest();
  }

  private applySelectRequest(): void {
    const id = this.selectRequest;
    if (id == null) return;
    const rec = this.byId.value.get(String(id));
    if (!rec) return;
    this.selectRequest = null;
    this.select(rec);
    this.deps.onSelectApplied?.();
  }

  // ---- pins -------------------------------------------------------------------------

  togglePin(id: string): void {
    this.setPins(togglePinList(this.state.pinnedIds, id));
  }

  clearPins(): void {
    this.setPins([]);
  }

  private setPins(ids: string[]): void {
    this.state.pinnedIds = ids;
    writePins(this.storage(), ids);
    void Promise.resolve(this.deps.emit('live://pins', [...ids])).catch(() => undefined);
  }

  /** Kick-off reminders for pinned matches about to start. */
  remind(): void {
    if (this.disposed || !this.reminders) return;
    this.reminders.check(toRaw(this.state.list), this.state.pinnedIds);
  }

  get filterActive(): boolean {
    return isFilterActive(this.state);
  }

  // ---- idle --------------------------------------------------------------------------

  activity(): void {
    if (this.disposed) return;
    this.lastActivityAt = this.deps.now();
    if (this.state.idle) {
      this.state.idle = false;
      void this.reloadLists();
      void this.syncLive();
    }
  }

  setIdleAfterMs(ms: number): void {
    this.deps.idleAfterMs = ms;
  }

  idleCheck(): void {
    if (this.disposed) return;
    this.state.idle = idleStep(
      this.state.idle,
      this.state.pinnedIds.length,
      this.deps.now(),
      this.lastActivityAt,
      this.deps.idleAfterMs ?? IDLE_AFTER_MS,
    );
  }

  // ---- goals -------------------------------------------------------------------------

  dismissToast(key: number): void {
    this.goals.dismiss(key);
  }
}

export { BOARD_CACHE_KEY };
