// The goal alert delay end to end inside the document: the board's feed path,
// its announcement (alert, toast, row mark, broadcast, tick score) and the
// widget sharing the goal ledger, all under fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as core from '../core/matches';
import type { MatchRecord } from '../core/types';
import { WidgetController, LIVE_PATH } from '../widget/widget';
import { BoardController, type LiveHandlers, type LiveManagerLike } from './controller';
import {
  GOAL_DELAY_KEY,
  GoalDelay,
  goalDelayText,
  loadGoalDelay,
  normalizeGoalDelay,
  saveGoalDelay,
} from './goalDelay';
import type { Announcement } from './goalReactions';
import { GoalLedger } from './goalLedger';
import { parseFulltime } from '../core/score';
import type { GoalEvent } from './goalEvents';
import { LiveMemory } from './listStore';

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away }, halftime: { home: 0, away: 0 } });

function match(score: string): MatchRecord {
  return {
    id: 'm1',
    status: 'IN_PLAY',
    statusShort: '2H',
    elapsed: 60,
    score,
    kickoffTime: '2026-12-14T10:00:00',
    leagueName: 'EPL',
    homeTeamName: 'Lakeside',
    homeTeamNameI18n: '湖岸联',
    awayTeamName: 'Hill',
    awayTeamNameI18n: '山城',
  };
}

function memStorage(init: Record<string, string> = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, String(v)),
    removeItem: (k: string) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    get length() {
      return m.size;
    },
  } as Storage;
}

class FeedStub implements LiveManagerLike {
  constructor(public handlers: LiveHandlers) {}
  async sync() {}
  connectedCount() {
    return 1;
  }
  dispose() {}
  score(home: number, away: number) {
    this.handlers.onMessage('m1', 'live', { matchId: 'm1', status: 'IN_PLAY', elapsed: 61, score: ft(home, away) });
  }
}

/** A board with a 30 s delay (unless told otherwise) and the service holding one match. */
async function setup(delaySeconds = 30) {
  const storage = memStorage({ [GOAL_DELAY_KEY]: JSON.stringify(delaySeconds) });
  const service = { score: ft(0, 0) };
  const api = vi.fn(async (_m: string, path: string) => {
    if (path.startsWith('/matches?status=IN_PLAY')) return { records: [match(service.score)], total: 1 };
    if (path.startsWith('/matches?')) return { records: [], total: 0 };
    if (path.endsWith('/odds?scope=all')) return { markets: [] };
    return {};
  });
  const emitted: Array<[string, unknown]> = [];
  const alert = vi.fn(() => ({ played: true, spoke: false }));
  let feed!: FeedStub;
  const goalDelay = new GoalDelay<Announcement>();
  const mount = () => {
    const board = new BoardController({
      api,
      getAccessToken: async () => 'tok',
      createLive: (h) => (feed = new FeedStub(h)),
      emit: (e, p) => void emitted.push([e, p]),
      core,
      storage,
      alert,
      win: null,
      doc: null,
      liveMemory: new LiveMemory(),
      goalDelay,
    });
    board.state.pinnedIds = ['m1'];
    board.start();
    return board;
  };
  const board = mount();
  await vi.advanceTimersByTimeAsync(10);
  const goals = () =>
    emitted.filter(([e]) => e === 'goal://scored').map(([, p]) => `${(p as GoalEvent).home}:${(p as GoalEvent).away}`);
  const lastTickScore = () => {
    const ticks = emitted.filter(([e]) => e === 'live://tick');
    const t = ticks.at(-1)?.[1] as { matches: Array<{ id: string; score: string }> };
    return parseFulltime(t.matches.find((m) => m.id === 'm1')?.score);
  };
  // The service and the feed agree: later lists bring what the feed said.
  const score = (home: number, away: number) => {
    service.score = ft(home, away);
    feed.score(home, away);
  };
  return { board, score, alert, goals, service, storage, goalDelay, lastTickScore, mount };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T12:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('goal alert delay setting', () => {
  it.each([
    [undefined, 0],
    ['30', 30],
    ['45', 45],
    ['7', 0],
    ['"30"', 0],
    ['not json', 0],
  ])('stored %s reads as %i seconds', (raw, seconds) => {
    const storage = memStorage(raw === undefined ? {} : { [GOAL_DELAY_KEY]: raw });
    expect(loadGoalDelay(storage)).toBe(seconds);
  });

  it('saves only a choice from the list; the status text names the seconds while on', () => {
    const storage = memStorage();
    saveGoalDelay(60, storage);
    expect(loadGoalDelay(storage)).toBe(60);
    saveGoalDelay(3, storage);
    expect(loadGoalDelay(storage)).toBe(0);
    expect(normalizeGoalDelay(20)).toBe(20);
    expect(goalDelayText(30)).toBe('进球提示延迟 30 秒');
    expect(goalDelayText(0)).toBe('');
  });
});

describe('delayed goal announcement', () => {
  it('holds the alert, toast, row mark, broadcast and shown score until the delay has passed', async () => {
    const t = await setup(30);
    t.score(1, 0);
    // The record itself is current (goal detection goes on); what the user meets waits.
    expect(parseFulltime(t.board.state.list[0].score)).toEqual({ home: 1, away: 0 });
    expect(t.board.goalDelay.held.get('m1')).toEqual({ home: 0, away: 0 });
    await vi.advanceTimersByTimeAsync(29_000);
    expect(t.alert).not.toHaveBeenCalled();
    expect(t.board.state.toasts).toEqual([]);
    expect(t.board.goalIds.has('m1')).toBe(false);
    expect(t.goals()).toEqual([]);
    expect(t.lastTickScore()).toEqual({ home: 0, away: 0 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.alert).toHaveBeenCalledTimes(1);
    expect(t.board.state.toasts.map((x) => `${x.home}:${x.away} ${x.homeName}`)).toEqual(['1:0 湖岸联']);
    expect(t.board.goalIds.has('m1')).toBe(true);
    expect(t.goals()).toEqual(['1:0']);
    expect(t.board.goalDelay.held.has('m1')).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.lastTickScore()).toEqual({ home: 1, away: 0 });
    // Refreshes and reloads that bring the same score do not announce it again.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.goals()).toEqual(['1:0']);
    t.board.dispose();
  });

  it('with no delay announces at once, as before', async () => {
    const t = await setup(0);
    t.score(0, 1);
    expect(t.alert).toHaveBeenCalledTimes(1);
    expect(t.goals()).toEqual(['0:1']);
    expect(t.goalDelay.size).toBe(0);
    t.board.dispose();
  });

  it('a reversal within the delay cancels the goal; the shown score never steps back', async () => {
    const t = await setup(30);
    t.score(1, 0);
    await vi.advanceTimersByTimeAsync(10_000);
    t.score(2, 0);
    expect(t.board.goalDelay.held.get('m1')).toEqual({ home: 0, away: 0 });
    // VAR takes the second goal back while both wait: the first still comes, on time.
    t.score(1, 0);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.goals()).toEqual(['1:0']);
    expect(t.board.goalDelay.held.has('m1')).toBe(false);
    // And the first taken back too before its time: nothing at all.
    t.score(2, 0);
    await vi.advanceTimersByTimeAsync(5_000);
    t.score(1, 0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.goals()).toEqual(['1:0']);
    expect(t.alert).toHaveBeenCalledTimes(1);
    // The score taken back is news again when it is scored again.
    t.score(2, 0);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.goals()).toEqual(['1:0', '2:0']);
    t.board.dispose();
  });

  it('goals of one match keep their order and each waits its own delay', async () => {
    const t = await setup(10);
    t.score(1, 0);
    await vi.advanceTimersByTimeAsync(4_000);
    t.score(1, 1);
    const shown: string[] = [];
    for (let s = 0; s < 12; s++) {
      await vi.advanceTimersByTimeAsync(1_000);
      const h = t.board.goalDelay.held.get('m1');
      shown.push(h ? `${h.home}:${h.away}` : 'live');
    }
    // 0:0 held until 10 s, then 1:0 held until 14 s, then the live score.
    expect(shown).toEqual(['0:0', '0:0', '0:0', '0:0', '0:0', '1:0', '1:0', '1:0', '1:0', 'live', 'live', 'live']);
    expect(t.goals()).toEqual(['1:0', '1:1']);
    t.board.dispose();
  });

  it('a goal still waiting when the board is left is announced by the next board', async () => {
    const t = await setup(30);
    t.score(1, 0);
    t.board.dispose();
    const next = t.mount();
    await vi.advanceTimersByTimeAsync(29_000);
    expect(t.goals()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.goals()).toEqual(['1:0']);
    expect(next.state.toasts.map((x) => `${x.home}:${x.away}`)).toEqual(['1:0']);
    next.dispose();
  });

  it('the widget does not announce a second time a goal the board holds back, nor after it', async () => {
    const t = await setup(30);
    const alerts: string[] = [];
    const widget = new WidgetController(
      {
        api: (async (_m: string, path: string) => {
          if (path === LIVE_PATH) return { records: [match(t.service.score)] };
          return { markets: [] };
        }) as never,
        getAccessToken: async () => 'tok',
        raiseGoalAlert: (g) => void alerts.push(`${g.home}:${g.away}`),
        now: () => Date.now(),
        ledger: new GoalLedger(t.storage),
        delayMs: () => loadGoalDelay(t.storage) * 1000,
      },
      ['m1'],
    );
    await widget.load(); // its baseline: 0:0
    t.score(1, 0);
    // The widget's own load sees 1:0 while the board still holds it.
    await widget.load();
    expect(widget.delay.size).toBe(0);
    await vi.advanceTimersByTimeAsync(30_000);
    // The board's broadcast reaches the widget: one flash, one alert call (silent: main alive).
    widget.handleMainGoal({ matchId: 'm1', side: 'home', home: 1, away: 0 });
    await vi.advanceTimersByTimeAsync(40_000);
    await widget.load();
    expect(alerts).toEqual(['1:0']);
    expect(t.goals()).toEqual(['1:0']);
    widget.dispose();
    t.board.dispose();
  });

  it('the widget that finds a goal itself holds it too, and shows the old score meanwhile', async () => {
    const storage = memStorage({ [GOAL_DELAY_KEY]: '20' });
    const live = { score: ft(0, 0) };
    const alerts: string[] = [];
    const widget = new WidgetController(
      {
        api: (async (_m: string, path: string) =>
          path === LIVE_PATH ? { records: [match(live.score)] } : { markets: [] }) as never,
        getAccessToken: async () => 'tok',
        raiseGoalAlert: (g) => void alerts.push(`${g.home}:${g.away}`),
        now: () => Date.now(),
        ledger: new GoalLedger(storage),
        delayMs: () => loadGoalDelay(storage) * 1000,
      },
      [],
    );
    await widget.load();
    live.score = ft(0, 1);
    await widget.load();
    expect(parseFulltime(widget.scoreOf(widget.matches[0]))).toEqual({ home: 0, away: 0 });
    expect(widget.flashing.size).toBe(0);
    await vi.advanceTimersByTimeAsync(19_999);
    expect(alerts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(alerts).toEqual(['0:1']);
    expect(widget.flashing.has('m1')).toBe(true);
    expect(parseFulltime(widget.scoreOf(widget.matches[0]))).toEqual({ home: 0, away: 1 });
    // Taken back within the delay: nothing.
    live.score = ft(0, 2);
    await widget.load();
    live.score = ft(0, 1);
    await widget.load();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(alerts).toEqual(['0:1']);
    widget.dispose();
  });
});
