import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MatchRecord, OddsUpdate } from '../core/types';
import MoveList from './MoveList.vue';
import { DEFAULT_MOVE_SETTINGS } from './moveSettings';
import type { MoveAlert } from './moveDetector';
import { MoveWatch } from './moveWatch';

const alert = (over: Partial<MoveAlert>): MoveAlert => ({
  key: 'k1',
  matchId: 'm1',
  market: 'Asian Handicap',
  side: 'Home',
  dir: 'down',
  pct: 7.2,
  books: ['Bet365', 'Crown', 'Pinnacle', 'Bwin'],
  from: '1.95',
  to: '1.81',
  at: new Date(2026, 0, 1, 20, 5).getTime(),
  ...over,
});
const byId = new Map([
  [
    'm1',
    {
      id: 'm1',
      homeTeamName: 'Reds',
      homeTeamNameI18n: '红队',
      awayTeamName: 'Blues',
      awayTeamNameI18n: '',
    } as MatchRecord,
  ],
]);

describe('MoveList', () => {
  afterEach(() => vi.useRealTimers());

  it('shows each move with time, match, market, side, size and prices; falling green, rising red', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 0, 1, 21, 0));
    const w = mount(MoveList, {
      props: {
        alerts: [
          alert({}),
          // A line-only move names the lines: the under rises with the total going up.
          alert({
            key: 'k2',
            matchId: 'gone',
            market: 'Goal Line',
            side: 'Under',
            dir: 'up',
            pct: 0,
            from: '2.5',
            to: '2.75',
          }),
        ],
        byId,
      },
    });
    const items = w.findAll('.move-item');
    expect(items.map((i) => i.findAll('span').map((s) => s.text()))).toEqual([
      ['20:05', '红队 vs Blues', '亚洲让球', '主', '▼ 7 % · 4 家', '1.95 → 1.81'],
      ['20:05', '—', '大小球', '小', '▲ 盘口 · 4 家', '2.5 → 2.75'],
    ]);
    expect(items.map((i) => i.classes())).toEqual([expect.arrayContaining(['down']), expect.arrayContaining(['up'])]);
    expect(w.find('.move-head').text()).toContain('2');
  });

  it('emits the clicked move and says so when there is none', async () => {
    const w = mount(MoveList, { props: { alerts: [alert({})], byId } });
    await w.find('.move-item').trigger('click');
    expect(w.emitted('open')?.[0]).toEqual([alert({})]);
    const empty = mount(MoveList, { props: { alerts: [], byId } });
    expect(empty.find('.move-empty').text()).toBe('暂无异动');
  });
});

describe('MoveList order', () => {
  afterEach(() => vi.useRealTimers());

  it('lists the newest move first whatever order they arrived in, dating moves of another day', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 0, 2, 4, 0));
    // Arrival order as a reply after the feed brings it: 00:41 of today, 03:54 of today, 23:50 of yesterday.
    const alerts = [
      alert({ key: 'a', at: new Date(2026, 0, 2, 0, 41).getTime() }),
      alert({ key: 'b', at: new Date(2026, 0, 1, 23, 50).getTime() }),
      alert({ key: 'c', at: new Date(2026, 0, 2, 3, 54).getTime() }),
    ];
    const w = mount(MoveList, { props: { alerts, byId } });
    expect(w.findAll('.move-item').map((i) => i.find('span').text())).toEqual(['03:54', '00:41', '01/01 23:50']);
  });

  it('the board keeps its list newest first by the time of each move as moves come in', () => {
    let now = new Date(2026, 0, 2, 4, 0).getTime();
    const watch = new MoveWatch({
      now: () => now,
      isPinned: () => true,
      loadSettings: () => ({ ...DEFAULT_MOVE_SETTINGS, books: 2, pct: 5, minutes: 10 }),
    });
    // Two books move a match's home price by 10 % within the window: one move per match.
    const move = (matchId: string, at: number) => {
      for (const [i, book] of ['Bet365', 'Crown'].entries()) {
        const capturedAt = (t: number) => new Date(t + i * 1000).toISOString().replace('Z', '');
        const odds = (p: number) => JSON.stringify([{ value: 'Home', odd: String(p) }]);
        const base = { matchId, market: 'Match Winner', bookmaker: book, handicapLine: null };
        watch.onUpdate({ ...base, odds: odds(2.0), capturedAt: capturedAt(at - 60_000) } as OddsUpdate, undefined);
        watch.onUpdate({ ...base, odds: odds(1.8), capturedAt: capturedAt(at) } as OddsUpdate, undefined);
      }
    };
    move('m-late', new Date(2026, 0, 2, 3, 54).getTime());
    now += 1000;
    move('m-early', new Date(2026, 0, 2, 0, 41).getTime());
    expect(watch.alerts.value.map((a) => a.matchId)).toEqual(['m-late', 'm-early']);
  });
});
