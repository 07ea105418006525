// The board's main loop: lists, refreshes, the live feed with its polling
// fallback, the tick broadcast, selection, pins and goal reactions. The view
// (BoardView.vue) only binds to `state` and calls the methods.
import { computed, effectScope, reactive, shallowReactive, toRaw, watch, type ComputedRef } from 'vue';
import type {
  ClassifiedMessage,
  LiveUpdate,
  MainOddsSummary,
  MarketRecord,
  MatchRecord,
  OddsReply,
  OddsUpdate,
} from '../core/types';
import {
  BOARD_CACHE_KEY,
  FINISHED_PATH,
  IDLE_AFTER_MS,
  IDLE_CHECK_MS,
  POLL_ALIVE_MS,
  POLL_MS,
  REFRESH_MS,
  RELOAD_MS,
  RESYNC_MS,
  SELECTED_ODDS_MS,
  SUMMARY_LIMIT,
  TICK_MS,
  TICK_THROTTLE_MS,
  buildTickPayload,
  computeDesiredLiveIds,
  fetchPages,
  idleStep,
  isLive,
  joinLists,
  orderMatches,
  pollSelection,
  restoreBoardCache,
  runWorkers,
  saveBoardCache,
  teamNames,
  type ApiFn,
  type DetailTab,
} from './board';
import {
  bookmakerNames,
  isFilterActive,
  makeOpeningBookmakerLoader,
  readPins,
  togglePinList,
  visibleList,
  writePins,
  type BookmakerKey,
  type LotteryKey,
  type StatusTab,
} from './filters';
import {
  GOAL_MARK_MS,
  GOAL_TOAST_MS,
  detectGoals,
  isInView,
  pushToast,
  raiseGoalAlert,
  snapshotEntry,
  snapshotScores,
  type DetectedEvent,
  type GoalEvent,
  type GoalToast,
  type ScoreBaseline,
} from './goals';

export const IN_PLAY_PATH = '/matches?status=IN_PLAY';
export const NS_PATH = '/matches?status=NS';
const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'] as const;

export interface LiveManagerLike {
  sync(ids: string[], token: string): Promise<unknown>;
  connectedCount(): number;
  dispose(): void;
}

export interface LiveHandlers {
  onMessage: (id: string, message: unknown) => void;
  onStatus: (id: string, connected: boolean) => void;
}

export interface BoardCore {
  classifyFeedMessage: (message: unknown) => ClassifiedMessage;
  mergeLiveUpdate: (match: MatchRecord, update: LiveUpdate) => MatchRecord;
  applyOddsUpdate: (summary: MainOddsSummary | null, update: OddsUpdate) => MainOddsSummary;
  mainOddsSummary: (markets: MarketRecord[]) => MainOddsSummary;
}

export interface BoardDeps {
  api: ApiFn;
  getAccessToken: () => Promise<string | null>;
  createLive: (handlers: LiveHandlers) => LiveManagerLike;
  emit: (event: string, payload: unknown) => unknown;
  core: BoardCore;
  storage?: Storage | null;
  now?: () => number;
  /** Goal alert (whistle / speech); the real one by default. */
  alert?: typeof raiseGoalAlert;
  armAudioUnlock?: () => void;
  /** The window that reports activity, focus and visibility. */
  win?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null;
  doc?: Pick<Document, 'addEventListener' | 'removeEventListener'> | null;
  /** Idle pause threshold; only automation builds shorten it. */
  idleAfterMs?: number;
  /** Called with null once a select request has been applied. */
  onSelectApplied?: () => void;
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
  readonly desiredLiveIds: ComputedRef<string[]>;
  readonly pinSet: ComputedRef<Set<string>>;
  readonly byId: ComputedRef<Map<string, MatchRecord>>;

  private readonly deps: Required<Pick<BoardDeps, 'now' | 'alert'>> & BoardDeps;
  private readonly scope = effectScope();
  private live: LiveManagerLike | null = null;
  private baseline: ScoreBaseline = new Map();
  private disposed = false;
  private started = false;
  private lastActivityAt: number;
  private lastPollAt = 0;
  private pollCursor = 0;
  private currentDesired: string[] = [];
  private toastKey = 0;
  private selectRequest: string | null = null;
  private intervals = new Set<ReturnType<typeof setInterval>>();
  private timeouts = new Set<ReturnType<typeof setTimeout>>();
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private selectedTimer: ReturnType<typeof setInterval> | null = null;
  private tickPending: ReturnType<typeof setTimeout> | null = null;
  private listeners: Array<() => void> = [];
  private readonly runOpeningLoader: () => Promise<void>;

  constructor(deps: BoardDeps) {
    this.deps = { now: Date.now, alert: raiseGoalAlert, ...deps };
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
    }) as BoardState;
    const s = this.state;
    this.visible = this.scope.run(() =>
      computed(() => visibleList(s.list, s, this.pinSet.value, this.openingBookmakers)),
    )!;
    this.pinSet = this.scope.run(() => computed(() => new Set(s.pinnedIds)))!;
    this.byId = this.scope.run(() => computed(() => new Map(s.list.map((m) => [m.id, m]))))!;
    this.desiredLiveIds = this.scope.run(() =>
      computed(() => computeDesiredLiveIds(s.idle, s.selected, s.pinnedIds, this.byId.value, this.visible.value)),
    )!;
    this.runOpeningLoader = makeOpeningBookmakerLoader({
      filter: () => this.state.bookmakerFilter,
      missingIds: () => this.state.list.map((m) => m.id).filter((id) => !this.openingBookmakers.has(id)),
      getToken: () => this.deps.getAccessToken(),
      fetchOdds: (id, token) => this.deps.api('GET', `/matches/${id}/odds?scope=all`, { token }),
      store: (id, books) => {
        if (!this.disposed) this.openingBookmakers.set(id, books);
      },
    });
  }

  private storage(): Storage | null {
    if (this.deps.storage !== undefined) return this.deps.storage;
    try {
      return typeof localStorage === 'undefined' ? null : localStorage;
    } catch {
      return null;
    }
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  // ---- life cycle -------------------------------------------------------------

  /** Shows the board: listeners, cache, first reload, then the periodic timers. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    this.live = this.deps.createLive({
      onMessage: (id, message) => this.onMessage(id, message),
      onStatus: () => this.onStatus(),
    });
    this.on(this.deps.win, 'focus', () => void this.syncLive());
    this.on(this.deps.doc, 'visibilitychange', () => void this.syncLive());
    this.every(RESYNC_MS, () => {
      if (!this.disposed && this.currentDesired.length > 0 && this.connectedCount() < this.currentDesired.length)
        void this.syncLive();
    });
    this.deps.armAudioUnlock?.();
    const cached = restoreBoardCache(this.storage(), this.deps.now());
    if (cached) {
      this.state.list = cached;
      this.baseline = snapshotScores(new Map(), cached);
    }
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
    });
    this.every(IDLE_CHECK_MS, () => this.idleCheck());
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
    if (this.pollTimer) clearInterval(this.pollTimer);
    if (this.selectedTimer) clearInterval(this.selectedTimer);
    if (this.tickPending) clearTimeout(this.tickPending);
    this.pollTimer = this.selectedTimer = this.tickPending = null;
    for (const off of this.listeners) off();
    this.listeners = [];
    this.scope.stop();
    this.live?.dispose();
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
    const t = setTimeout(() => {
      this.timeouts.delete(t);
      fn();
    }, ms);
    this.timeouts.add(t);
  }

  private connectedCount(): number {
    return this.live?.connectedCount() ?? 0;
  }

  // ---- lists --------------------------------------------------------------------

  async reloadLists(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const [live, upcoming] = await Promise.all([
        fetchPages(this.deps.api, IN_PLAY_PATH, token),
        fetchPages(this.deps.api, NS_PATH, token),
      ]);
      if (this.disposed) return;
      const fresh = joinLists(live, upcoming);
      const current = this.byId.value;
      for (const f of fresh) {
        const cur = current.get(f.id);
        if (cur) copyLiveFields(cur, f);
      }
      const events = detectGoals(this.baseline, fresh);
      this.state.list = fresh;
      this.baseline = snapshotScores(this.baseline, fresh);
      this.onBoardGoal(events);
      this.state.listError = '';
      this.applySelectRequest();
      const ids = new Set(fresh.map((m) => m.id));
      for (const id of [...this.mainOdds.keys()]) if (!ids.has(id)) this.mainOdds.delete(id);
      for (const id of [...this.liveStats.keys()]) if (!ids.has(id)) this.liveStats.delete(id);
      void this.loadSummaries(this.state.list);
      void this.loadFinished();
      saveBoardCache(this.storage(), toRaw(this.state.list), this.deps.now());
    } catch (e) {
      if (!this.disposed) this.state.listError = messageOf(e);
    }
  }

  async loadFinished(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const reply = (await this.deps.api('GET', FINISHED_PATH, { token })) as { records?: MatchRecord[] } | null;
      if (this.disposed) return;
      const records = Array.isArray(reply?.records) ? reply.records : [];
      const have = new Set(this.state.list.map((m) => m.id));
      const added = records.filter((r) => r && !have.has(r.id) && (have.add(r.id), true));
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
          if (!this.disposed) this.mainOdds.set(id, this.deps.core.mainOddsSummary(reply?.markets ?? []));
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

  /** Copies fresh in-play fields onto the board's records and runs goal detection. */
  private applyInPlay(fresh: readonly MatchRecord[]): void {
    const freshById = new Map(fresh.map((m) => [m.id, m]));
    for (const rec of this.state.list) {
      const f = freshById.get(rec.id);
      if (f) copyLiveFields(rec, f);
    }
    const events = detectGoals(this.baseline, this.state.list);
    this.baseline = snapshotScores(this.baseline, this.state.list);
    this.onBoardGoal(events);
  }

  async refreshInPlay(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const fresh = await fetchPages(this.deps.api, IN_PLAY_PATH, token);
      if (this.disposed) return;
      this.applyInPlay(fresh);
      this.scheduleTick();
    } catch {
      /* next period retries */
    }
  }

  // ---- live feed and fallback ------------------------------------------------------

  async syncLive(): Promise<void> {
    if (this.disposed || !this.live) return;
    const live = this.live;
    const ids = [...this.desiredLiveIds.value];
    this.currentDesired = ids;
    try {
      if (ids.length === 0) {
        await live.sync([], '');
        if (this.disposed) return;
        this.state.liveConnected = false;
        this.updateFallback();
        return;
      }
      const token = await this.deps.getAccessToken();
      if (this.disposed) return;
      if (!token) {
        await live.sync([], '');
        if (this.disposed) return;
        this.updateFallback();
        return;
      }
      await live.sync(ids, token);
      if (this.disposed) return;
      this.state.liveConnected = live.connectedCount() > 0;
      this.updateFallback();
    } catch {
      if (!this.disposed) this.updateFallback();
    }
  }

  private onStatus(): void {
    if (this.disposed) return;
    this.state.liveConnected = this.connectedCount() > 0;
    this.updateFallback();
  }

  /** Whether the polling fallback is running (for the view and tests). */
  get polling(): boolean {
    return this.pollTimer !== null;
  }

  updateFallback(): void {
    if (this.disposed) return;
    const needed = this.currentDesired.length > 0 && this.connectedCount() === 0;
    if (needed && !this.pollTimer) {
      this.pollTimer = setInterval(() => {
        if (!this.state.idle) void this.pollRound();
      }, POLL_MS);
      if (!this.state.idle) void this.pollRound();
    } else if (!needed && this.pollTimer) {
      clearInterval(this.pollTimer);
      this.pollTimer = null;
    }
  }

  onMessage(id: string, message: unknown): void {
    if (this.disposed) return;
    const c = this.deps.core.classifyFeedMessage(message);
    if (c.kind === 'live') {
      const rec = this.byId.value.get(c.data.matchId ?? id);
      if (rec) {
        const merged = this.deps.core.mergeLiveUpdate(toRaw(rec), c.data);
        copyLiveFields(rec, merged);
        if (this.baseline.size === 0) {
          const events = detectGoals(this.baseline, this.state.list);
          this.baseline = snapshotScores(this.baseline, this.state.list);
          this.onBoardGoal(events);
        } else {
          // Only this record changed since the baseline was last rebuilt, so
          // comparing it alone gives what a whole-list pass would.
          const events = detectGoals(this.baseline, [rec]);
          this.baseline.set(rec.id, snapshotEntry(this.baseline.get(rec.id), rec));
          this.onBoardGoal(events);
        }
      }
      this.scheduleTick();
    } else if (c.kind === 'odds') {
      const mid = c.data.matchId ?? id;
      this.mainOdds.set(mid, this.deps.core.applyOddsUpdate(this.mainOdds.get(mid) ?? null, c.data));
      if (this.state.selected?.id === mid) void this.loadSelectedOdds(mid);
      this.scheduleTick();
    }
  }

  async pollRound(): Promise<void> {
    let token: string | null = null;
    try {
      token = await this.deps.getAccessToken();
      const fresh = await fetchPages(this.deps.api, IN_PLAY_PATH, token);
      if (this.disposed) return;
      this.applyInPlay(fresh);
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
    this.state.liveConnected = this.connectedCount() > 0;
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

  private onBoardGoal(events: readonly DetectedEvent[]): void {
    for (const ev of events) if (ev.type === 'goal') this.reactToGoal(ev);
  }

  private reactToGoal(goal: GoalEvent): void {
    const visibleIds = new Set(this.visible.value.map((m) => m.id));
    if (!isInView(goal.matchId, this.filterActive, this.pinSet.value, visibleIds)) return;
    const rec = this.byId.value.get(goal.matchId);
    const names = rec ? teamNames(rec) : { home: '', away: '' };
    try {
      this.deps.alert(goal, {
        role: 'main',
        mainAlive: true,
        pinnedIds: [...this.state.pinnedIds],
        teamName: goal.side === 'home' ? names.home : names.away,
      });
    } catch {
      /* an alert failure must not stop the row mark and the broadcast */
    }
    const key = ++this.toastKey;
    this.state.toasts = pushToast(this.state.toasts, {
      key,
      matchId: goal.matchId,
      side: goal.side,
      home: goal.home,
      away: goal.away,
      homeName: names.home,
      awayName: names.away,
      elapsed: goal.elapsed,
    });
    this.later(GOAL_TOAST_MS, () => this.dismissToast(key));
    this.goalIds.add(goal.matchId);
    this.later(GOAL_MARK_MS, () => this.goalIds.delete(goal.matchId));
    void Promise.resolve(
      this.deps.emit('goal://scored', { ...goal, homeName: names.home, awayName: names.away }),
    ).catch(() => undefined);
  }

  dismissToast(key: number): void {
    this.state.toasts = this.state.toasts.filter((t) => t.key !== key);
  }
}

function copyLiveFields(target: MatchRecord, src: MatchRecord): void {
  // Assigning an unchanged value does not trigger a re-render, so a full copy stays cheap.
  if (target.score !== src.score) target.score = src.score;
  if (target.status !== src.status) target.status = src.status;
  if (target.statusShort !== src.statusShort) target.statusShort = src.statusShort;
  if (target.elapsed !== src.elapsed) target.elapsed = src.elapsed;
}

export { BOARD_CACHE_KEY };
