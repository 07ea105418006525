// The board's main loop, composed of its parts: the list store (lists, live
// fields) over the goal watch, the live link (feed and polling fallback), the
// odds book, the selection, the goal reactions, the tick publisher and the
// idle pause; this file keeps the timers, the lists' loading and the pins. The
// view (BoardView.vue) only binds to `state` and calls the methods.
import { computed, effectScope, reactive, shallowReactive, toRaw, watch, type ComputedRef } from 'vue';
import type {
  ClassifiedMessage,
  LiveUpdate,
  MainOddsSummary,
  MarketRecord,
  MatchRecord,
  OddsUpdate,
} from '../core/types';
import type { EmitAny } from '../core/events';
import { replySentAt } from '../core/api';
import { safeStorage } from '../core/storage';
import * as b from './board';
import type { ApiFn, PagedList } from './board';
import { isFilterActive, readPins, sortRows, togglePinList, visibleList, writePins } from './filters';
import { GoalLedger, raiseGoalAlert, type DetectedEvent } from './goals';
import { GoalReactions, documentGoalDelay, goalsToAnnounce, type Announcement } from './goalReactions';
import type { GoalReactionDeps } from './goalReactions';
import { loadGoalDelay, type GoalDelay } from './goalDelay';
import { GoalWatch } from './goalWatch';
import { IdlePause } from './idlePause';
import { ListStore, documentLiveMemory, type LiveMemory } from './listStore';
import { LiveLink, type LiveHandlers, type LiveManagerLike } from './liveLink';
import { searchList } from './keys';
import { KickoffReminders, type KickoffNotice } from './reminders';
import { MoveWatch } from './moveWatch';
import { loadMoveSettings, type MoveAlert } from './moves';
import { OddsBook } from './oddsBook';
import { Selection, messageOf } from './selection';
import { TickPublisher } from './tickPublisher';
import type { BoardState } from './boardState';

export type { LiveHandlers, LiveManagerLike };
export type { BoardState };

export const IN_PLAY_PATH = '/matches?status=IN_PLAY';
export const NS_PATH = '/matches?status=NS';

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

export class BoardController {
  readonly state: BoardState;
  readonly goalIds = shallowReactive(new Set<string>());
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
  readonly book: OddsBook;
  readonly selection: Selection;
  readonly mainOdds: OddsBook['mainOdds'];
  readonly liveStats: OddsBook['liveStats'];
  readonly openingBookmakers: OddsBook['openingBookmakers'];
  readonly historyFocus: Selection['historyFocus'];

  private readonly deps: Required<Pick<BoardDeps, 'now' | 'alert' | 'replySentAt'>> & BoardDeps;
  private readonly scope = effectScope();
  private readonly link: LiveLink;
  private readonly goals: GoalReactions;
  private readonly ticks: TickPublisher;
  private readonly idle: IdlePause;
  private readonly reminders: KickoffReminders | null;
  private disposed = false;
  private started = false;
  private lastPollAt = 0;
  private pollCursor = 0;
  private intervals = new Set<ReturnType<typeof setInterval>>();
  private timeouts = new Set<ReturnType<typeof setTimeout>>();
  private listeners: Array<() => void> = [];

  constructor(deps: BoardDeps) {
    const d = (this.deps = { now: Date.now, alert: raiseGoalAlert, replySentAt, ...deps });
    const stopped = () => this.disposed;
    const s = (this.state = reactive(initialState(readPins(this.storage()))) as BoardState);
    this.goalDelay = d.goalDelay ?? documentGoalDelay;
    const ledger = new GoalLedger(this.storage(), d.now);
    this.watch = new GoalWatch(() => ledger, this.goalDelay);
    this.store = new ListStore(s, this.watch, d.liveMemory ?? documentLiveMemory);
    const loadSettings = () => loadMoveSettings(this.storage());
    this.moves = new MoveWatch({ now: d.now, isPinned: (id) => s.pinnedIds.includes(id), loadSettings });
    const listIds = () => s.list.map((m) => m.id);
    this.book = new OddsBook({
      ...d,
      ...d.core,
      moves: this.moves,
      bookmakerFilter: () => s.bookmakerFilter,
      listIds,
      stopped,
    });
    ({ mainOdds: this.mainOdds, liveStats: this.liveStats, openingBookmakers: this.openingBookmakers } = this.book);
    const opening = this.openingBookmakers;
    const run = <T>(fn: () => T) => this.scope.run(fn)!;
    this.pinSet = run(() => computed(() => new Set(s.pinnedIds)));
    this.visible = run(() => computed(() => visibleList(s.list, s, this.pinSet.value, opening)));
    this.shown = run(() =>
      computed(() => sortRows(searchList(this.visible.value, s.search), s.sort, this.pinSet.value)),
    );
    this.byId = run(() => computed(() => new Map(s.list.map((m) => [m.id, m]))));
    this.desiredLiveIds = run(() =>
      computed(() => b.computeDesiredLiveIds(s.idle, s.selected, s.pinnedIds, this.byId.value, this.visible.value)),
    );
    this.link = new LiveLink({
      ...d,
      desiredIds: () => this.desiredLiveIds.value,
      onMessage: (id, channel, message) => this.onMessage(id, channel, message),
      pollRound: () => this.pollRound(),
      state: s,
    });
    const record = (id: string) => this.byId.value.get(id);
    this.selection = new Selection({
      ...d,
      state: s,
      book: this.book,
      moves: this.moves,
      record,
      stopped,
      connectedCount: () => this.link.connectedCount(),
    });
    this.historyFocus = this.selection.historyFocus;
    this.goals = new GoalReactions({
      ...d,
      state: s,
      goalIds: this.goalIds,
      notify: d.notifyGoal,
      later: (ms, fn) => this.later(ms, fn),
    });
    this.ticks = new TickPublisher({
      ...d,
      state: s,
      mainOdds: this.mainOdds,
      stopped,
      scoreOf: (m) => this.watch.scoreOf(m),
      asOf: (id) => this.store.asOf(id),
    });
    this.idle = new IdlePause({
      ...d,
      state: s,
      stopped,
      afterMs: d.idleAfterMs,
      wake: () => (void this.reloadLists(), void this.syncLive()),
    });
    const notify = d.notify;
    this.reminders = notify
      ? new KickoffReminders({ storage: () => this.storage(), now: d.now, notify, warn: d.warn })
      : null;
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
    const cached = b.restoreBoardCache(this.storage(), this.deps.now());
    if (cached) this.store.restore(cached);
    void this.reloadLists().finally(() => {
      if (this.disposed) return;
      this.emitTick();
      void this.syncLive();
      this.scope.run(() =>
        watch(this.desiredLiveIds, (ids, old) => {
          if (!old || ids.length !== old.length || ids.some((id, i) => id !== old[i])) void this.syncLive();
        }),
      );
    });
    this.scope.run(() => {
      watch(
        () => this.state.bookmakerFilter,
        () => void this.book.loadOpening(),
      );
      watch(
        () => this.state.statusTab,
        (tab) => void (tab === 'finished' && this.loadFinished()),
      );
    });
    this.every(b.RELOAD_MS, () => void (this.state.idle || this.reloadLists()));
    this.every(b.REFRESH_MS, () => void (this.state.idle || this.refreshInPlay()));
    this.every(b.TICK_MS, () => {
      if (!this.state.idle) this.emitTick();
      this.state.pollingAlive = this.deps.now() - this.lastPollAt < b.POLL_ALIVE_MS;
      this.moves.prune(new Set(this.byId.value.keys()));
    });
    this.every(b.IDLE_CHECK_MS, () => (this.idleCheck(), this.remind()));
    if (this.deps.win) this.listeners.push(this.idle.attach(this.deps.win));
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const t of this.intervals) clearInterval(t);
    for (const t of this.timeouts) clearTimeout(t);
    this.intervals.clear();
    this.timeouts.clear();
    this.selection.dispose();
    this.ticks.dispose();
    for (const off of this.listeners.splice(0)) off();
    this.scope.stop();
    this.link.dispose();
    this.goalDelay.detach(this.goals.announce);
  }

  private on(
    target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null | undefined,
    ev: string,
    fn: () => void,
  ): void {
    if (!target) return;
    target.addEventListener(ev, fn);
    this.listeners.push(() => target.removeEventListener(ev, fn));
  }

  private every(ms: number, fn: () => void): void {
    this.intervals.add(setInterval(fn, ms));
  }

  private later(ms: number, fn: () => void): void {
    if (this.disposed) return;
    const t = setTimeout(() => (this.timeouts.delete(t), fn()), ms);
    this.timeouts.add(t);
  }

  // ---- lists --------------------------------------------------------------------

  private fetchList(path: string, token: string | null): Promise<PagedList> {
    return b.fetchPagesAsOf(this.deps.api, path, token, this.deps.replySentAt, this.deps.now);
  }

  async reloadLists(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const [live, upcoming] = await Promise.all([this.fetchList(IN_PLAY_PATH, token), this.fetchList(NS_PATH, token)]);
      if (this.disposed) return;
      const fresh = b.joinLists(live.records, upcoming.records);
      this.react(this.store.replace(fresh, Math.min(live.asOf, upcoming.asOf), 'reload'));
      this.state.listError = '';
      this.selection.applyRequest();
      const ids = new Set(fresh.map((m) => m.id));
      this.book.retain(ids);
      this.moves.prune(ids);
      void this.loadSummaries(this.state.list);
      void this.loadFinished();
      this.remind();
      b.saveBoardCache(this.storage(), toRaw(this.state.list), this.deps.now());
    } catch (e) {
      if (!this.disposed) this.state.listError = messageOf(e);
    }
  }

  async loadFinished(): Promise<void> {
    try {
      const token = await this.deps.getAccessToken();
      const asked = this.deps.now();
      const reply = (await this.deps.api('GET', b.FINISHED_PATH, { token })) as { records?: MatchRecord[] } | null;
      if (this.disposed) return;
      const records = Array.isArray(reply?.records) ? reply.records : [];
      const added = this.store.append(records, this.deps.replySentAt(reply) ?? asked);
      if (added.length === 0) return;
      this.state.list = b.orderMatches([...this.state.list, ...added]);
      b.saveBoardCache(this.storage(), toRaw(this.state.list), this.deps.now());
    } catch {
      /* the next reload tries again */
    }
  }

  loadSummaries(list: readonly MatchRecord[]): Promise<void> {
    return this.book.loadSummaries(list);
  }

  async refreshInPlay(): Promise<void> {
    try {
      const fresh = await this.fetchList(IN_PLAY_PATH, await this.deps.getAccessToken());
      if (this.disposed) return;
      this.react(this.store.copyInPlay(fresh.records, fresh.asOf, 'refresh'));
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
      if (rec)
        this.react(this.store.applyLive(rec, this.deps.core.mergeLiveUpdate(toRaw(rec), c.data), this.deps.now()));
    } else if (c.kind === 'odds') {
      const mid = c.data.matchId ?? id;
      this.book.applyUpdate(mid, c.data, this.byId.value.get(mid));
      if (this.state.selected?.id === mid) void this.loadSelectedOdds(mid);
    } else return;
    this.scheduleTick();
  }

  async pollRound(): Promise<void> {
    let token: string | null = null;
    try {
      token = await this.deps.getAccessToken();
      const fresh = await this.fetchList(IN_PLAY_PATH, token);
      if (this.disposed) return;
      this.react(this.store.copyInPlay(fresh.records, fresh.asOf, 'poll'));
    } catch {
      /* the round goes on with what the board has */
    }
    if (this.disposed) return;
    const { taken, cursor } = b.pollSelection(
      this.state.list.filter((m) => b.isLive(m.status)),
      this.pollCursor,
    );
    this.pollCursor = cursor;
    await Promise.all(taken.map((m) => this.book.poll(m, token)));
    if (this.disposed) return;
    const sel = this.state.selected;
    if (sel && b.isLive(sel.status)) void this.loadSelectedOdds(sel.id);
    this.lastPollAt = this.deps.now();
    this.state.pollingAlive = true;
    this.emitTick();
  }

  // ---- goals, ticks, selection ---------------------------------------------------------

  /** The goals found that count for the board wait for the user's alert delay, then are announced. */
  private react(events: readonly DetectedEvent[]): void {
    const view = {
      visibleIds: () => new Set(this.visible.value.map((m) => m.id)),
      pinSet: this.pinSet.value,
      filterActive: this.filterActive,
      record: (id: string) => this.byId.value.get(id),
    };
    for (const a of goalsToAnnounce(events, view))
      this.goalDelay.add(a, loadGoalDelay(this.storage()) * 1000, this.goals.announce);
  }

  dismissToast(key: number): void {
    this.goals.dismiss(key);
  }

  emitTick(): void {
    this.ticks.emit();
  }

  scheduleTick(): void {
    this.ticks.schedule();
  }

  loadSelectedOdds(id: string): Promise<void> {
    return this.selection.loadOdds(id);
  }

  select(m: MatchRecord): void {
    this.selection.select(m);
  }

  openMove(a: Pick<MoveAlert, 'matchId' | 'market' | 'side'>): void {
    this.selection.openMove(a);
  }

  requestSelect(id: string | null): void {
    this.selection.requestSelect(id);
  }

  // ---- pins, reminders, idle ------------------------------------------------------------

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

  activity(): void {
    this.idle.activity();
  }

  setIdleAfterMs(ms: number): void {
    this.idle.setAfterMs(ms);
  }

  idleCheck(): void {
    this.idle.check();
  }
}

function initialState(pinnedIds: string[]): BoardState {
  return {
    list: [],
    statusTab: 'all',
    leagueFilter: '',
    lotteryFilter: '',
    bookmakerFilter: '',
    pinnedIds,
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
  };
}

export { BOARD_CACHE_KEY } from './board';
