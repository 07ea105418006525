// The desktop notification of a goal: shown only while the main window is not
// in front of the user (unfocused, minimised or closed), when the alert settings
// cover the match and the user has not turned notifications off.
import { notify, windows, type DesktopNotification, type WindowState } from '../host';
import { loadAlertSettings, type AlertSettings } from './alertSettings';
import type { GoalEvent } from './goalEvents';

export interface TeamNames {
  home: string;
  away: string;
}

export function goalNotification(goal: GoalEvent, names: TeamNames): DesktopNotification {
  const team = (goal.side === 'home' ? names.home : names.away) || (goal.side === 'home' ? '主队' : '客队');
  const minute = goal.elapsed == null ? '' : ` · ${goal.elapsed}'`;
  return {
    // One notification per score: a second goal in the match is a new one.
    tag: `goal:${goal.matchId}:${goal.home}:${goal.away}`,
    title: `⚽ ${team} 进球 ${goal.home}:${goal.away}`,
    body: `${names.home || '主队'} vs ${names.away || '客队'}${minute}`,
    matchId: goal.matchId,
  };
}

export interface GoalNoticeDeps {
  mainState: () => Promise<WindowState>;
  show: (n: DesktopNotification) => Promise<unknown>;
  settings: () => AlertSettings;
}

const hostDeps: GoalNoticeDeps = {
  mainState: () => windows.state('main'),
  show: (n) => notify(n),
  settings: () => loadAlertSettings(),
};

/** Resolves true when a notification was handed to the desktop. */
export async function notifyGoal(
  goal: GoalEvent,
  names: TeamNames,
  pinnedIds: Iterable<string>,
  deps: GoalNoticeDeps = hostDeps,
): Promise<boolean> {
  const settings = deps.settings();
  if (!settings.notify) return false;
  if (settings.scope !== 'all' && !new Set(pinnedIds).has(goal.matchId)) return false;
  try {
    const main = await deps.mainState();
    if (main.exists && main.focused && !main.minimized) return false;
    await deps.show(goalNotification(goal, names));
    return true;
  } catch {
    // No notification service (or no host): the toast and the sound still ran.
    return false;
  }
}
