import { describe, expect, it } from 'vitest';
import { readJson, writeJson } from './storage';

const refusing = {
  getItem: (): string | null => {
    throw new Error('denied');
  },
  setItem: (): void => {
    throw new Error('quota');
  },
};

describe('guarded storage', () => {
  it.each([
    ['{"a":1}', { a: 1 }],
    ['[1,"2"]', [1, '2']],
    ['0', 0],
    ['not json', undefined],
    [null, undefined],
  ])('reads %s as %j', (raw, value) => {
    expect(readJson({ getItem: () => raw }, 'k')).toEqual(value);
  });

  it('a missing or refusing storage reads nothing and keeps nothing, without throwing', () => {
    expect(readJson(null, 'k')).toBeUndefined();
    expect(readJson(refusing, 'k')).toBeUndefined();
    expect(writeJson(null, 'k', 1)).toBe(false);
    expect(writeJson(refusing, 'k', 1)).toBe(false);
  });

  it('writes JSON under the key', () => {
    const kept = new Map<string, string>();
    expect(writeJson({ setItem: (k, v) => void kept.set(k, v) }, 'k', { ids: ['1'] })).toBe(true);
    expect(kept.get('k')).toBe('{"ids":["1"]}');
  });
});
