// The key help and the board's keys after it closes: the dialog takes the focus
// while open, and gives it back to the board, not to the button that opened it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { computed, defineComponent, h, reactive } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import type { MatchRecord } from '../core/types';
import type { BoardController } from './controller';
import KeyHelp from './KeyHelp.vue';
import { useBoardKeys } from './useBoardKeys';

const rows = [{ id: 'a' }, { id: 'b' }] as MatchRecord[];

function fakeBoard() {
  const state = reactive({ cursorId: null as string | null, selected: null, search: '', detailTab: 'odds' });
  return {
    state,
    shown: computed(() => rows),
    select: vi.fn((m: MatchRecord) => void (state.cursorId = m.id)),
    togglePin: vi.fn(),
  };
}

// The board's help button and dialog, wired as the board wires them.
function host(board: ReturnType<typeof fakeBoard>) {
  return defineComponent({
    setup() {
      const { helpOpen } = useBoardKeys(board as unknown as BoardController);
      return () => [
        h('button', { class: 'key-help-button', onClick: () => (helpOpen.value = true) }, '⌨ 快捷键 ?'),
        helpOpen.value ? h(KeyHelp, { onClose: () => (helpOpen.value = false) }) : null,
      ];
    },
  });
}

let w: VueWrapper | null = null;
afterEach(() => {
  w?.unmount();
  w = null;
});

async function press(key: string) {
  const target = document.activeElement ?? window;
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  await flushPromises();
}

describe('key help focus', () => {
  it.each([
    ['Esc', () => press('Escape')],
    ['?', () => press('?')],
    ['关闭', () => w!.find('.key-help .close').trigger('click')],
  ])('opened by its button and closed by %s: ↓ moves the cursor and Enter opens the match', async (_how, close) => {
    const board = fakeBoard();
    w = mount(host(board), { attachTo: document.body });
    const opener = w.find('.key-help-button');
    (opener.element as HTMLButtonElement).focus();
    await opener.trigger('click');
    expect(w.find('.key-help').exists()).toBe(true);
    expect(document.activeElement).toBe(w.find('.key-help .close').element);

    await close();
    await flushPromises();
    expect(w.find('.key-help').exists()).toBe(false);
    expect(document.activeElement).not.toBe(opener.element);

    await press('ArrowDown');
    await press('ArrowDown');
    expect(board.state.cursorId).toBe('b');
    await press('Enter');
    expect(board.select).toHaveBeenCalledWith(rows[1]);
    expect(w.find('.key-help').exists()).toBe(false);
  });
});
