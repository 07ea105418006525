import { describe, expect, it } from 'vitest';
import { loadAlertSettings, normalizeAlertSettings, saveAlertSettings } from './alertSettings';

describe('goal alert settings', () => {
  it.each([
    [
      { sound: 'yes', scope: 'everything', notify: 'no' },
      { sound: true, voice: false, scope: 'pinned', notify: true },
    ],
    [
      { sound: false, voice: true, scope: 'all', notify: false },
      { sound: false, voice: true, scope: 'all', notify: false },
    ],
    [null, { sound: true, voice: false, scope: 'pinned', notify: true }],
    [[true], { sound: true, voice: false, scope: 'pinned', notify: true }],
    ['text', { sound: true, voice: false, scope: 'pinned', notify: true }],
  ])('normalises %j', (input, out) => {
    expect(normalizeAlertSettings(input)).toEqual(out);
  });

  it('reads defaults from broken storage and round-trips a saved record', () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    store.set('aa-goal-alert', '{broken');
    expect(loadAlertSettings(storage)).toEqual({ sound: true, voice: false, scope: 'pinned', notify: true });
    saveAlertSettings({ sound: false, voice: true, scope: 'all', notify: false, extra: 1 }, storage);
    expect(JSON.parse(store.get('aa-goal-alert')!)).toEqual({ sound: false, voice: true, scope: 'all', notify: false });
    expect(loadAlertSettings(storage)).toEqual({ sound: false, voice: true, scope: 'all', notify: false });
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(loadAlertSettings(throwing)).toEqual({ sound: true, voice: false, scope: 'pinned', notify: true });
  });
});
