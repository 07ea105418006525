// The board's keys: ↑/↓ move a cursor over the table's rows, Enter opens the
// cursor's match, 1–9 pick the detail tab, P pins, / searches, Esc clears the
// search or closes the key help, G switches the goal sound, ? shows the keys.
// Keys typed into fields, and keys while a panel's dialog is open, are not ours.
import { nextTick, onBeforeUnmount, onMounted, ref } from 'vue';
import type { MatchRecord } from '../core/types';
import { DETAIL_TABS } from './board';
import type { BoardController } from './controller';
import { loadAlertSettings, saveAlertSettings } from './alertSettings';
import { boardKeyAction, moveCursor } from './keys';

export function useBoardKeys(board: BoardController) {
  const s = board.state;
  const shown = board.shown;
  const soundOn = ref(loadAlertSettings().sound);
  const helpOpen = ref(false);
  const searchBox = ref<HTMLInputElement | null>(null);

  function toggleSound(): void {
    const settings = loadAlertSettings();
    settings.sound = !settings.sound;
    saveAlertSettings(settings);
    soundOn.value = settings.sound;
  }

  function selectRow(m: MatchRecord): void {
    s.cursorId = m.id;
    board.select(m);
  }

  function clearSearch(): void {
    s.search = '';
    searchBox.value?.blur();
  }

  /** Enter in the search box hands the keys back to the table, on its first row. */
  function leaveSearch(): void {
    const ids = shown.value.map((m) => m.id);
    if (!s.cursorId || !ids.includes(s.cursorId)) s.cursorId = ids[0] ?? null;
    searchBox.value?.blur();
  }

  function onKey(ev: KeyboardEvent): void {
    const action = boardKeyAction(ev);
    if (!action) return;
    if (helpOpen.value) {
      if (action.kind === 'escape' || action.kind === 'help') {
        helpOpen.value = false;
        ev.preventDefault();
      }
      return;
    }
    // A dialog of a panel (purchase, recharge) has the keys; it closes itself on Esc.
    if (document.querySelector('[role="dialog"]')) return;
    const rows = shown.value;
    switch (action.kind) {
      case 'move':
        s.cursorId = moveCursor(
          rows.map((m) => m.id),
          s.cursorId ?? s.selected?.id ?? null,
          action.by,
        );
        break;
      case 'open': {
        const m = rows.find((r) => r.id === s.cursorId);
        if (!m) return;
        board.select(m);
        break;
      }
      case 'tab':
        s.detailTab = DETAIL_TABS[action.index].key;
        break;
      case 'pin': {
        const id = s.cursorId ?? s.selected?.id;
        if (!id) return;
        board.togglePin(id);
        break;
      }
      case 'search':
        void nextTick(() => searchBox.value?.focus());
        break;
      case 'escape':
        if (!s.search) return;
        clearSearch();
        break;
      case 'sound':
        toggleSound();
        break;
      case 'help':
        helpOpen.value = true;
        break;
    }
    ev.preventDefault();
  }

  onMounted(() => window.addEventListener('keydown', onKey));
  onBeforeUnmount(() => window.removeEventListener('keydown', onKey));
  return { soundOn, helpOpen, searchBox, toggleSound, selectRow, clearSearch, leaveSearch };
}
