import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as core from '../core/matches';
import type { MatchRecord } from '../core/types';
import { BoardController } from './controller';
import { LiveMemory } from './listStore';
import {
  KickoffReminders,
  REMINDED_KEY,
  REMINDER_KEY,
  dueReminders,
  type KickoffNotice,
  loadReminderMinutes,
  reminderNotice,
  saveReminderMinutes,
} from './reminders';

const NOW = Date.parse('2026-12-14T12:00:00Z');

/** A match kicking off `minutes` after NOW (service time, UTC without a zone). */
function m(id: string, minutes: number, status = 'NS'): MatchRecord {
  const kickoff = new Date(NOW + minutes * 60_000).toISOString().slice(0, 19);
  return {
    id,
    status,
    kickoffTime: kickoff,
    homeTeamName: 'Lakeside',
    homeTeamNameI18n: '湖岸联',
    awayTeamName: 'Hill',
    awayTeamNameI18n: null,
    leagueName: 'EPL',
    leagueNameI18n: '英超',
  } as MatchRecord;
}

function memStorage(init: Record<string, string> = {}) {
  const map = new Map(Object.entries(init));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
  };
}

describe('dueReminders', () => {
  it.each([
    // [kick-off in minutes, pinned, status, setting in minutes, already reminded, due]
    [4, true, 'NS', 5, false, true],
    [5, true, 'NS', 5, false, true],
    [5.1, true, 'NS', 5, false, false],
    [14, true, 'NS', 15, false, true],
    [14, true, 'NS', 10, false, false],
    [4, false, 'NS', 5, false, false],
    [4, true, 'IN_PLAY', 5, false, false],
    [0, true, 'NS', 5, false, false], // kick-off time reached: too late
    [-1, true, 'NS', 5, false, false], // late kick-off, still NS
    [4, true, 'NS', 0, false, false], // reminders off
    [4, true, 'NS', 5, true, false],
  ])(
    'kick-off in %s min, pinned %s, %s, setting %s min, reminded %s → due %s',
    (mins, pinned, status, setting, reminded, due) => {
      const match = m('a', mins, status);
      const out = dueReminders([match], pinned ? ['a'] : [], NOW, setting, reminded ? { a: 1 } : {});
      expect(out.map((x) => x.id)).toEqual(due ? ['a'] : []);
    },
  );

  it('skips a match whose kick-off cannot be read', () => {
    expect(dueReminders([{ ...m('a', 3), kickoffTime: 'soon' }], ['a'], NOW, 5, {})).toEqual([]);
  });
});

describe('reminder setting', () => {
  it.each([
    [undefined, 5],
    ['0', 0],
    ['10', 10],
    ['15', 15],
    ['7', 5],
    ['"10"', 5],
    ['{', 5],
  ])('stored %s reads as %i minutes', (raw, minutes) => {
    expect(loadReminderMinutes(memStorage(raw === undefined ? {} : { [REMINDER_KEY]: raw }))).toBe(minutes);
  });

  it('saves a choice, and a value off the list as the default', () => {
    const s = memStorage();
    saveReminderMinutes(0, s);
    expect(loadReminderMinutes(s)).toBe(0);
    saveReminderMinutes(20, s);
    expect(loadReminderMinutes(s)).toBe(5);
  });
});

describe('KickoffReminders', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  function setup(storage = memStorage()) {
    const notify = vi.fn(async (_n: KickoffNotice) => null);
    const warn = vi.fn();
    const r = new KickoffReminders({ storage: () => storage, now: () => Date.now(), notify, warn });
    return { r, notify, warn, storage };
  }

  it('reminds each pinned match once, and not again after a reload', async () => {
    const t = setup();
    const list = [m('a', 4), m('b', 4), m('c', 12)];
    t.r.check(list, ['a', 'c']);
    t.r.check(list, ['a', 'c']);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.notify).toHaveBeenCalledTimes(1);
    expect(t.notify).toHaveBeenCalledWith({
      tag: 'kickoff:a',
      title: '⏰ 4 分钟后开赛',
      body: expect.stringMatching(/^湖岸联 vs Hill · 英超 · \d\d:\d\d$/),
      matchId: 'a',
    });
    // A new board (a reload) reads what was reminded.
    const again = setup(t.storage);
    again.r.check(list, ['a', 'c']);
    // Seven minutes on, c is due; a is not reminded twice.
    vi.setSystemTime(NOW + 7 * 60_000);
    again.r.check(list, ['a', 'c']);
    await vi.advanceTimersByTimeAsync(0);
    expect(again.notify.mock.calls.map(([n]) => n.matchId)).toEqual(['c']);
  });

  it('a refused notification is reported and not retried', async () => {
    const t = setup();
    t.notify.mockRejectedValue(new Error('notification:show: not permitted'));
    t.r.check([m('a', 3)], ['a']);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.warn).toHaveBeenCalledWith('kick-off reminder: notification:show: not permitted');
    t.r.check([m('a', 2)], ['a']);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.notify).toHaveBeenCalledTimes(1);
  });

  it('forgets reminded matches two days after their kick-off', () => {
    const old = NOW - 3 * 24 * 3600_000;
    const t = setup(memStorage({ [REMINDED_KEY]: JSON.stringify({ gone: old, kept: NOW - 3600_000 }) }));
    t.r.check([m('a', 3)], ['a']);
    expect(Object.keys(JSON.parse(t.storage.map.get(REMINDED_KEY)!))).toEqual(['kept', 'a']);
  });

  it('states the minutes left, at least one', () => {
    expect(reminderNotice(m('a', 0.2), NOW).title).toBe('⏰ 1 分钟后开赛');
    expect(reminderNotice({ ...m('a', 10), leagueNameI18n: null, leagueName: '' }, NOW).body).toMatch(
      /^湖岸联 vs Hill · \d\d:\d\d$/,
    );
  });
});

describe('the board reminds', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it('a pinned match as it comes within the reminder time, once; unpinned and started ones never', async () => {
    const upcoming = [m('soon', 8), m('other', 3), { ...m('live', 2), status: 'IN_PLAY' }];
    const storage = memStorage({ 'aa-pinned-matches': JSON.stringify(['soon', 'live']) });
    const notify = vi.fn(async (_n: KickoffNotice) => null);
    const board = new BoardController({
      api: async (_m, path) => {
        if (path.startsWith('/matches?status=NS')) return { records: upcoming.filter((x) => x.status === 'NS') };
        if (path.startsWith('/matches?status=IN_PLAY')) return { records: upcoming.filter((x) => x.status !== 'NS') };
        if (path.startsWith('/matches?')) return { records: [] };
        return {};
      },
      getAccessToken: async () => 'tok',
      createLive: () => ({ sync: async () => undefined, connectedCount: () => 0, dispose: () => undefined }),
      emit: () => undefined,
      core,
      storage: storage as unknown as Storage,
      win: null,
      doc: null,
      liveMemory: new LiveMemory(),
      notify,
    });
    board.start();
    await vi.advanceTimersByTimeAsync(10);
    expect(notify).not.toHaveBeenCalled();
    // 8 min ahead; the 15 s checks find it due once it is 5 min ahead.
    await vi.advanceTimersByTimeAsync(3 * 60_000 + 15_000);
    expect(notify.mock.calls.map(([n]) => n.matchId)).toEqual(['soon']);
    await vi.advanceTimersByTimeAsync(4 * 60_000);
    expect(notify).toHaveBeenCalledTimes(1);
    board.dispose();
  });
});
