import { describe, expect, it } from 'vitest';
import { boardKeyAction, moveCursor } from './keys';

const el = (tagName: string, extra: Record<string, unknown> = {}) => ({ tagName, ...extra }) as unknown as EventTarget;

describe('boardKeyAction', () => {
  it.each([
    [{ key: 'ArrowDown' }, { kind: 'move', by: 1 }],
    [{ key: 'ArrowUp' }, { kind: 'move', by: -1 }],
    [{ key: 'Enter' }, { kind: 'open' }],
    [{ key: '1' }, { kind: 'tab', index: 0 }],
    [{ key: '9' }, { kind: 'tab', index: 8 }],
    [{ key: '0' }, null],
    [{ key: 'p' }, { kind: 'pin' }],
    [{ key: 'P' }, { kind: 'pin' }],
    [{ key: '/' }, { kind: 'search' }],
    [{ key: 'Escape' }, { kind: 'escape' }],
    [{ key: 'g' }, { kind: 'sound' }],
    [{ key: '?' }, { kind: 'help' }],
    [{ key: 'x' }, null],
    [{ key: 'p', ctrlKey: true }, null],
    [{ key: '1', altKey: true }, null],
    [{ key: 'g', metaKey: true }, null],
    [{ key: 'p', isComposing: true }, null],
    [{ key: 'p', target: el('INPUT') }, null],
    [{ key: 'ArrowDown', target: el('select') }, null],
    [{ key: '/', target: el('TEXTAREA') }, null],
    [{ key: 'g', target: el('DIV', { isContentEditable: true }) }, null],
    [{ key: 'Enter', target: el('BUTTON') }, null],
    [{ key: 'p', target: el('BUTTON') }, { kind: 'pin' }],
    [{ key: 'Enter', target: el('DIV') }, { kind: 'open' }],
  ])('%o → %o', (ev, want) => {
    expect(boardKeyAction(ev)).toEqual(want);
  });
});

describe('moveCursor', () => {
  const ids = ['a', 'b', 'c'];
  it.each([
    [null, 1, 'a'],
    [null, -1, 'c'],
    ['a', 1, 'b'],
    ['c', 1, 'c'],
    ['a', -1, 'a'],
    ['gone', 1, 'a'],
  ] as const)('from %s by %i → %s', (from, by, to) => {
    expect(moveCursor(ids, from, by)).toBe(to);
  });

  it('has nowhere to go in an empty table', () => {
    expect(moveCursor([], 'a', 1)).toBeNull();
  });
});
