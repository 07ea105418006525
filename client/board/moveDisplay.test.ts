import { describe, expect, it } from 'vitest';
import type { MoveAlert } from './moveDetector';
import { moveBadgeText } from './moveDisplay';

describe('move badge text', () => {
  it.each<[string, Pick<MoveAlert, 'dir' | 'pct' | 'books' | 'from' | 'to'>, string]>([
    [
      'a total going up backs the over (down) but reads up',
      { dir: 'down', pct: 0, books: ['a', 'b', 'c'], from: '2.5', to: '3.5' },
      '▲ 盘口 · 3 家',
    ],
    ['a total going down', { dir: 'up', pct: 0, books: ['a', 'b', 'c'], from: '2.5', to: '2.25' }, '▼ 盘口 · 3 家'],
    [
      'a handicap going from +0.25 to 0',
      { dir: 'up', pct: 0, books: ['a', 'b'], from: '0.25', to: '0' },
      '▼ 盘口 · 2 家',
    ],
    [
      'a price keeps the arrow of its direction',
      { dir: 'down', pct: 7.2, books: ['a', 'b', 'c'], from: '1.95', to: '1.81' },
      '▼ 7 % · 3 家',
    ],
  ])('%s', (_name, a, text) => expect(moveBadgeText(a)).toBe(text));
});
