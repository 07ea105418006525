// The score widget's logic, kept free of Vue so it runs under fake timers:
// mirroring the main window's ticks, taking over when they stop, goal handling
// with de-duplication, row order and row texts.
import { tickMatch, type TickMatch, type TickPayload } from '../board/board';
import { isTickStale } from '../board/goalAlert';
import type { GoalEvent } from '../board/goalEvents';
import type { GoalLedger } from '../board/goalLedger';
import { GoalWatch } from '../board/goalWatch';
import { FALLBACK_POLL_MS, mainOddsSummary } from '../core/matches';
import { replySentAt } from '../core/api';
import type { MainOddsSummary, MatchListReply, MatchRecord, OddsReply } from '../core/types';
import { GoalDelay } from '../board/goalDelay';
import { pinIds } from '../board/filters';

export const HEALTH_CHECK_MS = 5_000;
export const GOAL_DEDUP_MS = 20_000;
export const ROW_FLASH_MS = 10_000;
export const SELF_REFRESH_MS = FALLBACK_POLL_MS;
export const LIVE_PATH = '/matches?status=IN_PLAY&pageSize=100';
export const ODDS_PER_LOAD = 20;
import { NO_LOGIN_TEXT } from '../frame/frame';
export { NO_LOGIN_TEXT, WIDGET_OPEN_KEY, closeWidgetWindow } from '../frame/frame';

export type SlimMatch = TickMatch;

export interface WidgetDeps {
  api<T>(method: string, path: string, opts: { token: string }): Promise<T>;
  getAccessToken(): Promise<string | null>;
  /** Sounds the alert when due; the widget passes role "widget". */
  raiseGoalAlert(
    goal: GoalEvent,
    opts: { role: 'widget'; mainAlive: boolean; pinnedIds: string[]; teamName: string },
  ): void;
  now(): number;
  /** Desktop notification of a goal the widget sounds in the main window's place. */
  notifyGoal?(goal: GoalEvent, names: { home: string; away: string }, pinnedIds: string[]): unknown;
  /** The goals announced in this session by either window; none in tests that do not care. */
  ledger?: GoalLedger;
  /** The user's goal alert delay in ms, read at every goal the widget finds itself; none = 0. */
  delayMs?: () => number;
}

export interface WidgetView {
  matches: SlimMatch[];
  odds: Record<string, MainOddsSummary>;
  error: string;
  selfRefreshing: boolean;
  flashing: Set<string>;
  pinned: string[];
}

export const slim = (m: MatchRecord): SlimMatch => tickMatch(m);

export const goalKey = (g: Pick<GoalEvent, 'matchId' | 'side' | 'home' | 'away'>) =>
  `${g.matchId}:${g.side}:${g.home}:${g.away}`;

export class WidgetController {
  matches: SlimMatch[] = [];
  odds: Record<string, MainOddsSummary> = {};
  error = '';
  selfRefreshing = false;
  flashing = new Set<string>();
  pinned: string[];
  lastTick: number;

  /** Goals the widget found itself, waiting for the alert delay. */
  readonly delay = new GoalDelay<{ goal: GoalEvent }>();
  private readonly watch: GoalWatch<{ goal: GoalEvent }>;
  private recentGoals = new Map<string, number>();
  private flashTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private healthTimer: ReturnType<typeof setInterval> | null = null;
  private refreshTimer: ReturnType<typeof setInterval> | null = null;
  private disposed = false;
  // Counts ticks: a load that sees a tick arrive while it runs holds older data
  // than the tick, so it drops its results instead of overwriting it.
  private ticks = 0;
  // When the data each row shows was asked for (a tick: when the main window
  // sent it). A cached reply, e.g. during a rate-limit cool-down, can be older
  // than a tick and must not take a score back.
  private asOf = new Map<string, number>();

  constructor(
    private deps: WidgetDeps,
    pinned: string[],
    private onChange: () => void = () => undefined,
  ) {
    this.pinned = pinned;
    this.lastTick = deps.now();
    this.watch = new GoalWatch(() => this.deps.ledger, this.delay);
  }

  /** Mount: one load at once (no take-over), then the health check. */
  start(): Promise<void> {
    const first = this.load();
    this.healthTimer = setInterval(() => this.healthCheck(), HEALTH_CHECK_MS);
    return first;
  }

  dispose(): void {
    this.disposed = true;
    if (this.healthTimer) clearInterval(this.healthTimer);
    this.healthTimer = null;
    this.stopSelfRefresh();
    for (const t of this.flashTimers.values()) clearTimeout(t);
    this.flashTimers.clear();
    this.delay.clear();
  }

  /** The score text a row shows: a goal still held back by the delay is not shown yet. */
  scoreOf(m: Pick<SlimMatch, 'id' | 'score'>): string | null | undefined {
    return this.watch.scoreOf(m);
  }

  applyTick(tick: Partial<TickPayload> | null | undefined): void {
    if (this.disposed || !tick) return;
    this.ticks++;
    this.odds = tick.odds && typeof tick.odds === 'object' ? tick.odds : {};
    this.lastTick = tick.ts ? tick.ts : this.deps.now();
    // The main window coming back to 看盘 ticks from its caches at first: a row
    // this widget loaded itself from newer data keeps it until main catches up.
    const mine = new Map(this.matches.map((m) => [m.id, m]));
    const asOf = new Map<string, number>();
    this.matches = (Array.isArray(tick.matches) ? tick.matches : []).map((m) => {
      const at = typeof m.asOf === 'number' ? m.asOf : this.lastTick;
      const own = mine.get(m.id);
      const ownAt = this.asOf.get(m.id);
      if (own && ownAt !== undefined && ownAt > at) {
        asOf.set(m.id, ownAt);
        return own;
      }
      asOf.set(m.id, at);
      return m;
    });
    this.asOf = asOf;
    // The main window reports its own goals; a tick only moves the baseline.
    this.watch.rebase(this.matches);
    this.error = '';
    if (this.selfRefreshing) this.stopSelfRefresh();
    this.onChange();
  }

  setPins(ids: unknown): void {
    if (!Array.isArray(ids)) return;
    this.pinned = pinIds(ids);
    this.onChange();
  }

  healthCheck(): void {
    const now = this.deps.now();
    for (const [key, at] of this.recentGoals) if (now - at > GOAL_DEDUP_MS) this.recentGoals.delete(key);
    if (isTickStale(this.lastTick, now)) {
      if (!this.selfRefreshing) this.startSelfRefresh();
    } else if (this.selfRefreshing) {
      this.stopSelfRefresh();
    }
  }

  private startSelfRefresh(): void {
    this.selfRefreshing = true;
    this.onChange();
    void this.load();
    this.refreshTimer = setInterval(() => void this.load(), SELF_REFRESH_MS);
  }

  private stopSelfRefresh(): void {
    if (this.refreshTimer) clearInterval(this.refreshTimer);
    this.refreshTimer = null;
    if (this.selfRefreshing) {
      this.selfRefreshing = false;
      this.onChange();
    }
  }

  async load(): Promise<void> {
    const ticks = this.ticks;
    const overtaken = () => this.disposed || ticks !== this.ticks;
    const token = await this.deps.getAccessToken().catch(() => null);
    if (overtaken()) return;
    if (!token) {
      this.error = NO_LOGIN_TEXT;
      this.onChange();
      return;
    }
    let live: MatchRecord[];
    let liveAt: number;
    try {
      const reply = await this.deps.api<MatchListReply>('GET', LIVE_PATH, { token });
      live = Array.isArray(reply?.records) ? reply.records : [];
      liveAt = replySentAt(reply) ?? this.deps.now();
    } catch (err) {
      if (overtaken()) return;
      this.error = err instanceof Error ? err.message : String(err);
      this.onChange();
      return;
    }
    const liveIds = new Set(live.map((m) => String(m.id)));
    const extra = await Promise.all(
      this.pinned
        .filter((id) => !liveIds.has(id))
        .map((id) =>
          this.deps.api<MatchRecord>('GET', `/matches/${encodeURIComponent(id)}`, { token }).catch(() => null),
        ),
    );
    if (overtaken()) return;
    const combined = [
      ...live.map((m) => ({ m, at: liveAt })),
      ...extra
        .filter((m): m is MatchRecord => !!m && typeof m === 'object' && m.id != null)
        .map((m) => ({ m, at: replySentAt(m) ?? this.deps.now() })),
    ];
    const shown = new Map(this.matches.map((m) => [m.id, m]));
    const slimList = combined.map(({ m, at }) => {
      const s = slim(m);
      const held = shown.get(s.id);
      if (held && (this.asOf.get(s.id) ?? -Infinity) > at) return held;
      this.asOf.set(s.id, at);
      return s;
    });
    // A score the main window (or an earlier load) already announced is not news.
    const events = this.watch.detect(slimList);
    this.matches = slimList;
    const delayMs = this.deps.delayMs?.() ?? 0;
    for (const e of events) if (e.type === 'goal') this.delay.add({ goal: e }, delayMs, (x) => this.handleGoal(x.goal));

    const ids = new Set(slimList.map((m) => m.id));
    for (const id of this.asOf.keys()) if (!ids.has(id)) this.asOf.delete(id);
    const next: Record<string, MainOddsSummary> = {};
    for (const [id, s] of Object.entries(this.odds)) if (ids.has(id)) next[id] = s;
    await Promise.allSettled(
      live.slice(0, ODDS_PER_LOAD).map(async (m) => {
        const id = String(m.id);
        const reply = await this.deps.api<OddsReply>('GET', `/matches/${encodeURIComponent(id)}/odds?scope=all`, {
          token,
        });
        const { ah, ou } = mainOddsSummary(reply?.markets ?? []);
        next[id] = { ah, ou };
      }),
    );
    if (overtaken()) return;
    this.odds = next;
    this.error = '';
    this.onChange();
  }

  /**
   * "goal://scored": the main window announced it, so it is alive and the
   * widget must not sound it a second time, even before its next tick.
   */
  handleMainGoal(goal: Partial<GoalEvent> & { matchId: string }): void {
    if (this.disposed) return;
    this.lastTick = this.deps.now();
    // The main window's announcement already waited for the delay.
    this.delay.drop({ matchId: String(goal.matchId), home: Number(goal.home), away: Number(goal.away) });
    this.handleGoal(goal);
  }

  /** From "goal://scored" or the widget's own load; once per key per 20 s. */
  handleGoal(goal: GoalEvent | (Partial<GoalEvent> & { matchId: string })): void {
    if (this.disposed || !goal || goal.matchId == null) return;
    const g: GoalEvent = {
      type: 'goal',
      matchId: String(goal.matchId),
      side: goal.side === 'away' ? 'away' : 'home',
      home: Number(goal.home),
      away: Number(goal.away),
      elapsed: typeof goal.elapsed === 'number' ? goal.elapsed : null,
    };
    const now = this.deps.now();
    const key = goalKey(g);
    const seen = this.recentGoals.get(key);
    if (seen !== undefined && now - seen < GOAL_DEDUP_MS) return;
    this.recentGoals.set(key, now);

    const old = this.flashTimers.get(g.matchId);
    if (old) clearTimeout(old);
    this.flashing = new Set(this.flashing).add(g.matchId);
    this.flashTimers.set(
      g.matchId,
      setTimeout(() => {
        this.flashTimers.delete(g.matchId);
        const s = new Set(this.flashing);
        s.delete(g.matchId);
        this.flashing = s;
        this.onChange();
      }, ROW_FLASH_MS),
    );
    const m = this.matches.find((x) => x.id === g.matchId);
    const names = {
      home: m ? m.homeTeamNameI18n || m.homeTeamName || '' : '',
      away: m ? m.awayTeamNameI18n || m.awayTeamName || '' : '',
    };
    const teamName = g.side === 'home' ? names.home : names.away;
    this.onChange();
    const mainAlive = !isTickStale(this.lastTick, now);
    this.deps.raiseGoalAlert(g, { role: 'widget', mainAlive, pinnedIds: [...this.pinned], teamName });
    // While the main window lives it announces (and notifies) itself.
    if (!mainAlive && this.deps.notifyGoal) {
      void Promise.resolve(this.deps.notifyGoal(g, names, [...this.pinned])).catch(() => undefined);
    }
  }
}

export { clockText, displayName, oddsLine, orderRows, widgetScore } from './rows';
