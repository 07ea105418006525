// The board driven by keys: the real BoardView, controller, table and key
// help, with only the service, the feed, the bridge and the detail panels replaced.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import type { MatchRecord } from '../core/types';

const fake = vi.hoisted(() => ({ emitted: [] as Array<[string, unknown]> }));

function rec(id: string, home: [string, string], away: [string, string], league: [string, string]): MatchRecord {
  return {
    id,
    status: 'IN_PLAY',
    statusShort: '1H',
    elapsed: 10,
    score: JSON.stringify({ fulltime: { home: 0, away: 0 } }),
    kickoffTime: `2026-12-14T1${id}:00:00`,
    homeTeamName: home[0],
    homeTeamNameI18n: home[1],
    awayTeamName: away[0],
    awayTeamNameI18n: away[1],
    leagueName: league[0],
    leagueNameI18n: league[1],
  };
}

const MATCHES = [
  rec('1', ['Lakeside', '湖岸联'], ['Hill', '山城'], ['Premier League', '英超']),
  rec('2', ['Harbour', '港湾'], ['Forest', '森林'], ['La Liga', '西甲']),
  rec('3', ['River', '河畔'], ['Lakeside B', '湖岸二队'], ['Premier League', '英超']),
];

vi.mock('../core/api', () => ({
  api: vi.fn(async (_m: string, path: string) => {
    if (path.startsWith('/matches?status=IN_PLAY')) return { records: MATCHES.map((m) => ({ ...m })), total: 3 };
    if (path.startsWith('/matches?')) return { records: [], total: 0 };
    if (path.includes('/odds')) return { markets: [] };
    return {};
  }),
  replySentAt: () => undefined,
}));
vi.mock('../core/session', () => ({ getAccessToken: vi.fn(async () => 'tok') }));
vi.mock('../core/feed', () => ({
  LiveConnectionManager: class {
    async sync() {}
    connectedCount() {
      return 0;
    }
    dispose() {}
  },
}));
vi.mock('../host', () => ({
  appInfo: vi.fn(async () => ({ name: 'ZENTROVIA', version: '0', identifier: 'x', updateBase: '' })),
  emit: vi.fn(async (e: string, p: unknown) => void fake.emitted.push([e, p])),
  log: vi.fn(async () => undefined),
  notify: vi.fn(async () => Promise.reject(new Error('notification:show: not permitted'))),
}));
const panels = vi.hoisted(() => ({
  make: (name: string) =>
    defineComponent({
      inheritAttrs: false,
      render: () => h('div', name),
    }),
}));
vi.mock('../deferred', () => ({
  DataPanel: panels.make('data'),
  OddsPanel: panels.make('odds'),
  AnalysisPanel: panels.make('analysis'),
}));

import BoardView from './BoardView.vue';

let w: VueWrapper;

async function board() {
  w = mount(BoardView, { props: { selectId: null }, attachTo: document.body });
  await flushPromises();
  await vi.advanceTimersByTimeAsync(10);
  return w;
}

async function press(key: string, target: EventTarget = window) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  await flushPromises();
}

const rowIds = () => w.findAll('.trow').map((r) => r.attributes('data-id'));
const cursorRow = () => w.find('.trow.cursor').attributes('data-id');
const activeTab = () => w.find('.detail-tabs button.active').text();

beforeEach(() => {
  localStorage.clear();
  fake.emitted.length = 0;
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-14T12:00:00Z'));
});
afterEach(() => {
  w?.unmount();
  vi.useRealTimers();
});

describe('board keys', () => {
  it('↑/↓ move the cursor through the shown rows, Enter opens the detail, 1–9 switch the tabs', async () => {
    await board();
    expect(rowIds()).toEqual(['1', '2', '3']);
    const steps: Array<[string, () => unknown, unknown]> = [
      ['ArrowDown', cursorRow, '1'],
      ['ArrowDown', cursorRow, '2'],
      ['ArrowDown', cursorRow, '3'],
      ['ArrowDown', cursorRow, '3'], // stays on the last row
      ['ArrowUp', cursorRow, '2'],
      ['Enter', () => w.find('.trow.active').attributes('data-id'), '2'],
      ['Enter', () => w.find('.detail-title').text(), '港湾 vs 森林'],
      ['3', activeTab, '变动'],
      ['9', activeTab, '情报'],
      ['1', activeTab, '盘口'],
      ['0', activeTab, '盘口'], // not a tab key
    ];
    for (const [key, read, want] of steps) {
      await press(key);
      expect(read(), key).toBe(want);
    }
  });

  it('P pins and unpins the cursor row; G turns the goal sound off and on', async () => {
    await board();
    await press('ArrowDown');
    await press('ArrowDown');
    await press('p');
    expect(JSON.parse(localStorage.getItem('aa-pinned-matches')!)).toEqual(['2']);
    expect(fake.emitted).toContainEqual(['live://pins', ['2']]);
    // A pinned match moves to the top; the cursor stays on it.
    expect(rowIds()[0]).toBe('2');
    expect(cursorRow()).toBe('2');
    await press('P');
    expect(JSON.parse(localStorage.getItem('aa-pinned-matches')!)).toEqual([]);

    expect(w.find('.sound-toggle').text()).toContain('提示音开');
    await press('g');
    expect(JSON.parse(localStorage.getItem('aa-goal-alert')!).sound).toBe(false);
    expect(w.find('.sound-toggle').text()).toContain('提示音关');
    await press('G');
    expect(JSON.parse(localStorage.getItem('aa-goal-alert')!).sound).toBe(true);
  });

  it('/ focuses the search, which filters by Chinese or English team and competition names; Esc clears it', async () => {
    await board();
    await press('/');
    const input = w.find<HTMLInputElement>('input.board-search');
    expect(document.activeElement).toBe(input.element);
    const cases: Array<[string, string[]]> = [
      ['湖岸', ['1', '3']],
      ['lakeside', ['1', '3']],
      ['LAKESIDE b', ['3']],
      ['西甲', ['2']],
      ['premier 河畔', ['3']],
      ['ｆｏｒｅｓｔ', ['2']], // full-width letters from an input method
      ['nobody', []],
      ['', ['1', '2', '3']],
    ];
    for (const [query, ids] of cases) {
      await input.setValue(query);
      expect(rowIds(), query).toEqual(ids);
    }
    await input.setValue('英超');
    // Keys typed into the search are text, not board keys.
    for (const key of ['p', 'g', '3', 'ArrowDown', '?']) await press(key, input.element);
    expect(localStorage.getItem('aa-pinned-matches')).toBeNull();
    expect(localStorage.getItem('aa-goal-alert')).toBeNull();
    expect(activeTab()).toBe('盘口');
    expect(w.find('.trow.cursor').exists()).toBe(false);
    expect(w.find('.key-help').exists()).toBe(false);
    // Enter hands the keys back to the table on its first row; Esc on the board clears the search.
    await input.trigger('keydown', { key: 'Enter' });
    expect(cursorRow()).toBe('1');
    await press('Escape');
    expect(input.element.value).toBe('');
    expect(rowIds()).toEqual(['1', '2', '3']);
    // Esc inside the box clears it as well.
    await input.setValue('西甲');
    await input.trigger('keydown', { key: 'Escape' });
    expect(rowIds()).toEqual(['1', '2', '3']);
  });

  it('? shows the key help, which keeps the keys until Esc or ? closes it', async () => {
    await board();
    await press('?');
    expect(w.find('.key-help').text()).toContain('键盘快捷键');
    expect(w.findAll('.key-help dt')).toHaveLength(8);
    await press('ArrowDown');
    await press('p');
    expect(w.find('.trow.cursor').exists()).toBe(false);
    expect(localStorage.getItem('aa-pinned-matches')).toBeNull();
    await press('Escape');
    expect(w.find('.key-help').exists()).toBe(false);
    await press('?');
    await press('?');
    expect(w.find('.key-help').exists()).toBe(false);
    await w.find('.key-help-button').trigger('click');
    expect(w.find('.key-help').exists()).toBe(true);
  });

  it('leaves keys with modifiers and keys in other fields alone', async () => {
    await board();
    const select = w.find('select.league-filter').element;
    for (const key of ['ArrowDown', 'p', '/']) await press(key, select);
    expect(w.find('.trow.cursor').exists()).toBe(false);
    expect(localStorage.getItem('aa-pinned-matches')).toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', altKey: true }));
    await flushPromises();
    expect(localStorage.getItem('aa-pinned-matches')).toBeNull();
    expect(activeTab()).toBe('盘口');
  });

  it('shows the goal alert delay in the status line only while it is on', async () => {
    await board();
    expect(w.find('.goal-delay').exists()).toBe(false);
    w.unmount();
    localStorage.setItem('aa-goal-delay', '30');
    await board();
    expect(w.find('.board-status .goal-delay').text()).toBe('⏱ 进球提示延迟 30 秒');
  });
});
