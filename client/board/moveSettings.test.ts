import { describe, expect, it } from 'vitest';
import { DEFAULT_MOVE_SETTINGS, loadMoveSettings, normalizeMoveSettings, type MoveSettings } from './moveSettings';

describe('move settings', () => {
  it.each<[unknown, Partial<MoveSettings>]>([
    [null, DEFAULT_MOVE_SETTINGS],
    [
      { books: 4, pct: 8, minutes: 5, scope: 'pinned', sound: true, enabled: false },
      { books: 4, pct: 8, minutes: 5, scope: 'pinned', sound: true, enabled: false },
    ],
    [
      { books: 0, pct: 1000, minutes: 'x', scope: 'everything' },
      { books: 2, pct: 50, minutes: 10, scope: 'all' },
    ],
  ])('normalises %j', (input, want) => {
    expect(normalizeMoveSettings(input)).toMatchObject(want);
  });

  it('unreadable storage gives the defaults', () => {
    const storage = { getItem: () => '{bad' } as unknown as Storage;
    expect(loadMoveSettings(storage)).toEqual(DEFAULT_MOVE_SETTINGS);
  });
});
