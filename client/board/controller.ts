// The board's main loop, composed of its parts: the lists (BoardLists, merged
// by the list store over the goal watch), the live link (feed and polling
// fallback), the odds book, the selection, the goal reactions, the tick
// publisher and the idle pause. This file wires them, keeps the timers and the
// pins, and reacts to what the parts find. The view (BoardView.vue) only binds
// to `state` and calls the methods.
import { effectScope, reactive, shallowReactive, toRaw, watch } from 'vue';
import { replySentAt } from '../core/api';
import { safeStorage } from '../core/storage';
import type { MatchRecord } from '../core/types';
import * as b from './board';
import { BoardLists } from './boardLists';
import { boardRows, type BoardRows } from './boardRows';
import { initialBoardState, type BoardDeps, type BoardState } from './boardState';
import { isFilterActive, readPins, togglePinList, writePins } from './filters';
import { loadGoalDelay, type GoalDelay } from './goalDelay';
import { GoalReactions, documentGoalDelay, goalsToAnnounce, type Announcement } from './goalReactions';
import { GoalLedger } from './goalLedger';
import { raiseGoalAlert } from './goalAlert';
import type { DetectedEvent } from './goalEvents';
import { GoalWatch } from './goalWatch';
import { IdlePause } from './idlePause';
import { ListStore, documentLiveMemory } from './listStore';
import { LiveSync } from './liveSync';
import { LiveLink, type LiveHandlers, type LiveManagerLike } from './liveLink';
import { loadMoveSettings } from './moveSettings';
import type { MoveAlert } from './moveDetector';
import { MoveWatch } from './moveWatch';
import { OddsBook } from './oddsBook';
import { KickoffReminders } from './reminders';
import { Selection, messageOf } from './selection';
import { TickPublisher } from './tickPublisher';

export type { BoardCore, BoardDeps, BoardState } from './boardState';
export { IN_PLAY_PATH, NS_PATH } from './boardLists';
export type { LiveHandlers, LiveManagerLike };

export class BoardController {
  readonly state: BoardState;
  readonly goalIds = shallowReactive(new Set<string>());
  readonly visible: BoardRows['visible'];
  /** The table's rows: the visible list narrowed by the search (which subscriptions and goals ignore). */
  readonly shown: BoardRows['shown'];
  readonly desiredLiveIds: BoardRows['desiredLiveIds'];
  readonly pinSet: BoardRows['pinSet'];
  readonly byId: BoardRows['byId'];
  readonly store: ListStore;
  readonly goalDelay: GoalDelay<Announcement>;
  readonly watch: GoalWatch<Announcement>;
  readonly moves: MoveWatch;
  readonly book: OddsBook;
  readonly selection: Selection;

  private readonly deps: Required<Pick<BoardDeps, 'now' | 'alert' | 'replySentAt'>> & BoardDeps;
  private readonly scope = effectScope();
  private readonly lists: BoardLists;
  private readonly link: LiveLink;
  private readonly goals: GoalReactions;
  private readonly ticks: TickPublisher;
  private readonly idle: IdlePause;
  private readonly reminders: KickoffReminders | null;
  private disposed = false;
  private started = false;
  private readonly live: LiveSync;
  private readonly stops: Array<() => void> = [];
  private readonly timeouts = new Set<ReturnType<typeof setTimeout>>();

  constructor(deps: BoardDeps) {
    const d = (this.deps = { now: Date.now, alert: raiseGoalAlert, replySentAt, ...deps });
    const stopped = () => this.disposed;
    const storage = () => this.storage();
    const s = (this.state = reactive(initialBoardState(readPins(storage()))) as BoardState);
    const ledger = new GoalLedger(storage(), d.now);
    this.goalDelay = d.goalDelay ?? documentGoalDelay;
    this.watch = new GoalWatch(() => ledger, this.goalDelay);
    this.store = new ListStore(s, this.watch, d.liveMemory ?? documentLiveMemory);
    // What every part reads: the dependencies, the state and whether the board is gone.
    const base = { ...d, ...d.core, state: s, storage, stopped };
    this.lists = new BoardLists({ ...base, store: this.store });
    const isPinned = (id: string) => s.pinnedIds.includes(id);
    this.moves = new MoveWatch({ now: d.now, isPinned, loadSettings: () => loadMoveSettings(storage()) });
    const listIds = () => s.list.map((m) => m.id);
    this.book = new OddsBook({ ...base, moves: this.moves, bookmakerFilter: () => s.bookmakerFilter, listIds });
    const rows = this.scope.run(() => boardRows(s, this.openingBookmakers))!;
    ({ pinSet: this.pinSet, visible: this.visible, shown: this.shown, byId: this.byId } = rows);
    this.desiredLiveIds = rows.desiredLiveIds;
    const desiredIds = () => this.desiredLiveIds.value;
    const onMessage = (id: string, channel: string, message: unknown) => this.live.onMessage(id, channel, message);
    this.link = new LiveLink({ ...base, desiredIds, onMessage, pollRound: () => this.live.pollRound() });
    const record = (id: string) => this.byId.value.get(id);
    const connectedCount = () => this.link.connectedCount();
    this.selection = new Selection({ ...base, book: this.book, moves: this.moves, record, connectedCount });
    const later = (ms: number, fn: () => void) => this.later(ms, fn);
    this.goals = new GoalReactions({ ...base, goalIds: this.goalIds, notify: d.notifyGoal, later });
    const scoreOf = (m: { id: string; score?: string | null }) => this.watch.scoreOf(m);
    const asOf = (id: string) => this.store.asOf(id);
    this.ticks = new TickPublisher({ ...base, mainOdds: this.mainOdds, scoreOf, asOf });
    const react = (events: readonly DetectedEvent[]) => this.react(events);
    const parts = {
      lists: this.lists,
      store: this.store,
      book: this.book,
      selection: this.selection,
      ticks: this.ticks,
    };
    this.live = new LiveSync({ ...base, ...parts, record, react });
    const wake = () => (void this.reloadLists(), void this.syncLive());
    this.idle = new IdlePause({ ...base, afterMs: d.idleAfterMs, wake });
    const notify = d.notify;
    this.reminders = notify ? new KickoffReminders({ storage, now: d.now, notify, warn: d.warn }) : null;
  }

  private storage(): Storage | null {
    return this.deps.storage !== undefined ? this.deps.storage : safeStorage();
  }

  get mainOdds() {
    return this.book.mainOdds;
  }
  get liveStats() {
    return this.book.liveStats;
  }
  get openingBookmakers() {
    return this.book.openingBookmakers;
  }
  /** The market and side the 变动 tab should open on (set by a click in the move list). */
  get historyFocus() {
    return this.selection.historyFocus;
  }
  /** Whether the polling fallback is running (for the view and tests). */
  get polling(): boolean {
    return this.link.polling;
  }
  get filterActive(): boolean {
    return isFilterActive(this.state);
  }

  /** Shows the board: listeners, cache, first reload, then the periodic timers. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    const s = this.state;
    this.goalDelay.attach(this.goals.announce);
    this.link.start();
    this.on(this.deps.win, 'focus', () => void this.syncLive());
    this.on(this.deps.doc, 'visibilitychange', () => void this.syncLive());
    this.deps.armAudioUnlock?.();
    const cached = b.restoreBoardCache(this.storage(), this.deps.now());
    if (cached) this.store.restore(cached);
    void this.reloadLists().finally(() => {
      if (this.disposed) return;
      this.ticks.emit();
      void this.syncLive();
      const changed = (ids: string[], old?: string[]) =>
        !old || ids.length !== old.length || ids.some((id, i) => id !== old[i]);
      this.scope.run(() => watch(this.desiredLiveIds, (ids, old) => void (changed(ids, old) && this.syncLive())));
    });
    this.scope.run(() => {
      watch(
        () => s.bookmakerFilter,
        () => void this.book.loadOpening(),
      );
      watch(
        () => s.statusTab,
        (tab) => void (tab === 'finished' && this.lists.loadFinished()),
      );
    });
    this.every(b.RELOAD_MS, () => void (s.idle || this.reloadLists()));
    this.every(b.REFRESH_MS, () => void (s.idle || this.live.refreshInPlay()));
    this.every(b.TICK_MS, () => {
      if (!s.idle) this.ticks.emit();
      s.pollingAlive = this.live.pollingAlive;
      this.moves.prune(new Set(this.byId.value.keys()));
    });
    this.every(b.IDLE_CHECK_MS, () => (this.idle.check(), this.remind()));
    if (this.deps.win) this.stops.push(this.idle.attach(this.deps.win));
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
    for (const t of this.timeouts) clearTimeout(t);
    this.timeouts.clear();
    this.selection.dispose();
    this.ticks.dispose();
    this.scope.stop();
    this.link.dispose();
    this.goalDelay.detach(this.goals.announce);
  }

  private on(
    target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null | undefined,
    ev: string,
    fn: () => void,
  ) {
    target?.addEventListener(ev, fn);
    if (target) this.stops.push(() => target.removeEventListener(ev, fn));
  }

  private every(ms: number, fn: () => void): void {
    const t = setInterval(fn, ms);
    this.stops.push(() => clearInterval(t));
  }

  private later(ms: number, fn: () => void): void {
    if (this.disposed) return;
    const t = setTimeout(() => (this.timeouts.delete(t), fn()), ms);
    this.timeouts.add(t);
  }

  async reloadLists(): Promise<void> {
    try {
      const events = await this.lists.reload();
      if (!events) return;
      this.react(events);
      this.state.listError = '';
      this.selection.applyRequest();
      const ids = new Set(this.state.list.map((m) => m.id));
      this.book.retain(ids);
      this.moves.prune(ids);
      void this.book.loadSummaries(this.state.list);
      void this.lists.loadFinished();
      this.remind();
      this.lists.save();
    } catch (e) {
      if (!this.disposed) this.state.listError = messageOf(e);
    }
  }

  syncLive(): Promise<void> {
    return this.link.sync();
  }

  /** The goals found that count for the board wait for the user's alert delay, then are announced. */
  private react(events: readonly DetectedEvent[]): void {
    const visibleIds = () => new Set(this.visible.value.map((m) => m.id));
    const view = {
      visibleIds,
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

  select(m: MatchRecord): void {
    this.selection.select(m);
  }

  openMove(a: Pick<MoveAlert, 'matchId' | 'market' | 'side'>): void {
    this.selection.openMove(a);
  }

  requestSelect(id: string | null): void {
    this.selection.requestSelect(id);
  }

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
  private remind(): void {
    if (!this.disposed) this.reminders?.check(toRaw(this.state.list), this.state.pinnedIds);
  }

  activity(): void {
    this.idle.activity();
  }

  setIdleAfterMs(ms: number): void {
    this.idle.setAfterMs(ms);
  }
}

export { BOARD_CACHE_KEY } from './board';
