// Kick-off reminders: a desktop notification a few minutes before a pinned
// match starts. Only the main window's board reminds; which matches were
// reminded is kept in local storage so a reload does not remind again.
import type { MatchRecord } from '../core/types';
import { serverTimeMs, teamNames } from './board';
import { leagueDisplay } from './filters';
import { readJson, safeStorage, writeJson } from '../core/storage';

export const REMINDER_KEY = 'aa-kickoff-reminder';
export const REMINDED_KEY = 'aa-kickoff-reminded';
/** Minutes before kick-off; 0 is off. */
export const REMINDER_CHOICES = [0, 5, 10, 15] as const;
export const DEFAULT_REMINDER_MIN = 5;
/** Reminded matches are forgotten this long after their kick-off. */
const REMINDED_KEEP_MS = 2 * 24 * 3600_000;

export function normalizeReminder(value: unknown): number {
  return typeof value === 'number' && (REMINDER_CHOICES as readonly number[]).includes(value)
    ? value
    : DEFAULT_REMINDER_MIN;
}

export function loadReminderMinutes(storage: Pick<Storage, 'getItem'> | null = safeStorage()): number {
  return normalizeReminder(readJson(storage, REMINDER_KEY));
}

export function saveReminderMinutes(minutes: unknown, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  writeJson(storage, REMINDER_KEY, normalizeReminder(minutes));
}

/** Match id → its kick-off (ms) at the time it was reminded. */
export type RemindedRecord = Record<string, number>;

/**
 * The pinned matches due for a reminder at `now`: not started, kick-off known
 * and at most `minutes` ahead, and not reminded before.
 */
export function dueReminders(
  list: readonly MatchRecord[],
  pinnedIds: readonly string[],
  now: number,
  minutes: number,
  reminded: Readonly<RemindedRecord>,
): MatchRecord[] {
  if (minutes <= 0) return [];
  const pins = new Set(pinnedIds);
  return list.filter((m) => {
    if (!pins.has(m.id) || m.status !== 'NS' || m.id in reminded) return false;
    const kickoff = serverTimeMs(m.kickoffTime);
    return Number.isFinite(kickoff) && now < kickoff && kickoff - now <= minutes * 60_000;
  });
}

export interface KickoffNotice {
  tag: string;
  title: string;
  body: string;
  matchId: string;
}

export function reminderNotice(m: MatchRecord, now: number): KickoffNotice {
  const { home, away } = teamNames(m);
  const kickoff = serverTimeMs(m.kickoffTime);
  const minutes = Math.max(1, Math.round((kickoff - now) / 60_000));
  const at = new Date(kickoff).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
  const league = leagueDisplay(m);
  return {
    tag: `kickoff:${m.id}`,
    title: `⏰ ${minutes} 分钟后开赛`,
    body: `${home} vs ${away}${league ? ` · ${league}` : ''} · ${at}`,
    matchId: m.id,
  };
}

export interface ReminderDeps {
  storage: () => Pick<Storage, 'getItem' | 'setItem'> | null;
  now: () => number;
  notify: (n: KickoffNotice) => Promise<unknown>;
  /** Where a refused notification is reported. */
  warn?: (message: string) => void;
}

export class KickoffReminders {
  constructor(private readonly deps: ReminderDeps) {}

  /** Reminds every pinned match now due; each once, whatever becomes of the notification. */
  check(list: readonly MatchRecord[], pinnedIds: readonly string[]): void {
    const storage = this.deps.storage();
    const now = this.deps.now();
    const reminded = this.read(storage, now);
    const due = dueReminders(list, pinnedIds, now, loadReminderMinutes(storage), reminded);
    if (due.length === 0) return;
    for (const m of due) reminded[m.id] = serverTimeMs(m.kickoffTime);
    // Written first: a notification that fails is not retried every check.
    // Storage full: this board may remind once more after a reload.
    writeJson(storage, REMINDED_KEY, reminded);
    for (const m of due) {
      void Promise.resolve()
        .then(() => this.deps.notify(reminderNotice(m, now)))
        .catch((e: unknown) => this.deps.warn?.(`kick-off reminder: ${e instanceof Error ? e.message : String(e)}`));
    }
  }

  private read(storage: Pick<Storage, 'getItem'> | null, now: number): RemindedRecord {
    const out: RemindedRecord = {};
    // Unreadable: start afresh.
    const v = readJson(storage, REMINDED_KEY);
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      for (const [id, at] of Object.entries(v as Record<string, unknown>)) {
        if (typeof at === 'number' && now - at < REMINDED_KEEP_MS) out[id] = at;
      }
    }
    return out;
  }
}
