import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_ALERT_SETTINGS } from './alertSettings';
import type { GoalEvent } from './goalEvents';
import { goalNotification, notifyGoal, type GoalNoticeDeps } from './goalNotice';

const goal: GoalEvent = { type: 'goal', matchId: '7', side: 'away', home: 1, away: 2, elapsed: 67 };
const names = { home: '曼城', away: '阿森纳' };

describe('goalNotification', () => {
  it.each([
    [goal, names, '⚽ 阿森纳 进球 1:2', "曼城 vs 阿森纳 · 67'"],
    [{ ...goal, side: 'home', home: 2, away: 1, elapsed: null }, names, '⚽ 曼城 进球 2:1', '曼城 vs 阿森纳'],
    [goal, { home: '', away: '' }, '⚽ 客队 进球 1:2', "主队 vs 客队 · 67'"],
  ] as const)('%#: %s', (g, n, title, body) => {
    const out = goalNotification(g, n);
    expect(out).toEqual({ tag: `goal:7:${g.home}:${g.away}`, title, body, matchId: '7' });
  });
});

describe('notifyGoal', () => {
  const front = { exists: true, focused: true, minimized: false };
  const cases = [
    { name: 'main window in front', state: front, pins: ['7'], s: {}, shown: false },
    { name: 'main window behind another', state: { ...front, focused: false }, pins: ['7'], s: {}, shown: true },
    { name: 'main window minimised', state: { ...front, minimized: true }, pins: ['7'], s: {}, shown: true },
    { name: 'main window closed', state: { ...front, exists: false }, pins: ['7'], s: {}, shown: true },
    { name: 'turned off', state: { ...front, focused: false }, pins: ['7'], s: { notify: false }, shown: false },
    { name: 'not pinned, scope pinned', state: { ...front, focused: false }, pins: ['8'], s: {}, shown: false },
    { name: 'not pinned, scope all', state: { ...front, focused: false }, pins: [], s: { scope: 'all' }, shown: true },
  ] as const;
  it.each(cases)('$name', async ({ state, pins, s, shown }) => {
    const show = vi.fn(() => Promise.resolve(null));
    const deps: GoalNoticeDeps = {
      mainState: () => Promise.resolve(state),
      show,
      settings: () => ({ ...DEFAULT_ALERT_SETTINGS, ...s }),
    };
    expect(await notifyGoal(goal, names, pins, deps)).toBe(shown);
    expect(show).toHaveBeenCalledTimes(shown ? 1 : 0);
    if (shown) expect(show).toHaveBeenCalledWith(goalNotification(goal, names));
  });

  it('a host without a notification service (or without the state query) fails quietly', async () => {
    const settings = () => ({ ...DEFAULT_ALERT_SETTINGS });
    const noService: GoalNoticeDeps = {
      mainState: () => Promise.resolve({ exists: true, focused: false, minimized: false }),
      show: () => Promise.reject(new Error('notification: no notification service')),
      settings,
    };
    const noState: GoalNoticeDeps = { ...noService, mainState: () => Promise.reject(new Error('not found')) };
    await expect(notifyGoal(goal, names, ['7'], noService)).resolves.toBe(false);
    await expect(notifyGoal(goal, names, ['7'], noState)).resolves.toBe(false);
  });
});
