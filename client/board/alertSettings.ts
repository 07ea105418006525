// The goal alert's settings (sound, voice, scope, desktop notice), kept in
// local storage and read by both windows.
import { readJson, safeStorage, writeJson } from '../core/storage';

export interface AlertSettings {
  sound: boolean;
  voice: boolean;
  scope: 'pinned' | 'all';
  /** Desktop notification while the main window is not in front. */
  notify: boolean;
}

export const ALERT_SETTINGS_KEY = 'aa-goal-alert';

export const DEFAULT_ALERT_SETTINGS: Readonly<AlertSettings> = Object.freeze({
  sound: true,
  voice: false,
  scope: 'pinned',
  notify: true,
});

export function normalizeAlertSettings(value: unknown): AlertSettings {
  const d = { ...DEFAULT_ALERT_SETTINGS };
  if (!value || typeof value !== 'object' || Array.isArray(value)) return d;
  const v = value as Record<string, unknown>;
  return {
    sound: typeof v.sound === 'boolean' ? v.sound : d.sound,
    voice: typeof v.voice === 'boolean' ? v.voice : d.voice,
    scope: v.scope === 'all' || v.scope === 'pinned' ? v.scope : d.scope,
    notify: typeof v.notify === 'boolean' ? v.notify : d.notify,
  };
}

export function loadAlertSettings(storage: Pick<Storage, 'getItem'> | null = safeStorage()): AlertSettings {
  return normalizeAlertSettings(readJson(storage, ALERT_SETTINGS_KEY));
}

export function saveAlertSettings(settings: unknown, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  writeJson(storage, ALERT_SETTINGS_KEY, normalizeAlertSettings(settings));
}
