// The board's keys and its team/competition search, kept free of Vue: which
// key press means what, where the cursor goes, and which matches a search keeps.
import { DETAIL_TABS } from './board';

export type BoardKeyAction =
  | { kind: 'move'; by: 1 | -1 }
  | { kind: 'open' }
  | { kind: 'tab'; index: number }
  | { kind: 'pin' }
  | { kind: 'search' }
  | { kind: 'escape' }
  | { kind: 'sound' }
  | { kind: 'help' };

/** The key help, in the order it is shown. */
export const KEY_HELP: ReadonlyArray<readonly [string, string]> = [
  ['↑ / ↓', '上下移动选中行'],
  ['Enter', '打开选中比赛的详情'],
  [`1 – ${DETAIL_TABS.length}`, `切换详情标签（${DETAIL_TABS.map((t) => t.label).join(' ')}）`],
  ['P', '置顶 / 取消置顶选中比赛'],
  ['/', '搜索球队或赛事（中英文）'],
  ['Esc', '清空搜索或关闭对话框'],
  ['G', '进球提示音 开 / 关'],
  ['?', '显示 / 关闭本帮助'],
];

interface KeyLike {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  isComposing?: boolean;
  target?: EventTarget | null;
}

/** Fields where keys belong to what the user types (or picks). */
export function isTypingTarget(target: EventTarget | null | undefined): boolean {
  const el = target as (Partial<HTMLElement> & { tagName?: string }) | null | undefined;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable === true;
}

/** What a key press on the board means; null for keys the board leaves alone. */
export function boardKeyAction(ev: KeyLike): BoardKeyAction | null {
  // Shortcuts of the system and the web view, and input methods mid-word, pass.
  if (ev.ctrlKey || ev.altKey || ev.metaKey || ev.isComposing) return null;
  if (isTypingTarget(ev.target)) return null;
  // Enter on a focused button or link presses that button, nothing else.
  const tag = (ev.target as { tagName?: unknown } | null | undefined)?.tagName;
  if (ev.key === 'Enter' && typeof tag === 'string' && /^(BUTTON|A)$/i.test(tag)) return null;
  switch (ev.key) {
    case 'ArrowDown':
      return { kind: 'move', by: 1 };
    case 'ArrowUp':
      return { kind: 'move', by: -1 };
    case 'Enter':
      return { kind: 'open' };
    case '/':
      return { kind: 'search' };
    case 'Escape':
      return { kind: 'escape' };
    case '?':
      return { kind: 'help' };
    case 'p':
    case 'P':
      return { kind: 'pin' };
    case 'g':
    case 'G':
      return { kind: 'sound' };
  }
  if (/^[1-9]$/.test(ev.key)) {
    const index = Number(ev.key) - 1;
    return index < DETAIL_TABS.length ? { kind: 'tab', index } : null;
  }
  return null;
}

/** The id the cursor moves to among `ids`; from nowhere, down starts at the top and up at the bottom. */
export function moveCursor(ids: readonly string[], current: string | null, by: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const at = current == null ? -1 : ids.indexOf(current);
  if (at < 0) return by > 0 ? ids[0] : ids[ids.length - 1];
  return ids[Math.min(ids.length - 1, Math.max(0, at + by))];
}

export interface SearchableMatch {
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  leagueName?: string | null;
  leagueNameI18n?: string | null;
}

// Full-width letters and digits (common from Chinese input methods) read as their plain forms.
const fold = (s: string) => s.normalize('NFKC').toLowerCase();

/** The search terms of a query: every term must match some name. */
export function searchTerms(query: string): string[] {
  return fold(query).split(/\s+/).filter(Boolean);
}

export function matchesSearch(m: SearchableMatch, terms: readonly string[]): boolean {
  if (terms.length === 0) return true;
  const names = [m.homeTeamName, m.homeTeamNameI18n, m.awayTeamName, m.awayTeamNameI18n, m.leagueName, m.leagueNameI18n]
    .filter((x): x is string => typeof x === 'string' && x !== '')
    .map(fold);
  return terms.every((t) => names.some((n) => n.includes(t)));
}

export function searchList<T extends SearchableMatch>(list: T[], query: string): T[] {
  const terms = searchTerms(query);
  return terms.length === 0 ? list : list.filter((m) => matchesSearch(m, terms));
}
