import { flushPromises, mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import OddsChart from './OddsChart.vue';
import type { SnapshotPoint } from './records';

const ah = (bookmaker: string, at: string, home: string, line = -0.5): SnapshotPoint => ({
  bookmaker,
  market: 'Asian Handicap',
  capturedAt: at,
  handicapLine: line,
  odds: JSON.stringify([
    { value: `Home ${line}`, odd: home },
    { value: `Away ${-line}`, odd: '1.90' },
  ]),
});
const mw = (bookmaker: string, at: string, home: string): SnapshotPoint => ({
  bookmaker,
  market: 'Match Winner',
  capturedAt: at,
  handicapLine: null,
  odds: JSON.stringify([
    { value: 'Home', odd: home },
    { value: 'Draw', odd: '3.30' },
    { value: 'Away', odd: '4.00' },
  ]),
});

// Kick-off 12:00 UTC; a goal at 12:20 and a red card at 12:40.
const points = [
  ah('Crown', '2026-01-01T11:30:00', '1.90'),
  ah('Crown', '2026-01-01T12:21:00', '1.80'),
  ah('Crown', '2026-01-01T12:30:00', '2.05', -0.25),
  ah('Bet365', '2026-01-01T11:40:00', '1.92'),
  ah('Bet365', '2026-01-01T12:22:00', '2.02'),
  ah('Bet365', '2026-01-01T12:50:00', '2.02'),
  mw('Bet365', '2026-01-01T11:40:00', '2.10'),
];
const events = [
  { type: 'GOAL', minute: 20, createdAt: '2026-01-01T12:20:00' },
  { type: 'CORNER', minute: 25, createdAt: '2026-01-01T12:25:00' },
  { type: 'RED_CARD', minute: 40, createdAt: '2026-01-01T12:40:00' },
];

const mountChart = (extra: Record<string, unknown> = {}) =>
  mount(OddsChart, { props: { points, events, kickoffTime: '2026-01-01T12:00:00', ...extra } });

describe('OddsChart', () => {
  it('draws one step line per bookmaker with red rises, green falls, the opening marks and the line change', async () => {
    const w = mountChart();
    const series = w.findAll('g.series');
    expect(series.map((s) => s.attributes('data-key'))).toEqual(['Bet365', 'Crown']);
    const [bet, crown] = series;
    expect(bet.find('.step-up').exists()).toBe(true); // 1.92 → 2.02
    expect(bet.find('.step-down').exists()).toBe(false);
    expect(crown.find('.step-down').exists()).toBe(true); // 1.90 → 1.80
    // The move to 2.05 came with a new line: no step drawn across it, the change is labelled.
    expect(crown.find('.step-up').exists()).toBe(false);
    expect(w.findAll('.line-change text').map((t) => t.text())).toEqual(['-0.5→-0.25']);
    // Each flat path has one run per kept capture.
    expect(crown.find('.flat').attributes('d')!.match(/M/g)).toHaveLength(3);
    // The openings came before kick-off: shown once the whole day is.
    expect(w.findAll('.open-mark')).toHaveLength(0);
    await w.find('.chart-bar input[type="checkbox"]').setValue(false);
    expect(w.findAll('.open-mark')).toHaveLength(2);
    expect(w.findAll('.legend-item').map((b) => b.text())).toEqual(['365', '皇冠']);
  });

  it('marks goals and red cards with their minute and the kick-off as a band; corners are not marked', () => {
    const w = mountChart();
    expect(w.findAll('g.event').map((g) => [g.classes('goal'), g.text()])).toEqual([
      [true, "⚽20'"],
      [false, "🟥40'"],
    ]);
    expect(w.findAll('.band-label').map((b) => b.text())).toEqual(['开赛']);
    const [goal, red] = w.findAll('g.event line').map((l) => Number(l.attributes('x1')));
    expect(goal).toBeLessThan(red);
  });

  it('the legend hides and shows a bookmaker', async () => {
    const w = mountChart();
    await w.find('.legend-item[data-key="Crown"]').trigger('click');
    expect(w.findAll('g.series').map((s) => s.attributes('data-key'))).toEqual(['Bet365']);
    expect(w.find('.legend-item[data-key="Crown"]').classes('off')).toBe(true);
    await w.find('.legend-item[data-key="Crown"]').trigger('click');
    expect(w.findAll('g.series')).toHaveLength(2);
  });

  it('opens on a given market and side, and offers the sides of the market', async () => {
    const w = mountChart({ focus: { market: 'Match Winner', side: 'Away' } });
    await flushPromises();
    expect((w.find('select').element as HTMLSelectElement).value).toBe('Match Winner');
    expect(w.findAll('.chart-bar .chip').map((c) => [c.text(), c.classes('active')])).toEqual([
      ['主', false],
      ['平', false],
      ['客', true],
    ]);
    expect(w.findAll('g.series').map((s) => s.attributes('data-key'))).toEqual(['Bet365']);
  });
});
