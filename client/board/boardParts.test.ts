// The parts the board controller is composed of, each on its own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import * as core from '../core/matches';
import type { MatchRecord } from '../core/types';
import { IDLE_AFTER_MS, TICK_THROTTLE_MS } from './board';
import { IdlePause } from './idlePause';
import { MoveWatch } from './moveWatch';
import { OddsBook } from './oddsBook';
import { Selection } from './selection';
import { TickPublisher } from './tickPublisher';

const rec = (id: string, status = 'IN_PLAY'): MatchRecord =>
  ({
    id,
    status,
    statusShort: '1H',
    elapsed: 10,
    score: null,
    kickoffTime: 'k',
    leagueName: 'L',
    homeTeamName: 'H',
    awayTeamName: 'A',
  }) as MatchRecord;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function book(api = vi.fn(async (_m: string, _p: string, _o?: unknown): Promise<unknown> => ({ markets: [] }))) {
  const moves = new MoveWatch({
    now: () => 0,
    isPinned: () => false,
    loadSettings: () => ({ enabled: false }) as never,
  });
  const getAccessToken = vi.fn(async () => 'tok');
  const b = new OddsBook({
    api,
    getAccessToken,
    ...core,
    moves,
    bookmakerFilter: () => '',
    listIds: () => [],
    stopped: () => false,
  });
  return { b, api, getAccessToken };
}

describe('odds book', () => {
  it('asks every odds question the same way; only the selection asks past the cache', async () => {
    const { b, api, getAccessToken } = book();
    await b.fetchOdds('7');
    await b.fetchOdds('7', true);
    await b.fetchOdds('7', false, 'batch');
    expect(api.mock.calls).toEqual([
      ['GET', '/matches/7/odds?scope=all', { token: 'tok' }],
      ['GET', '/matches/7/odds?scope=all', { token: 'tok', fresh: true }],
      ['GET', '/matches/7/odds?scope=all', { token: 'batch' }],
    ]);
    // A batch's own token is not asked for again.
    expect(getAccessToken).toHaveBeenCalledTimes(2);
  });

  it('a polled match without odds keeps what the book had; its statistics alone do not count', async () => {
    const api = vi.fn(async (_m: string, path: string): Promise<unknown> => {
      if (path.endsWith('/live-stats')) return { homeCorners: 3 };
      throw new Error('busy');
    });
    const { b } = book(api);
    b.liveStats.set('1', { homeCorners: 1 });
    await b.poll(rec('1'), 'tok');
    expect(b.mainOdds.has('1')).toBe(false);
    expect(b.liveStats.get('1')).toEqual({ homeCorners: 1 });
  });

  it('forgets the matches no longer listed', () => {
    const { b } = book();
    b.mainOdds.set('1', { ah: null, ou: null, at: null });
    b.mainOdds.set('2', { ah: null, ou: null, at: null });
    b.liveStats.set('2', {});
    b.retain(new Set(['1']));
    expect([...b.mainOdds.keys()]).toEqual(['1']);
    expect(b.liveStats.size).toBe(0);
  });
});

describe('selection', () => {
  it('a late reply for an earlier selection does not show under the current one', async () => {
    const replies = new Map<string, (v: unknown) => void>();
    const fetchOdds = (id: string) => new Promise<never>((resolve) => replies.set(id, resolve as (v: unknown) => void));
    const state = reactive({
      selected: null,
      selectedOdds: null,
      oddsUpdatedAt: null,
      oddsError: '',
      detailTab: 'odds',
      liveConnected: false,
      idle: false,
    }) as never;
    const sel = new Selection({
      state,
      book: { fetchOdds } as never,
      moves: new MoveWatch({ now: () => 0, isPinned: () => false, loadSettings: () => ({ enabled: false }) as never }),
      record: () => undefined,
      connectedCount: () => 0,
      now: () => 5,
      stopped: () => false,
    });
    sel.select(rec('1', 'NS'));
    sel.select(rec('2', 'NS'));
    replies.get('1')!({ markets: ['late'] });
    await vi.advanceTimersByTimeAsync(0);
    expect((state as { selectedOdds: unknown }).selectedOdds).toBeNull();
    replies.get('2')!({ markets: [] });
    await vi.advanceTimersByTimeAsync(0);
    expect((state as { selectedOdds: unknown }).selectedOdds).toEqual({ markets: [] });
  });
});

describe('tick publisher', () => {
  it('sends the rows with the score the board shows, one tick per throttle period, none while paused', async () => {
    const sent: unknown[] = [];
    const state = { list: [rec('1')], pinnedIds: ['1'], idle: false };
    const ticks = new TickPublisher({
      state,
      mainOdds: new Map(),
      scoreOf: () => 'held',
      asOf: () => 42,
      emit: (_e, p) => void sent.push(p),
      now: () => 9,
      stopped: () => false,
    });
    ticks.emit();
    expect(sent).toHaveLength(1);
    expect((sent[0] as { matches: Array<{ score: unknown; asOf: unknown }> }).matches[0]).toMatchObject({
      score: 'held',
      asOf: 42,
    });
    ticks.schedule();
    ticks.schedule();
    await vi.advanceTimersByTimeAsync(TICK_THROTTLE_MS);
    expect(sent).toHaveLength(2);
    state.idle = true;
    ticks.schedule();
    await vi.advanceTimersByTimeAsync(TICK_THROTTLE_MS);
    expect(sent).toHaveLength(2);
  });
});

describe('idle pause', () => {
  it('pauses after the threshold without activity unless a match is pinned; activity wakes the board', () => {
    let now = 0;
    const state = { idle: false, pinnedIds: [] as string[] };
    const wake = vi.fn();
    const idle = new IdlePause({ state, now: () => now, wake, stopped: () => false });
    now = IDLE_AFTER_MS;
    idle.check();
    expect(state.idle).toBe(false);
    now = IDLE_AFTER_MS + 1;
    state.pinnedIds = ['1'];
    idle.check();
    expect(state.idle).toBe(false);
    state.pinnedIds = [];
    idle.check();
    expect(state.idle).toBe(true);
    const win = new EventTarget();
    const stop = idle.attach(win as unknown as Window);
    win.dispatchEvent(new Event('keydown'));
    expect(state.idle).toBe(false);
    expect(wake).toHaveBeenCalledTimes(1);
    stop();
    state.idle = true;
    win.dispatchEvent(new Event('keydown'));
    expect(state.idle).toBe(true);
  });
});
