import { describe, expect, it, vi } from 'vitest';
import { goalSentence, isInView, isTickStale, pushToast, raiseGoalAlert, type GoalToast } from './goalAlert';
import type { GoalEvent } from './goalEvents';

describe("goal sentence and the main window's tick", () => {
  it.each([
    ['home', 2, 1, '红队', '进球！主队 红队，比分 2 比 1'],
    ['away', 0, 1, '', '进球！客队得分，比分 0 比 1'],
    ['away', 3, 2, '蓝队', '进球！客队 蓝队，比分 3 比 2'],
  ] as const)('%s %d:%d %s', (side, h, a, team, text) => {
    expect(goalSentence(side, h, a, team)).toBe(text);
  });

  it('isTickStale is true without a tick and after 25 s', () => {
    expect(isTickStale(null, 1000)).toBe(true);
    expect(isTickStale(0, 1000)).toBe(true);
    expect(isTickStale(100_000, 125_000)).toBe(false);
    expect(isTickStale(100_000, 125_001)).toBe(true);
  });
});

describe('raiseGoalAlert', () => {
  const goal: GoalEvent = { type: 'goal', matchId: '7', side: 'home', home: 2, away: 1, elapsed: 60 };
  const cases = [
    {
      name: 'main, scope all, sound only',
      role: 'main',
      alive: true,
      pins: [],
      s: { sound: true, voice: false, scope: 'all' },
      out: { played: true, spoke: false },
    },
    {
      name: 'main, scope pinned, not pinned',
      role: 'main',
      alive: true,
      pins: ['8'],
      s: { sound: true, voice: true, scope: 'pinned' },
      out: { played: false, spoke: false },
    },
    {
      name: 'main, scope pinned, pinned, both',
      role: 'main',
      alive: true,
      pins: ['7'],
      s: { sound: true, voice: true, scope: 'pinned' },
      out: { played: true, spoke: true },
    },
    {
      name: 'widget while main alive stays quiet',
      role: 'widget',
      alive: true,
      pins: ['7'],
      s: { sound: true, voice: true, scope: 'all' },
      out: { played: false, spoke: false },
    },
    {
      name: 'widget after main went quiet',
      role: 'widget',
      alive: false,
      pins: [],
      s: { sound: false, voice: true, scope: 'all' },
      out: { played: false, spoke: true },
    },
  ] as const;
  it.each(cases)('$name', ({ role, alive, pins, s, out }) => {
    const whistle = vi.fn(() => true);
    const speak = vi.fn(() => true);
    const r = raiseGoalAlert(
      goal,
      { role, mainAlive: alive, pinnedIds: pins, teamName: '红队', settings: { ...s, notify: true } },
      { playWhistle: whistle, speakGoal: speak },
    );
    expect(r).toEqual(out);
    expect(whistle).toHaveBeenCalledTimes(out.played ? 1 : 0);
    if (out.spoke) expect(speak).toHaveBeenCalledWith('进球！主队 红队，比分 2 比 1');
  });

  it('a failing voice does not stop the whistle', () => {
    const r = raiseGoalAlert(
      goal,
      {
        role: 'main',
        mainAlive: true,
        pinnedIds: [],
        settings: { sound: true, voice: true, scope: 'all', notify: true },
      },
      {
        playWhistle: () => true,
        speakGoal: () => {
          throw new Error('no voice');
        },
      },
    );
    expect(r).toEqual({ played: true, spoke: false });
  });
});

describe('toasts and the in-view rule', () => {
  it('keeps the last five toasts', () => {
    let list: GoalToast[] = [];
    for (let k = 1; k <= 6; k++)
      list = pushToast(list, {
        key: k,
        matchId: 'm',
        side: 'home',
        home: k,
        away: 0,
        homeName: '',
        awayName: '',
        elapsed: null,
      });
    expect(list.map((t) => t.key)).toEqual([2, 3, 4, 5, 6]);
  });

  it.each([
    { name: 'no filter, no pin: every goal', filter: false, pins: [], visible: [], id: 'x', out: true },
    { name: 'filter active, hidden and unpinned', filter: true, pins: [], visible: ['a'], id: 'x', out: false },
    { name: 'filter active, pinned but hidden', filter: true, pins: ['x'], visible: ['a'], id: 'x', out: true },
    { name: 'pin present, visible match', filter: false, pins: ['p'], visible: ['x'], id: 'x', out: true },
    {
      name: 'pin present, match neither pinned nor visible',
      filter: false,
      pins: ['p'],
      visible: ['a'],
      id: 'x',
      out: false,
    },
  ])('$name', ({ filter, pins, visible, id, out }) => {
    expect(isInView(id, filter, new Set(pins), new Set(visible))).toBe(out);
  });
});
