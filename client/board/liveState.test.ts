// The board against the real API client (its 10 s cache, shared in-flight
// requests and rate-limit cool-down) with only the host bridge replaced: a
// list reply from before the feed's goal must never step the score back, and
// each (match, score) is announced once whichever path brings it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayReply } from '../host';
import type { MatchRecord } from '../core/types';
import type { LiveHandlers, LiveManagerLike } from './controller';

const host = vi.hoisted(() => ({ apiRequest: vi.fn(), getEndpoints: vi.fn() }));
vi.mock('../host', () => host);

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away }, halftime: { home: 0, away: 0 } });

interface Service {
  score: [number, number];
  elapsed: number;
  /** Replies held back until released (a request in flight). */
  hold: boolean;
  held: Array<() => void>;
  /** Answer the next list requests with 429. */
  limited: number;
  /** Seconds the 429 asks to wait (30 when unset). */
  retryAfter?: number;
}

function record(svc: Service): MatchRecord {
  return {
    id: 'm1',
    status: 'IN_PLAY',
    statusShort: '2H',
    elapsed: svc.elapsed,
    score: ft(...svc.score),
    kickoffTime: '2026-12-14T10:00:00',
    leagueName: 'EPL',
    homeTeamName: 'Lakeside',
    homeTeamNameI18n: '湖岸联',
    awayTeamName: 'Hill',
    awayTeamNameI18n: '山城',
  };
}

const ok = (data: unknown): RelayReply => ({
  status: 200,
  body: JSON.stringify({ code: 0, message: '', data }),
  retryAfter: null,
});

function serve(svc: Service) {
  host.apiRequest.mockImplementation(async ({ path }: { path: string }) => {
    const url = new URL(path, 'http://svc');
    let reply: RelayReply;
    if (url.pathname === '/matches' && url.searchParams.get('status') === 'IN_PLAY') {
      if (svc.limited > 0) {
        svc.limited--;
        return { status: 429, body: '', retryAfter: svc.retryAfter ?? 30 };
      }
      // The reply reads the service state when the request arrives.
      reply = ok({ records: [record(svc)], total: 1 });
    } else if (url.pathname === '/matches') {
      reply = ok({ records: [], total: 0 });
    } else if (url.pathname.endsWith('/odds')) {
      reply = ok({ markets: [] });
    } else {
      reply = ok({});
    }
    if (!svc.hold) return reply;
    return new Promise<RelayReply>((resolve) => svc.held.push(() => resolve(reply)));
  });
}

class FeedStub implements LiveManagerLike {
  constructor(public handlers: LiveHandlers) {}
  async sync() {}
  connectedCount() {
    return 1;
  }
  dispose() {}
  goal(svc: Service) {
    this.handlers.onMessage('m1', 'live', {
      matchId: 'm1',
      status: 'IN_PLAY',
      statusShort: '2H',
      elapsed: svc.elapsed,
      score: ft(...svc.score),
    });
  }
}

async function setup() {
  vi.resetModules();
  const { api } = await import('../core/api');
  const core = await import('../core/matches');
  const { BoardController } = await import('./controller');
  const svc: Service = { score: [0, 0], elapsed: 60, hold: false, held: [], limited: 0 };
  serve(svc);
  let feed!: FeedStub;
  const goals: Array<{ home: number; away: number }> = [];
  // One document: a board is mounted again each time the user comes back to 看盘.
  const mount = async () => {
    const board = new BoardController({
      api: (method, path, opts) => api(method, path, opts ?? {}),
      getAccessToken: async () => 'tok',
      createLive: (h) => (feed = new FeedStub(h)),
      emit: (event, payload) => {
        if (event === 'goal://scored') goals.push(payload as { home: number; away: number });
      },
      core,
      storage: null,
      alert: vi.fn(),
      win: null,
      doc: null,
    });
    // Every match counts as watched so that the alert path runs.
    board.state.pinnedIds = ['m1'];
    board.start();
    await vi.advanceTimersByTimeAsync(10);
    return board;
  };
  const board = await mount();
  let current = board;
  const score = () => current.state.list[0]?.score;
  const remount = async () => {
    current.dispose();
    current = await mount();
    return current;
  };
  return { board, svc, feed: () => feed, goals, score, remount };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T12:00:00Z'));
  host.apiRequest.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('board live state with the real API client', () => {
  it('keeps the feed goal when the 5 s refresh is answered from the cache, announces it once', async () => {
    const { board, svc, feed, goals, score } = await setup();
    expect(score()).toBe(ft(0, 0));
    await vi.advanceTimersByTimeAsync(1000);
    svc.score = [1, 0];
    feed().goal(svc);
    expect(score()).toBe(ft(1, 0));
    // The refresh at 5 s and the reload at 20 s: the first from the 10 s cache
    // (0:0, asked before the goal), later ones fresh (1:0).
    await vi.advanceTimersByTimeAsync(4500);
    expect(score()).toBe(ft(1, 0));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(score()).toBe(ft(1, 0));
    expect(goals).toEqual([expect.objectContaining({ home: 1, away: 0 })]);
    board.dispose();
  });

  it('a board mounted again keeps the score the last one had from the feed', async () => {
    const { svc, feed, score, remount } = await setup();
    await vi.advanceTimersByTimeAsync(1000);
    svc.score = [1, 1];
    feed().goal(svc);
    svc.score = [0, 0]; // the API cache still holds the list from before the goal
    const again = await remount();
    expect(score()).toBe(ft(1, 1));
    again.dispose();
  });

  it('drops a list reply that was in flight when the goal came', async () => {
    const { board, svc, feed, goals, score } = await setup();
    svc.hold = true;
    // The next refresh past the cache age goes out and waits.
    for (let i = 0; i < 12 && svc.held.length === 0; i++) await vi.advanceTimersByTimeAsync(1_000);
    expect(svc.held.length).toBeGreaterThan(0);
    svc.score = [0, 1];
    feed().goal(svc);
    // The held reply was read before the goal: 0:0.
    svc.score = [0, 0];
    svc.hold = false;
    for (const release of svc.held.splice(0)) release();
    await vi.advanceTimersByTimeAsync(10);
    svc.score = [0, 1];
    expect(score()).toBe(ft(0, 1));
    await vi.advanceTimersByTimeAsync(25_000);
    expect(score()).toBe(ft(0, 1));
    expect(goals.map((g) => `${g.home}:${g.away}`)).toEqual(['0:1']);
    board.dispose();
  });

  it('keeps the feed goal through a rate-limit cool-down that serves cache entries of any age', async () => {
    const { board, svc, feed, goals, score } = await setup();
    await vi.advanceTimersByTimeAsync(11_000);
    svc.limited = 1; // the next list request starts a 30 s cool-down
    await vi.advanceTimersByTimeAsync(5_000);
    svc.score = [2, 0];
    feed().goal(svc);
    // Throughout the cool-down the board asks every 5 s and gets the old 0:0 entry.
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(5_000);
      expect(score()).toBe(ft(2, 0));
    }
    await vi.advanceTimersByTimeAsync(30_000);
    expect(score()).toBe(ft(2, 0));
    expect(goals.map((g) => `${g.home}:${g.away}`)).toEqual(['1:0', '2:0']);
    board.dispose();
  });

  it('takes a VAR reversal reported by the service without a goal, and the next goal is news again', async () => {
    const { board, svc, feed, goals, score } = await setup();
    svc.score = [1, 0];
    feed().goal(svc);
    svc.score = [0, 0];
    feed().goal(svc); // reversal over the feed
    expect(score()).toBe(ft(0, 0));
    await vi.advanceTimersByTimeAsync(25_000);
    expect(score()).toBe(ft(0, 0));
    svc.score = [1, 0];
    await vi.advanceTimersByTimeAsync(11_000); // a fresh list brings the new goal
    expect(score()).toBe(ft(1, 0));
    expect(goals.map((g) => `${g.home}:${g.away}`)).toEqual(['1:0', '1:0']);
    board.dispose();
  });

  it('announces a jump of several goals each with its own score', async () => {
    const { board, svc, feed, goals } = await setup();
    svc.score = [3, 1];
    feed().goal(svc);
    await vi.advanceTimersByTimeAsync(25_000);
    expect(goals.map((g) => `${g.home}:${g.away}`)).toEqual(['1:0', '2:0', '3:0', '3:1']);
    expect(board.state.toasts.map((t) => `${t.home}:${t.away}`)).toEqual(['1:0', '2:0', '3:0', '3:1']);
    board.dispose();
  });
});

describe('score widget with the real API client', () => {
  /** A fresh document's widget on m1, its loads through the real `api` and its cache. */
  async function widgetOnM1(svc: Service, ledger?: import('./goals').GoalLedger) {
    const { api } = await import('../core/api');
    const { WidgetController } = await import('../widget/widget');
    serve(svc);
    const alerts = vi.fn();
    const w = new WidgetController(
      {
        api: (method, path, opts) => api(method, path, opts),
        getAccessToken: async () => 'tok',
        raiseGoalAlert: alerts,
        now: () => Date.now(),
        ...(ledger ? { ledger } : {}),
      },
      ['m1'],
    );
    const shownScore = () => w.matches.find((m) => m.id === 'm1')?.score;
    return { w, alerts, shownScore };
  }

  it('keeps a ticked goal when its own loads are answered from a cool-down cache, and does not sound it again', async () => {
    vi.resetModules();
    const { LIVE_PATH } = await import('../widget/widget');
    const { GoalLedger } = await import('./goals');
    const svc: Service = { score: [0, 0], elapsed: 60, hold: false, held: [], limited: 0 };
    // One ledger for both windows, as in the local storage they share.
    const shared = new Map<string, string>();
    const ledger = new GoalLedger({ getItem: (k) => shared.get(k) ?? null, setItem: (k, v) => void shared.set(k, v) });
    const { w, alerts, shownScore } = await widgetOnM1(svc, ledger);
    await w.start(); // its list of 0:0 stays in this document's cache
    expect(shownScore()).toBe(ft(0, 0));

    await vi.advanceTimersByTimeAsync(1_000);
    svc.score = [1, 0];
    ledger.admit({ matchId: 'm1', home: 1, away: 0 }); // the main window announced it
    const { tickMatch } = await import('./board');
    w.applyTick({ matches: [tickMatch(record(svc))], odds: {}, ts: Date.now() });
    expect(shownScore()).toBe(ft(1, 0));

    // The main window goes quiet; the take-over's first list request meets a
    // long cool-down, and the loads after it get the 0:0 entry from the start.
    svc.limited = 1;
    svc.retryAfter = 120;
    const listCalls = () => host.apiRequest.mock.calls.filter(([a]) => a.path === LIVE_PATH).length;
    const before = listCalls();
    for (let i = 0; i < 14; i++) {
      await vi.advanceTimersByTimeAsync(5_000);
      expect(shownScore()).toBe(ft(1, 0));
    }
    expect(w.selfRefreshing).toBe(true);
    expect(listCalls()).toBe(before + 1); // the rest came from the cache
    // After the cool-down a fresh list agrees with the tick: no goal to sound.
    await vi.advanceTimersByTimeAsync(120_000);
    expect(listCalls()).toBeGreaterThan(before + 1);
    expect(shownScore()).toBe(ft(1, 0));
    expect(alerts).not.toHaveBeenCalled();
    w.dispose();
  });

  it('keeps a goal it loaded itself when the main window comes back ticking older data', async () => {
    vi.resetModules();
    const { tickMatch } = await import('./board');
    const svc: Service = { score: [0, 0], elapsed: 60, hold: false, held: [], limited: 0 };
    const { w, alerts, shownScore } = await widgetOnM1(svc);
    await w.start();
    const mainAsked = Date.now(); // the main window's list, then it went to another page
    svc.score = [0, 1];
    await vi.advanceTimersByTimeAsync(35_000); // the widget took over and loaded the goal
    expect(w.selfRefreshing).toBe(true);
    expect(shownScore()).toBe(ft(0, 1));
    expect(alerts).toHaveBeenCalledTimes(1);

    // Back on 看盘, the main window's first ticks carry its list from before the goal.
    const stale = { ...tickMatch({ ...record(svc), score: ft(0, 0) }), asOf: mainAsked };
    w.applyTick({ matches: [stale], odds: {}, ts: Date.now() });
    expect(shownScore()).toBe(ft(0, 1));
    // Once it has asked again, its data is the newer one.
    svc.score = [0, 2];
    w.applyTick({ matches: [{ ...tickMatch(record(svc)), asOf: Date.now() }], odds: {}, ts: Date.now() });
    expect(shownScore()).toBe(ft(0, 2));
    w.dispose();
  });
});
