import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import type { MatchRecord } from '../core/types';
import MoveList from './MoveList.vue';
import type { MoveAlert } from './moves';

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
  it('shows each move with time, match, market, side, size and prices; falling green, rising red', () => {
    const w = mount(MoveList, {
      props: {
        alerts: [
          alert({}),
          alert({ key: 'k2', matchId: 'gone', market: 'Goal Line', side: 'Over', dir: 'up', pct: 0 }),
        ],
        byId,
      },
    });
    const items = w.findAll('.move-item');
    expect(items.map((i) => i.findAll('span').map((s) => s.text()))).toEqual([
      ['20:05', '红队 vs Blues', '亚洲让球', '主', '▼ 7 % · 4 家', '1.95 → 1.81'],
      ['20:05', '—', '大小球', '大', '▲ 盘口 · 4 家', '1.95 → 1.81'],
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
