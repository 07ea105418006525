import { describe, expect, it, vi } from 'vitest';
import type { MainOddsSummary, MatchRecord } from '../core/types';
import {
  buildTickPayload,
  computeDesiredLiveIds,
  fetchPages,
  idleStep,
  joinLists,
  liveStatusLabel,
  orderMatches,
  pollSelection,
  restoreBoardCache,
  saveBoardCache,
} from './board';
import { automationIdleMs } from './automation';

const rec = (
  id: string,
  status: string,
  kickoffTime = '2026-12-14T12:00:00',
  extra: Partial<MatchRecord> = {},
): MatchRecord => ({
  id,
  status,
  kickoffTime,
  leagueName: 'L',
  homeTeamName: `H${id}`,
  awayTeamName: `A${id}`,
  ...extra,
});

describe('orderMatches', () => {
  it('puts in-play first, then not started, then the rest, by kick-off, stable', () => {
    const list = [
      rec('f', 'FINISHED', '2026-12-14T08:00:00'),
      rec('n2', 'NS', '2026-12-14T15:00:00'),
      rec('p', 'PAUSED', '2026-12-14T11:00:00'),
      rec('n1', 'NS', '2026-12-14T14:00:00'),
      rec('l1', 'IN_PLAY', '2026-12-14T11:30:00'),
      rec('l2', 'IN_PLAY', '2026-12-14T11:30:00'),
      rec('u', 'UNKNOWN', '2026-12-14T07:00:00'),
      // 12:00 at +08:00 is 04:00 UTC, earlier than the zone-less 11:00 UTC of "p"
      rec('z', 'IN_PLAY', '2026-12-14T12:00:00+08:00'),
    ];
    expect(orderMatches(list).map((m) => m.id)).toEqual(['z', 'p', 'l1', 'l2', 'n1', 'n2', 'u', 'f']);
  });

  it('joins in-play before not started and drops later duplicates', () => {
    const a = rec('1', 'IN_PLAY');
    const dup = rec('1', 'NS');
    const out = joinLists([a], [rec('2', 'NS'), dup]);
    expect(out.map((m) => [m.id, m.status])).toEqual([
      ['1', 'IN_PLAY'],
      ['2', 'NS'],
    ]);
  });
});

describe('fetchPages', () => {
  function pagedApi(total: number | undefined, count: number, failOn?: number) {
    const paths: string[] = [];
    const api = vi.fn(async (_m: string, path: string, _o?: unknown) => {
      paths.push(path);
      const page = Number(/pageNum=(\d+)/.exec(path)![1]);
      if (page === failOn) throw new Error('page failed');
      const start = (page - 1) * 100;
      const records = Array.from({ length: Math.max(0, Math.min(100, count - start)) }, (_, i) =>
        rec(String(start + i), 'IN_PLAY'),
      );
      return total === undefined ? { records } : { records, total };
    });
    return { api, paths };
  }

  it.each([
    { name: 'stops when total is reached', total: 250, count: 250, pages: 3, got: 250 },
    { name: 'without total, stops after the first page', total: undefined, count: 250, pages: 1, got: 100 },
    { name: 'stops on an empty page', total: 1000, count: 150, pages: 3, got: 150 },
    { name: 'stops at 600 records', total: 5000, count: 5000, pages: 6, got: 600 },
  ])('$name', async ({ total, count, pages, got }) => {
    const { api, paths } = pagedApi(total, count);
    const out = await fetchPages(api, '/matches?status=IN_PLAY', 'tok');
    expect(paths).toHaveLength(pages);
    expect(out).toHaveLength(got);
    expect(paths[0]).toBe('/matches?status=IN_PLAY&pageSize=100&pageNum=1');
    expect(api.mock.calls[0][2]).toEqual({ token: 'tok' });
  });

  it('uses "?" when the path has no query, skips repeated ids, and fails as a whole', async () => {
    const api = vi.fn(async (_m: string, _p: string, _o?: unknown) => ({
      records: [rec('1', 'NS'), rec('1', 'NS'), rec('2', 'NS')],
      total: 2,
    }));
    const out = await fetchPages(api, '/matches', null);
    expect(api.mock.calls[0][1]).toBe('/matches?pageSize=100&pageNum=1');
    expect(out.map((m) => m.id)).toEqual(['1', '2']);
    const { api: failing } = pagedApi(300, 300, 2);
    await expect(fetchPages(failing, '/x?a=1', null)).rejects.toThrow('page failed');
  });
});

describe('polling rotation', () => {
  it('covers 45 matches as 0–19, 20–39, 40–44 + 0–14', () => {
    const live = Array.from({ length: 45 }, (_, i) => i);
    let cursor = 0;
    const rounds: number[][] = [];
    for (let r = 0; r < 3; r++) {
      const s = pollSelection(live, cursor);
      rounds.push(s.taken);
      cursor = s.cursor;
    }
    expect(rounds[0]).toEqual(live.slice(0, 20));
    expect(rounds[1]).toEqual(live.slice(20, 40));
    expect(rounds[2]).toEqual([40, 41, 42, 43, 44, ...live.slice(0, 15)]);
    expect(cursor).toBe(15);
  });

  it.each([
    [0, 7, [], 0],
    [5, 3, [0, 1, 2, 3, 4], 3],
  ])('with %d matches and cursor %d takes all', (n, cursor, taken, next) => {
    const s = pollSelection(
      Array.from({ length: n }, (_, i) => i),
      cursor,
    );
    expect(s).toEqual({ taken, cursor: next });
  });
});

describe('desiredLiveIds', () => {
  const a = rec('a', 'IN_PLAY');
  const b = rec('b', 'NS');
  const c = rec('c', 'PAUSED');
  const d = rec('d', 'IN_PLAY');
  const byId = new Map([a, b, c, d].map((m) => [m.id, m]));
  it.each([
    { name: 'idle wants nothing', idle: true, sel: a, pins: ['c'], visible: [a, d], out: [] },
    {
      name: 'selected, pins, then visible, without repeats',
      idle: false,
      sel: d,
      pins: ['c', 'b', 'x'],
      visible: [a, b, d, c],
      out: ['d', 'c', 'a'],
    },
    { name: 'a not-started selection is not subscribed', idle: false, sel: b, pins: [], visible: [b], out: [] },
    {
      name: 'pinned in-play match hidden by filters is kept',
      idle: false,
      sel: null,
      pins: ['c'],
      visible: [a],
      out: ['c', 'a'],
    },
  ])('$name', ({ idle, sel, pins, visible, out }) => {
    expect(computeDesiredLiveIds(idle, sel, pins, byId, visible)).toEqual(out);
  });
});

describe('tick payload', () => {
  it('holds pinned and in-play matches in reduced form, pinned first, with their summaries', () => {
    const odds = new Map<string, MainOddsSummary>([
      ['l', { ah: null, ou: null, at: 5 }],
      ['n', { ah: null, ou: null }],
    ]);
    const list = [
      rec('l', 'IN_PLAY', '2026-12-14T10:00:00', {
        elapsed: 33,
        score: '{"fulltime":{"home":1,"away":0}}',
        homeTeamNameI18n: '主',
      }),
      rec('n', 'NS', '2026-12-14T18:00:00', { statusShort: 'NS', leagueNameI18n: 'x' }),
      rec('q', 'NS'),
      rec('f', 'FINISHED', '2026-12-14T06:00:00'),
    ];
    const p = buildTickPayload(list, ['f', 'n'], odds, 1234);
    expect(p.ts).toBe(1234);
    expect(p.matches.map((m) => m.id)).toEqual(['f', 'n', 'l']);
    expect(p.matches[2]).toEqual({
      id: 'l',
      homeTeamName: 'Hl',
      awayTeamName: 'Al',
      homeTeamNameI18n: '主',
      awayTeamNameI18n: null,
      status: 'IN_PLAY',
      statusShort: undefined,
      elapsed: 33,
      score: '{"fulltime":{"home":1,"away":0}}',
      kickoffTime: '2026-12-14T10:00:00',
    });
    expect(Object.keys(p.odds).sort()).toEqual(['l', 'n']);
  });
});

describe('idle rule and status label', () => {
  it.each([
    { name: 'pin clears idle', idle: true, pins: 1, since: 999_000, out: false },
    { name: 'pin prevents idle', idle: false, pins: 2, since: 999_000, out: false },
    { name: 'more than 5 min', idle: false, pins: 0, since: 300_001, out: true },
    { name: 'exactly 5 min', idle: false, pins: 0, since: 300_000, out: false },
    { name: 'stays idle', idle: true, pins: 0, since: 1, out: true },
  ])('$name', ({ idle, pins, since, out }) => {
    expect(idleStep(idle, pins, 1_000_000, 1_000_000 - since)).toBe(out);
  });

  it.each([
    [true, false, '实时已连接', true],
    [true, true, '实时已连接', true],
    [false, true, '实时已连接（轮询兜底）', true],
    [false, false, '实时连接中…', false],
  ])('connected %s polling %s', (c, p, text, on) => {
    expect(liveStatusLabel(c, p)).toEqual({ text, on });
  });
});

describe('board cache', () => {
  function mem() {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
  }
  it('writes the first 120 records and restores them with no clock while younger than 10 min', () => {
    const s = mem();
    const list = Array.from({ length: 130 }, (_, i) =>
      rec(String(i), 'IN_PLAY', '2026-12-14T10:00:00', { elapsed: 50 }),
    );
    saveBoardCache(s, list, 1_000_000);
    const restored = restoreBoardCache(s, 1_000_000 + 599_999)!;
    expect(restored).toHaveLength(120);
    expect(restored.every((m) => m.elapsed === null)).toBe(true);
    expect(restoreBoardCache(s, 1_000_000 + 600_000)).toBeNull();
  });

  it.each(['{bad', '{"ts":1,"matches":[]}', '{"ts":"1","matches":[{"id":"1"}]}', '[]'])('ignores %s', (raw) => {
    expect(restoreBoardCache({ getItem: () => raw }, 2)).toBeNull();
  });
});

describe('test-build idle override', () => {
  it.each([
    { name: 'automation build with a value', info: { automation: true }, stored: '2000', out: 2000 },
    { name: 'release build ignores the value', info: { automation: false }, stored: '2000', out: null },
    { name: 'host without the field', info: { name: 'ZENTROVIA' }, stored: '2000', out: null },
    { name: 'nothing stored', info: { automation: true }, stored: null, out: null },
    { name: 'not a positive number', info: { automation: true }, stored: '-5', out: null },
  ])('$name', ({ info, stored, out }) => {
    expect(automationIdleMs(info, { getItem: () => stored })).toBe(out);
  });
});
