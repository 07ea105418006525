import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GoalLedger } from '../board/goalLedger';
import type { GoalEvent } from '../board/goalEvents';
import type { MainOddsSummary, MatchRecord } from '../core/types';
import {
  GOAL_DEDUP_MS,
  HEALTH_CHECK_MS,
  LIVE_PATH,
  ROW_FLASH_MS,
  SELF_REFRESH_MS,
  WidgetController,
  type WidgetDeps,
} from './widget';
import { orderRows } from './rows';

const score = (h: number, a: number) => JSON.stringify({ fulltime: { home: h, away: a } });

function match(id: string, over: Partial<MatchRecord> = {}): MatchRecord {
  return {
    id,
    homeTeamName: `H${id}`,
    awayTeamName: `A${id}`,
    homeTeamNameI18n: `主${id}`,
    awayTeamNameI18n: null,
    status: 'IN_PLAY',
    statusShort: '2H',
    elapsed: 60,
    score: score(0, 0),
    kickoffTime: '2026-12-14T10:00:00',
    ...over,
  } as MatchRecord;
}

function makeWorld() {
  const world = {
    live: [match('1'), match('2')] as MatchRecord[],
    byId: new Map<string, MatchRecord>([['9', match('9', { status: 'FINISHED', score: score(2, 1) })]]),
    failList: false,
    calls: [] as string[],
  };
  const api = vi.fn(async (_m: string, path: string) => {
    world.calls.push(path);
    if (path === LIVE_PATH) {
      if (world.failList) throw new Error('请求过于频繁');
      return { records: world.live, total: world.live.length };
    }
    const odds = /^\/matches\/(\w+)\/odds/.exec(path);
    if (odds) {
      return {
        markets: [
          {
            market: 'Asian Handicap',
            bookmakers: [
              {
                bookmaker: 'Bet365',
                capturedAt: '2026-12-14T10:30:00',
                odds: JSON.stringify([
                  { value: 'Home -0.5', odd: '1.90' },
                  { value: 'Away -0.5', odd: '1.95' },
                ]),
              },
            ],
          },
        ],
      };
    }
    const one = /^\/matches\/(\w+)$/.exec(path);
    if (one && world.byId.has(one[1])) return world.byId.get(one[1]);
    throw new Error('not found');
  });
  return { world, api };
}

function makeController(pinned: string[] = []) {
  const { world, api } = makeWorld();
  const alerts: Array<{ goal: GoalEvent; mainAlive: boolean; teamName: string }> = [];
  const deps: WidgetDeps = {
    api: api as unknown as WidgetDeps['api'],
    getAccessToken: vi.fn(async () => 'tok'),
    raiseGoalAlert: (goal, opts) => alerts.push({ goal, mainAlive: opts.mainAlive, teamName: opts.teamName }),
    now: () => Date.now(),
  };
  const c = new WidgetController(deps, pinned);
  return { c, world, api, alerts, deps };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe('widget controller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-14T10:40:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('mirrors ticks without requests, takes over after 25–30 s of silence, hands back on the next tick', async () => {
    const { c, world } = makeController();
    await c.start();
    const afterMount = world.calls.length;
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(HEALTH_CHECK_MS);
      c.applyTick({ matches: [], odds: {}, ts: Date.now() });
    }
    expect(world.calls.length).toBe(afterMount);
    expect(c.selfRefreshing).toBe(false);

    await vi.advanceTimersByTimeAsync(25_000);
    expect(c.selfRefreshing).toBe(false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(c.selfRefreshing).toBe(true);
    const atTakeOver = world.calls.filter((p) => p === LIVE_PATH).length;
    await vi.advanceTimersByTimeAsync(SELF_REFRESH_MS);
    expect(world.calls.filter((p) => p === LIVE_PATH).length).toBe(atTakeOver + 1);

    c.applyTick({ matches: [], odds: {}, ts: Date.now() });
    expect(c.selfRefreshing).toBe(false);
    const before = world.calls.length;
    await vi.advanceTimersByTimeAsync(20_000); // under the stale limit: no take-over, no load
    expect(world.calls.length).toBe(before);
    c.dispose();
  });

  it('detects goals only from a second load, and de-duplicates them across both paths', async () => {
    const { c, world, alerts } = makeController(['1']);
    world.live = [match('1', { score: score(1, 0) })];
    await c.load();
    expect(alerts).toHaveLength(0); // empty baseline: nothing raised
    world.live = [match('1', { score: score(2, 0) })];
    await c.load();
    expect(alerts).toHaveLength(1);
    expect(alerts[0].goal).toMatchObject({ matchId: '1', side: 'home', home: 2, away: 0 });
    expect(alerts[0].teamName).toBe('主1');
    expect(c.flashing.has('1')).toBe(true);
    // The same goal through "goal://scored" within 20 s: handled once.
    c.handleGoal({ type: 'goal', matchId: '1', side: 'home', home: 2, away: 0, elapsed: 61 });
    expect(alerts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(ROW_FLASH_MS);
    expect(c.flashing.has('1')).toBe(false);
    await vi.advanceTimersByTimeAsync(GOAL_DEDUP_MS);
    c.handleGoal({ type: 'goal', matchId: '1', side: 'home', home: 2, away: 0, elapsed: 61 });
    expect(alerts).toHaveLength(2);
    c.dispose();
  });

  it('with the shared ledger, a score the main window announced is not raised again by its own loads', async () => {
    const { c, world, alerts, deps } = makeController(['1']);
    const stored = new Map<string, string>();
    const storage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    };
    deps.ledger = new GoalLedger(storage);
    const mainLedger = new GoalLedger(storage);
    world.live = [match('1', { score: score(0, 0) })];
    await c.load();
    // The main window announced 1:0 long ago (beyond the 20 s de-dup) and went quiet.
    mainLedger.admit({ matchId: '1', home: 1, away: 0 });
    await vi.advanceTimersByTimeAsync(GOAL_DEDUP_MS + 1000);
    world.live = [match('1', { score: score(2, 0) })];
    await c.load();
    expect(alerts.map((a) => `${a.goal.home}:${a.goal.away}`)).toEqual(['2:0']);
    // The service takes 2:0 back; a new second goal is news.
    world.live = [match('1', { score: score(1, 0) })];
    await c.load();
    await vi.advanceTimersByTimeAsync(GOAL_DEDUP_MS + 1000);
    world.live = [match('1', { score: score(2, 0) })];
    await c.load();
    expect(alerts.map((a) => `${a.goal.home}:${a.goal.away}`)).toEqual(['2:0', '2:0']);
    c.dispose();
  });

  it("notifies the desktop only for goals it sounds in the main window's place, never for one main announced", async () => {
    const { c, world, deps } = makeController(['1']);
    const stored = new Map<string, string>();
    const storage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    };
    const notified: string[] = [];
    deps.notifyGoal = (g, names, pins) => void notified.push(`${g.home}:${g.away} ${names.home}-${names.away} ${pins}`);
    deps.ledger = new GoalLedger(storage);
    const mainLedger = new GoalLedger(storage);
    world.live = [match('1', { score: score(0, 0) })];
    await c.load();
    // While main ticks, its goal reaches the widget through "goal://scored": main notified it.
    c.applyTick({ matches: [], ts: Date.now() });
    mainLedger.admit({ matchId: '1', home: 1, away: 0 });
    c.handleMainGoal({ matchId: '1', side: 'home', home: 1, away: 0 });
    // Main goes quiet; the widget's own load sees 1:0 (announced) and then 2:0 (news).
    await vi.advanceTimersByTimeAsync(GOAL_DEDUP_MS + 10_000);
    world.live = [match('1', { score: score(1, 0) })];
    await c.load();
    world.live = [match('1', { score: score(2, 0) })];
    await c.load();
    expect(notified).toEqual(['2:0 主1-A1 1']);
    c.dispose();
  });

  it('a goal the main window announces while the widget has taken over is not sounded as if main were gone', async () => {
    const { c, alerts } = makeController(['1']);
    c.applyTick({ matches: [], ts: Date.now() });
    await vi.advanceTimersByTimeAsync(40_000); // ticks stale: the widget speaks for itself now
    c.handleMainGoal({ matchId: '1', side: 'home', home: 1, away: 0 });
    expect(alerts.map((a) => a.mainAlive)).toEqual([true]);
    c.dispose();
  });

  it('passes mainAlive from the last tick; an away goal of an unlisted match has no team name', () => {
    const { c, alerts } = makeController();
    c.applyTick({ matches: [], odds: {}, ts: Date.now() });
    c.handleGoal({ type: 'goal', matchId: '7', side: 'away', home: 0, away: 1, elapsed: 5 });
    expect(alerts[0]).toMatchObject({ mainAlive: true, teamName: '' });
    vi.advanceTimersByTime(25_001);
    c.handleGoal({ type: 'goal', matchId: '7', side: 'away', home: 0, away: 2, elapsed: 30 });
    expect(alerts[1].mainAlive).toBe(false);
    c.dispose();
  });

  it('lists pinned matches that left play, keeps rows and odds on failures, and needs a session', async () => {
    const { c, world, deps } = makeController(['9']);
    await c.load();
    expect(c.matches.map((m) => m.id)).toEqual(['1', '2', '9']);
    expect(orderRows(c.matches, c.pinned)[0].id).toBe('9');
    expect(c.odds['1']?.ah?.label).toBe('-0.5');
    expect(c.odds['9']).toBeUndefined();

    world.failList = true;
    await c.load();
    expect(c.error).toBe('请求过于频繁');
    expect(c.matches.map((m) => m.id)).toEqual(['1', '2', '9']);

    (deps.getAccessToken as ReturnType<typeof vi.fn>).mockResolvedValueOnce(null);
    await c.load();
    expect(c.error).toBe('请先在主窗口登录');
    c.dispose();
  });

  describe('a tick arriving while its own load runs wins over that load', () => {
    // The load asked before the goal; the tick brings the goal and fresh odds.
    const tickOdds: Record<string, MainOddsSummary> = {
      '1': { ah: { label: '-1', line: -1, homeLets: true, homeOdd: '2.05', awayOdd: '1.80' }, ou: null },
    };
    it.each<[string, string, boolean]>([
      ['while the in-play list is pending', LIVE_PATH, false],
      ['while the in-play list is pending and then fails', LIVE_PATH, true],
      ['while the odds are pending', '/matches/1/odds?scope=all', false],
    ])('%s', async (_name, holdPath, fail) => {
      const { c, world, api, alerts } = makeController();
      world.live = [match('1', { score: score(1, 0), elapsed: 60 })];
      await c.load();
      const plain = api.getMockImplementation()!;
      let release!: () => void;
      api.mockImplementation(async (m: string, path: string) => {
        if (path === holdPath) {
          await new Promise<void>((r) => (release = r));
          if (fail) throw new Error('请求过于频繁');
        }
        return plain(m, path);
      });
      const before = c.matches[0];
      const loading = c.load();
      await flush();
      c.applyTick({
        matches: [{ ...before, score: score(2, 0), elapsed: 63 }],
        odds: tickOdds,
        ts: Date.now(),
      });
      release();
      await loading;
      expect(c.matches.map((m) => [m.id, m.score, m.elapsed])).toEqual([['1', score(2, 0), 63]]);
      expect(c.odds).toEqual(tickOdds);
      expect(c.error).toBe('');
      // The baseline kept the tick's goal: the next own load does not announce it again.
      api.mockImplementation(plain);
      world.live = [match('1', { score: score(2, 0), elapsed: 64 })];
      await c.load();
      expect(alerts).toEqual([]);
      c.dispose();
    });
  });

  it('leaves no timer running after dispose', async () => {
    const { c } = makeController();
    await c.start();
    await vi.advanceTimersByTimeAsync(31_000); // self-refreshing now
    c.handleGoal({ type: 'goal', matchId: '1', side: 'home', home: 1, away: 0, elapsed: 3 });
    c.dispose();
    expect(vi.getTimerCount()).toBe(0);
    await flush();
  });
});
