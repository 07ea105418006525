// The board's rows as the view and the live link read them, derived from the
// state in one place: the pins, the visible list, the table's rows, the list
// by id and the ids the board wants live.
import { computed, type ComputedRef } from 'vue';
import type { MatchRecord } from '../core/types';
import { computeDesiredLiveIds } from './board';
import type { BoardState } from './boardState';
import { sortRows, visibleList } from './filters';
import { searchList } from './keys';

export interface BoardRows {
  pinSet: ComputedRef<Set<string>>;
  visible: ComputedRef<MatchRecord[]>;
  /** The table's rows: the visible list narrowed by the search (which subscriptions and goals ignore). */
  shown: ComputedRef<MatchRecord[]>;
  byId: ComputedRef<Map<string, MatchRecord>>;
  desiredLiveIds: ComputedRef<string[]>;
}

/** Call inside the board's effect scope. */
export function boardRows(s: BoardState, openingBookmakers: ReadonlyMap<string, string[]>): BoardRows {
  const pinSet = computed(() => new Set(s.pinnedIds));
  const visible = computed(() => visibleList(s.list, s, pinSet.value, openingBookmakers));
  const shown = computed(() => sortRows(searchList(visible.value, s.search), s.sort, pinSet.value));
  const byId = computed(() => new Map(s.list.map((m) => [m.id, m])));
  const desiredLiveIds = computed(() =>
    computeDesiredLiveIds(s.idle, s.selected, s.pinnedIds, byId.value, visible.value),
  );
  return { pinSet, visible, shown, byId, desiredLiveIds };
}
