// The price-move alert's settings, kept in local storage.
import { readJson, safeStorage, writeJson } from '../core/storage';

export interface MoveSettings {
  enabled: boolean;
  /** Bookmakers that must move together. */
  books: number;
  /** Least move of each, percent of the price. */
  pct: number;
  /** Window, minutes. */
  minutes: number;
  scope: 'pinned' | 'all';
  sound: boolean;
}

export const MOVE_SETTINGS_KEY = 'aa-move-alert';
export const DEFAULT_MOVE_SETTINGS: Readonly<MoveSettings> = {
  enabled: true,
  books: 3,
  pct: 5,
  minutes: 10,
  scope: 'all',
  sound: false,
};

function clampInt(v: unknown, lo: number, hi: number, dflt: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : dflt;
}

export function normalizeMoveSettings(v: unknown): MoveSettings {
  const d = DEFAULT_MOVE_SETTINGS;
  if (typeof v !== 'object' || v === null) return { ...d };
  const o = v as Record<string, unknown>;
  return {
    enabled: typeof o.enabled === 'boolean' ? o.enabled : d.enabled,
    books: clampInt(o.books, 2, 10, d.books),
    pct: clampInt(o.pct, 1, 50, d.pct),
    minutes: clampInt(o.minutes, 1, 60, d.minutes),
    scope: o.scope === 'pinned' || o.scope === 'all' ? o.scope : d.scope,
    sound: typeof o.sound === 'boolean' ? o.sound : d.sound,
  };
}

export function loadMoveSettings(storage: Storage | null = safeStorage()): MoveSettings {
  return normalizeMoveSettings(readJson(storage, MOVE_SETTINGS_KEY));
}

export function saveMoveSettings(s: MoveSettings, storage: Storage | null = safeStorage()): void {
  // Storage full or denied: the setting lasts until the page closes.
  writeJson(storage, MOVE_SETTINGS_KEY, normalizeMoveSettings(s));
}
