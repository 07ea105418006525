import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayReply } from '../host';

const host = vi.hoisted(() => ({ apiRequest: vi.fn(), getEndpoints: vi.fn() }));
vi.mock('../host', () => host);

let l: typeof import('./loaders');

type Route = unknown | Error | ((n: number) => unknown | Error);
let routes: Record<string, Route>;

const envelope = (data: unknown): RelayReply => ({
  status: 200,
  body: JSON.stringify({ code: 0, message: '', data }),
  retryAfter: null,
});
const calls = (path: string) => host.apiRequest.mock.calls.filter(([r]) => r.path === path).length;

/** A fake service: each path answers with data, or fails when the route gives an Error. */
function serve() {
  const hits: Record<string, number> = {};
  host.apiRequest.mockImplementation(async ({ path }: { path: string }) => {
    hits[path] = (hits[path] ?? 0) + 1;
    const route = routes[path];
    const value = typeof route === 'function' ? (route as (n: number) => unknown)(hits[path]) : route;
    if (value instanceof Error)
      return { status: 500, body: JSON.stringify({ code: 500, message: value.message }), retryAfter: null };
    if (value === undefined) return { status: 404, body: '{"code":404,"message":"no route"}', retryAfter: null };
    return envelope(value);
  });
}

const pt = (bookmaker: string, capturedAt: string, odds: unknown, extra: Record<string, unknown> = {}) => ({
  bookmaker,
  capturedAt,
  handicapLine: null,
  odds: typeof odds === 'string' ? odds : JSON.stringify(odds),
  ...extra,
});
const items = (...pairs: [string, string][]) => pairs.map(([value, odd]) => ({ value, odd }));
const snapshot = (markets: Record<string, ReturnType<typeof pt>[]>, more: Record<string, unknown> = {}) => ({
  markets: Object.entries(markets).map(([market, bookmakers]) => ({ market, bookmakers })),
  ...more,
});

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse('2026-01-01T00:00:00Z'));
  host.apiRequest.mockReset();
  routes = {};
  serve();
  vi.resetModules();
  l = await import('./loaders');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('loadH2h', () => {
  it('asks with the token, keeps rows 5 minutes, and reads a non-list as no rows', async () => {
    routes['/matches/m1/h2h'] = [{ id: 1, homeScore: 2, awayScore: 0 }];
    routes['/matches/m2/h2h'] = { rows: [] };
    const rows = await l.loadH2h('m1', 'tok');
    expect(rows).toEqual([{ id: 1, homeScore: 2, awayScore: 0 }]);
    expect(host.apiRequest).toHaveBeenCalledWith({ method: 'GET', path: '/matches/m1/h2h', body: null, token: 'tok' });
    vi.advanceTimersByTime(299_999);
    expect(await l.loadH2h('m1', 'tok')).toBe(rows);
    expect(calls('/matches/m1/h2h')).toBe(1);
    vi.advanceTimersByTime(1);
    await l.loadH2h('m1', 'tok');
    expect(calls('/matches/m1/h2h')).toBe(2);
    expect(await l.loadH2h('m2', null)).toEqual([]);
  });

  it('passes failures on and stores nothing', async () => {
    routes['/matches/m1/h2h'] = (n: number) => (n === 1 ? new Error('维护中') : []);
    await expect(l.loadH2h('m1', null)).rejects.toMatchObject({ name: 'ApiError', message: '维护中' });
    expect(await l.loadH2h('m1', null)).toEqual([]);
    expect(calls('/matches/m1/h2h')).toBe(2);
  });

  it('empties its cache completely when a store makes it exceed 200 entries', async () => {
    for (let i = 0; i <= 200; i++) routes[`/matches/${i}/h2h`] = [{ id: i }];
    for (let i = 0; i < 200; i++) await l.loadH2h(String(i), null);
    vi.advanceTimersByTime(11_000); // past the request cache underneath
    await l.loadH2h('0', null);
    expect(calls('/matches/0/h2h')).toBe(1);
    await l.loadH2h('200', null);
    await l.loadH2h('0', null);
    vi.advanceTimersByTime(11_000);
    await l.loadH2h('200', null);
    expect(calls('/matches/0/h2h')).toBe(2);
    expect(calls('/matches/200/h2h')).toBe(2);
  });

  it('encodes the match id into the path', async () => {
    routes['/matches/a%2F..%3Fx/h2h'] = [];
    await l.loadH2h('a/..?x', null);
    expect(calls('/matches/a%2F..%3Fx/h2h')).toBe(1);
  });
});

describe('snapshots and history', () => {
  it('flattens the half-time snapshot in order, with sources and the reason', async () => {
    routes['/matches/7/ht-snapshot'] = {
      markets: [
        {
          market: 'Asian Handicap',
          bookmakers: [
            pt('Crown', 't1', [], { htSource: 'pre_ht_last_tick', handicapLine: -0.5 }),
            pt('Bet365', 't2', []),
          ],
        },
        { market: 'Goal Line', bookmakers: [pt('Bet365', 't3', '[]', { htSource: 'current_snapshot' })] },
      ],
      reason: null,
    };
    routes['/matches/8/ht-snapshot'] = { reason: 'not_paused_yet' };
    const ht = await l.loadHtSnapshot('7', 't');
    expect(ht).toEqual({
      points: [
        {
          capturedAt: 't1',
          bookmaker: 'Crown',
          market: 'Asian Handicap',
          handicapLine: -0.5,
          odds: '[]',
          htSource: 'pre_ht_last_tick',
        },
        {
          capturedAt: 't2',
          bookmaker: 'Bet365',
          market: 'Asian Handicap',
          handicapLine: null,
          odds: '[]',
          htSource: null,
        },
        {
          capturedAt: 't3',
          bookmaker: 'Bet365',
          market: 'Goal Line',
          handicapLine: null,
          odds: '[]',
          htSource: 'current_snapshot',
        },
      ],
      reason: null,
    });
    expect(await l.loadHtSnapshot('8', 't')).toEqual({ points: [], reason: 'not_paused_yet' });
  });

  it('flattens the opening snapshot without sources', async () => {
    routes['/matches/7/opening-snapshot'] = snapshot({ 'Over/Under': [pt('Crown', 't1', [], { htSource: 'x' })] });
    expect(await l.loadOpeningSnapshot('7', 't')).toEqual([
      { capturedAt: 't1', bookmaker: 'Crown', market: 'Over/Under', handicapLine: null, odds: '[]' },
    ]);
  });

  it('returns the odds history unchanged and passes failures on', async () => {
    routes['/matches/7/odds-history?limit=100&mainOnly=true'] = { points: [{ at: 1 }], extra: true };
    expect(await l.loadOddsHistory('7', 't')).toEqual({ points: [{ at: 1 }], extra: true });
    routes['/matches/9/opening-snapshot'] = new Error('boom');
    await expect(l.loadOpeningSnapshot('9', 't')).rejects.toMatchObject({ message: 'boom' });
  });
});

describe('loadOpeningPrices', () => {
  const open = (id: string, markets: Record<string, ReturnType<typeof pt>[]>) =>
    (routes[`/matches/${id}/opening-snapshot`] = snapshot(markets));
  const half = (id: string, markets: Record<string, ReturnType<typeof pt>[]>) =>
    (routes[`/matches/${id}/ht-snapshot`] = snapshot(markets, { reason: null }));

  it('takes the earliest point of the preferred bookmaker', async () => {
    open('1', {
      'Asian Handicap': [
        pt('Pinnacle', '2025-01-01T07:00:00', items(['Home -1', 'P1'], ['Away +1', 'P2'])),
        pt('Crown', '2025-01-01T09:00:00', items(['Home -0.5', 'C9'], ['Away +0.5', 'C9b'])),
        pt('Crown', '2025-01-01T08:00:00', items(['Home -0.75', 'C8'], ['Away +0.75', 'C8b'])),
        pt('Crown', '2025-01-01T08:00:00', items(['Home -0.25', 'tie'], ['Away +0.25', 'tie'])),
      ],
    });
    half('1', {});
    expect(await l.loadOpeningPrices('1', 't')).toEqual({
      ah: { line: -0.75, label: '-0.75', a: 'C8', b: 'C8b' },
      ou: null,
      htAh: null,
      htOu: null,
    });
  });

  it.each<[string, unknown, number | null, { line: number; label: string; a: string; b: string } | null]>([
    [
      'negative line in the item',
      items(['Home -0.75', '1.9'], ['Away +0.75', '1.9']),
      null,
      { line: -0.75, label: '-0.75', a: '1.9', b: '1.9' },
    ],
    [
      'positive line gets a plus',
      items(['Away -0.5', '2.0'], ['Home +0.5', '1.8']),
      null,
      { line: 0.5, label: '+0.5', a: '1.8', b: '2.0' },
    ],
    [
      'line from the record',
      items(['Home', '1.8'], ['Away', '2.0']),
      -0.25,
      { line: -0.25, label: '-0.25', a: '1.8', b: '2.0' },
    ],
    [
      'no line anywhere gives 0',
      items(['Home', '1.8'], ['Away', '2.0']),
      null,
      { line: 0, label: '0', a: '1.8', b: '2.0' },
    ],
    [
      'missing price shows a dash, odd items skipped',
      [
        { value: 5, odd: '9' },
        { value: 'Home -1', odd: '1.7' },
      ],
      null,
      { line: -1, label: '-1', a: '1.7', b: '—' },
    ],
    ['odds not JSON', 'nope', -1, null],
    ['odds not a list', { value: 'Home -1' }, -1, null],
  ])('handicap line: %s', async (_name, odds, handicapLine, expected) => {
    open('2', { 'Asian Handicap': [pt('Bet365', 'a', odds, { handicapLine })] });
    half('2', {});
    expect((await l.loadOpeningPrices('2', 't')).ah).toEqual(expected);
  });

  it('over/under lines also come from Goal Line; half-time prefers Bet365, else the first point', async () => {
    open('3', { 'Goal Line': [pt('Macauslot', 'a', items(['Over 2.75', '1.9'], ['Under 2.75', '1.95']))] });
    half('3', {
      'Asian Handicap': [
        pt('Crown', 'a', items(['Home -0.25', 'CR'], ['Away +0.25', 'CRb'])),
        pt('Bet365', 'b', items(['Home -0.5', 'B3'], ['Away +0.5', 'B3b'])),
      ],
      'Over/Under': [
        pt('Crown', 'a', items(['Over 1.5', 'O'], ['Under 1.5', 'U'])),
        pt('Pinnacle', 'b', items(['Over 1', 'x'], ['Under 1', 'y'])),
      ],
    });
    expect(await l.loadOpeningPrices('3', 't')).toEqual({
      ah: null,
      ou: { line: 2.75, label: '2.75', a: '1.9', b: '1.95' },
      htAh: { line: -0.5, label: '-0.5', a: 'B3', b: 'B3b' },
      htOu: { line: 1.5, label: '1.5', a: 'O', b: 'U' },
    });
  });

  it('retries each snapshot once after 1.5 s, then falls back and keeps the empty value 30 s', async () => {
    routes['/matches/4/opening-snapshot'] = new Error('down');
    routes['/matches/4/ht-snapshot'] = (n: number) =>
      n === 1
        ? new Error('down')
        : snapshot({ 'Asian Handicap': [pt('Crown', 'a', items(['Home -1', '2'], ['Away +1', '1.8']))] });
    const p = l.loadOpeningPrices('4', 't');
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls('/matches/4/opening-snapshot')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls('/matches/4/opening-snapshot')).toBe(2);
    await vi.advanceTimersByTimeAsync(1500);
    const value = await p;
    expect(value).toEqual({ ah: null, ou: null, htAh: { line: -1, label: '-1', a: '2', b: '1.8' }, htOu: null });
    expect(calls('/matches/4/ht-snapshot')).toBe(2);

    vi.advanceTimersByTime(29_000);
    expect(await l.loadOpeningPrices('4', 't')).toBe(value);
    expect(calls('/matches/4/opening-snapshot')).toBe(2);
    vi.advanceTimersByTime(1_000);
    routes['/matches/4/opening-snapshot'] = snapshot({});
    await l.loadOpeningPrices('4', 't');
    expect(calls('/matches/4/opening-snapshot')).toBe(3);
  });

  it('keeps a value with lines for 5 minutes', async () => {
    open('5', { 'Over/Under': [pt('Crown', 'a', items(['Over 3', '2'], ['Under 3', '1.8']))] });
    half('5', {});
    const first = await l.loadOpeningPrices('5', 't');
    vi.advanceTimersByTime(299_000);
    expect(await l.loadOpeningPrices('5', 't')).toBe(first);
    vi.advanceTimersByTime(1_000);
    await l.loadOpeningPrices('5', 't');
    expect(calls('/matches/5/opening-snapshot')).toBe(2);
  });
});

describe('loadMatchExtra', () => {
  it('keeps the last 8 events and reads the three replies', async () => {
    const events = Array.from({ length: 20 }, (_, i) => ({ type: 'CORNER', minute: i }));
    routes['/matches/6/goal-timing?window=30'] = { home: [{ seg: '0-15', scoredPct: 10, concededPct: 5 }], away: [] };
    routes['/matches/6/events'] = events;
    routes['/matches/6/live-stats'] = { possession: { home: 50, away: 50 } };
    expect(await l.loadMatchExtra('6', 't')).toEqual({
      timing: { home: [{ seg: '0-15', scoredPct: 10, concededPct: 5 }], away: [] },
      events: events.slice(12),
      stats: { possession: { home: 50, away: 50 } },
    });
  });

  it.each<[string, Record<string, Route>, object]>([
    [
      'every request failing',
      { timing: new Error('x'), events: new Error('x'), stats: new Error('x') },
      { timing: null, events: [], stats: null },
    ],
    [
      'timing without a home list, events not a list',
      { timing: { home: null }, events: { list: [] }, stats: null },
      { timing: null, events: [], stats: null },
    ],
    [
      'only events failing',
      { timing: { home: [] }, events: new Error('x'), stats: { a: 1 } },
      { timing: { home: [] }, events: [], stats: { a: 1 } },
    ],
  ])('tolerates %s and keeps the result 30 s', async (_name, r, expected) => {
    routes['/matches/6/goal-timing?window=30'] = r.timing;
    routes['/matches/6/events'] = r.events;
    routes['/matches/6/live-stats'] = r.stats;
    expect(await l.loadMatchExtra('6', null)).toEqual(expected);
    const count = host.apiRequest.mock.calls.length;
    vi.advanceTimersByTime(29_999);
    await l.loadMatchExtra('6', null);
    expect(host.apiRequest.mock.calls.length).toBe(count);
    vi.advanceTimersByTime(1);
    await l.loadMatchExtra('6', null);
    expect(host.apiRequest.mock.calls.length).toBe(count + 3);
  });

  it('labels the event types', () => {
    expect(l.EVENT_TYPE_LABELS).toEqual({
      GOAL: '进球',
      CORNER: '角球',
      YELLOW_CARD: '黄牌',
      RED_CARD: '红牌',
      SUBSTITUTION: '换人',
      PENALTY: '点球',
      OWN_GOAL: '乌龙',
      VAR: 'VAR',
    });
  });
});
