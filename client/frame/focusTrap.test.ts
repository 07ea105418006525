// The focus trap of modal dialogs: the focus moves in on open, Tab and Shift+Tab
// wrap inside, and it goes back to the opener on close unless told not to.
import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, ref, withDirectives } from 'vue';
import { mount, type VueWrapper } from '@vue/test-utils';
import { vTrapFocus } from './focusTrap';

// An opener button, a button outside the dialog and, when open, a dialog of three
// controls of which the middle one is disabled (Tab passes it).
function host(options?: { restore?: boolean }) {
  const open = ref(false);
  const Host = defineComponent({
    setup: () => () => [
      h('button', { class: 'opener', onClick: () => (open.value = true) }, 'open'),
      h('button', { class: 'outside' }, 'outside'),
      open.value
        ? withDirectives(
            h('div', { class: 'dialog', role: 'dialog' }, [
              h('button', { class: 'first' }, 'a'),
              h('button', { class: 'skipped', disabled: true }, 'b'),
              h('input', { class: 'last' }),
            ]),
            [[vTrapFocus, options]],
          )
        : null,
    ],
  });
  return { open, Host };
}

let w: VueWrapper | null = null;
afterEach(() => {
  w?.unmount();
  w = null;
});

const active = () => (document.activeElement as HTMLElement | null)?.className;
const tab = (shiftKey = false, key = 'Tab') => {
  const ev = new KeyboardEvent('keydown', { key, code: 'Tab', shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(ev);
  return ev.defaultPrevented;
};

describe('vTrapFocus', () => {
  it('moves the focus into the dialog and keeps Tab and Shift+Tab inside it', async () => {
    const { open, Host } = host();
    w = mount(Host, { attachTo: document.body });
    (w.find('.opener').element as HTMLElement).focus();
    open.value = true;
    await w.vm.$nextTick();
    expect(active()).toBe('first');
    // From the last control Tab wraps to the first; from the first Shift+Tab to the last.
    (w.find('.last').element as HTMLElement).focus();
    expect(tab()).toBe(true);
    expect(active()).toBe('first');
    expect(tab(true)).toBe(true);
    expect(active()).toBe('last');
    // A shifted Tab as WebKitGTK may name it (ISO_Left_Tab): its code is still Tab.
    (w.find('.first').element as HTMLElement).focus();
    expect(tab(true, 'Unidentified')).toBe(true);
    expect(active()).toBe('last');
    // Between the two, Tab is the browser's own.
    (w.find('.first').element as HTMLElement).focus();
    expect(tab()).toBe(false);
    // Focus that got outside somehow comes back in with the next Tab.
    (w.find('.outside').element as HTMLElement).focus();
    expect(tab()).toBe(true);
    expect(active()).toBe('first');
  });

  it.each([
    ['gives the focus back to the opener on close', undefined, 'opener'],
    ['leaves the focus alone on close with restore: false', { restore: false }, undefined],
  ])('%s', async (_name, options, after) => {
    const { open, Host } = host(options);
    w = mount(Host, { attachTo: document.body });
    (w.find('.opener').element as HTMLElement).focus();
    open.value = true;
    await w.vm.$nextTick();
    expect(active()).toBe('first');
    open.value = false;
    await w.vm.$nextTick();
    if (after) expect(active()).toBe(after);
    else expect(active()).not.toBe('opener');
    // The trap is gone with the dialog: Tab is the browser's again.
    (w.find('.outside').element as HTMLElement).focus();
    expect(tab()).toBe(false);
  });
});
