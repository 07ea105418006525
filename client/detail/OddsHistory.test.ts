import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import { formatClock } from './history';
import OddsHistory from './OddsHistory.vue';
import type { SnapshotPoint } from './records';

const pt = (
  bookmaker: string,
  market: string,
  capturedAt: string,
  pairs: [string, string][],
  htSource?: string,
): SnapshotPoint => ({
  bookmaker,
  market,
  capturedAt,
  handicapLine: null,
  odds: JSON.stringify(pairs.map(([value, odd]) => ({ value, odd }))),
  ...(htSource ? { htSource } : {}),
});

const points = [
  pt('Crown', 'Asian Handicap', '2025-03-01T10:00:00', [
    ['Home -0.5', '1.90'],
    ['Away +0.5', '1.90'],
  ]),
  pt('Crown', 'Asian Handicap', '2025-03-01T11:00:00', [
    ['Home -0.5', '1.95'],
    ['Away +0.5', '1.85'],
  ]),
  pt('Bet365', 'Match Winner', '2025-03-01T10:00:00', [['Home', '2.00']]),
  pt('Bet365', 'Exotic', '2025-03-01T10:00:00', [['Yes', '1.50']]),
];

describe('OddsHistory', () => {
  it('lists rows with labels, clocks, steps, net colours and the changed count', () => {
    const w = mount(OddsHistory, { props: { data: { points }, htPoints: [], htReason: null } });
    expect(w.find('.summary').text()).toBe('2 项有变动 · 倒序（新→旧）');
    const rows = w.findAll('.history-table tbody tr');
    expect(rows.map((r) => [r.find('.bk').text(), r.find('.sel').text(), r.classes('changed')])).toEqual([
      ['皇冠', '客 -0.5', true],
      ['皇冠', '主 -0.5', true],
      ['365', '主', false],
      ['365', '是', false],
    ]);
    const away = rows[0];
    expect(away.find('.bk').attributes('title')).toBe('Crown');
    expect(away.find('.opening').text()).toBe(`1.90${formatClock('2025-03-01T10:00:00')}`);
    expect(away.find('.current').classes()).toContain('down');
    expect(away.find('.net').text()).toBe('-0.05');
    expect(away.find('.net').classes()).toContain('down');
    expect(away.findAll('.step').map((s) => [s.find('b').text(), s.classes('down')])).toEqual([
      ['1.85', true],
      ['1.90', false],
    ]);
    expect(away.findAll('.arrow')).toHaveLength(1);
    expect(rows[1].find('.net').text()).toBe('+0.05');
    expect(rows[1].find('.net').classes()).toContain('up');
    expect(rows[2].find('.net').text()).toBe('0.00');
    expect(rows[2].find('.ht').text()).toBe('—');
  });

  it('filters by a market chip that shows the label and its own row count', async () => {
    const w = mount(OddsHistory, { props: { data: { points }, htPoints: [], htReason: null } });
    // The market filter's chips (the chart above the table has its own).
    const chips = w.findAll('.filter-bar .chip');
    expect(chips.map((c) => c.text())).toEqual(['全部', '亚洲让球2', '胜平负1', 'Exotic1']);
    expect(chips[0].classes()).toContain('active');
    await chips[2].trigger('click');
    expect(w.findAll('.filter-bar .chip')[2].classes()).toContain('active');
    expect(w.findAll('.history-table tbody tr')).toHaveLength(1);
    expect(w.find('.summary').text()).toBe('0 项有变动 · 倒序（新→旧）');
  });

  it('shows the half-time price with its source label and the half-time reason', () => {
    const ht = [
      pt(
        'Crown',
        'Asian Handicap',
        '2025-03-01T12:45:00',
        [
          ['Home -0.25', '1.70'],
          ['Away +0.25', '2.10'],
        ],
        'pre_ht_last_tick',
      ),
    ];
    const w = mount(OddsHistory, { props: { data: { points }, htPoints: ht, htReason: 'paused_passed' } });
    const home = w.findAll('.history-table tbody tr')[1];
    expect(home.find('.ht').text()).toBe(`1.70${formatClock('2025-03-01T12:45:00')} · 收盘`);
    expect(w.find('.ht-reason').text()).toBe('中场：中场已过');
  });

  it.each([
    [{ points: [] }, 'not_paused_yet', '暂无盘口历史'],
    [{}, null, '暂无盘口历史'],
  ])('without rows shows only the empty text', (data, reason, text) => {
    const w = mount(OddsHistory, { props: { data, htPoints: [], htReason: reason } });
    expect(w.find('.empty').text()).toBe(text);
    expect(w.find('.ht-reason').exists()).toBe(false);
  });

  it('leaves an unknown reason unmentioned', () => {
    const w = mount(OddsHistory, { props: { data: { points }, htPoints: [], htReason: 'something_else' } });
    expect(w.find('.ht-reason').exists()).toBe(false);
  });
});

describe('OddsHistory folding and chart input', () => {
  const long = Array.from({ length: 8 }, (_, i) =>
    pt('Crown', 'Match Winner', `2025-03-01T10:0${i}:00`, [['Home', (2 + i / 10).toFixed(2)]]),
  );

  it('folds a long history to the newest four chips until 展开全部', async () => {
    const w = mount(OddsHistory, { props: { data: { points: long }, htPoints: [], htReason: null } });
    const steps = () => w.findAll('.steps .step b').map((b) => b.text());
    expect(steps()).toEqual(['2.70', '2.60', '2.50', '2.40']);
    expect(w.find('.unfold').text()).toBe('展开全部 (+4)');
    await w.find('.unfold').trigger('click');
    expect(steps()).toHaveLength(8);
    expect(w.find('.unfold').exists()).toBe(false);
  });

  it('hands the chart the same points while a reload brings nothing new', async () => {
    const w = mount(OddsHistory, {
      props: { data: { points: long }, htPoints: [], htReason: null },
      global: { stubs: { OddsChart: { name: 'ChartStub', props: ['points'], template: '<div></div>' } } },
    });
    const chart = () => w.findComponent({ name: 'ChartStub' });
    const first = chart().props('points');
    await w.setProps({ data: { points: [...long] } });
    expect(chart().props('points')).toBe(first);
    const more = [...long, pt('Crown', 'Match Winner', '2025-03-01T10:09:00', [['Home', '3.00']])];
    await w.setProps({ data: { points: more } });
    expect(chart().props('points')).toBe(more);
  });
});
