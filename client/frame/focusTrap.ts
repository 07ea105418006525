// Modal dialogs keep the keyboard: focus moves into the dialog when it opens,
// Tab and Shift+Tab cycle through its controls, and focus goes back to where it
// was when the dialog closes (unless `{ restore: false }`: a dialog opened from
// a key of the page hands the keys back to the page).
import type { Directive } from 'vue';

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/** The controls inside `root` that Tab reaches, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

interface Trap {
  back: HTMLElement | null;
  restore: boolean;
  onKey: (ev: KeyboardEvent) => void;
}
const traps = new WeakMap<HTMLElement, Trap>();

export const vTrapFocus: Directive<HTMLElement, { restore?: boolean } | undefined> = {
  mounted(el, binding) {
    const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const onKey = (ev: KeyboardEvent): void => {
      // WebKitGTK names a shifted Tab (ISO_Left_Tab) "Unidentified" in some paths; its code is still Tab.
      if (ev.key !== 'Tab' && ev.code !== 'Tab') return;
      const list = focusables(el);
      const active = document.activeElement;
      const inside = active instanceof Node && el.contains(active);
      if (!list.length) {
        ev.preventDefault();
        el.focus();
      } else if (ev.shiftKey && (!inside || active === list[0] || active === el)) {
        ev.preventDefault();
        list[list.length - 1].focus();
      } else if (!ev.shiftKey && (!inside || active === list[list.length - 1])) {
        ev.preventDefault();
        list[0].focus();
      }
    };
    // Captured on the document: the dialog sees Tab before the page's own key handlers.
    document.addEventListener('keydown', onKey, true);
    traps.set(el, { back, restore: binding.value?.restore !== false, onKey });
    if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
    (focusables(el)[0] ?? el).focus();
  },
  unmounted(el) {
    const t = traps.get(el);
    if (!t) return;
    traps.delete(el);
    document.removeEventListener('keydown', t.onKey, true);
    if (t.restore && t.back?.isConnected) t.back.focus();
  },
};
