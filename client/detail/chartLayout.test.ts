import { describe, expect, it } from 'vitest';
import type { ChartSeries } from './chart';
import { chartWindow, layoutChart } from './chartLayout';
import { parseServerTime } from './records';

const at = (hhmm: string) => parseServerTime(`2026-01-01T${hhmm}:00`).getTime();
const series = (key: string, ...pts: [string, number][]): ChartSeries => ({
  key,
  points: pts.map(([t, v]) => ({ t: at(t), v, line: -0.5 })),
});
const crown = series('Crown', ['09:00', 1.9], ['12:20', 1.8]);
const kickoff = '2026-01-01T12:00:00';
const goalAt = (hhmm: string) => [{ type: 'GOAL', minute: 30, createdAt: `2026-01-01T${hhmm}:00` }];

describe('chartWindow', () => {
  it.each<[string, string | null, boolean, ReturnType<typeof goalAt> | null, string, string, boolean]>([
    ['in play only starts ten minutes before kick-off', kickoff, true, null, '11:50', '12:20', true],
    ['the whole history on request', kickoff, false, null, '09:00', '12:20', true],
    ['without a kick-off there is no play to cut to', null, true, null, '09:00', '12:20', false],
    ['a goal after the last price extends the window', kickoff, true, goalAt('12:35'), '11:50', '12:35', true],
  ])('%s', (_name, ko, inPlayOnly, events, t0, t1, hasPlay) => {
    expect(chartWindow([crown], ko, events, inPlayOnly)).toEqual({ t0: at(t0), t1: at(t1), hasPlay });
  });

  it('gives an empty history at least a minute', () => {
    const one = series('Crown', ['12:00', 1.9]);
    const w = chartWindow([one], null, null, true);
    expect(w.t1 - w.t0).toBe(60_000);
  });
});

describe('layoutChart', () => {
  const window = chartWindow([crown], kickoff, null, true);
  const bet = series('Bet365', ['11:55', 2.3], ['12:10', 2.0]);
  const layout = (hidden: string[]) =>
    layoutChart({
      series: [crown, bet],
      hidden: new Set(hidden),
      market: 'Asian Handicap',
      window,
      kickoffTime: kickoff,
    });

  it('keeps a hidden book out of the drawing but keeps the colours of the rest', () => {
    const all = layout([]);
    const some = layout(['Crown']);
    expect(some.drawn.map((d) => d.key)).toEqual(['Bet365']);
    expect(some.drawn[0].color).toBe(all.drawn[1].color);
  });

  it('the pointer finds the shown price nearest to it at the time under it', () => {
    const l = layout([]);
    const x = l.x(at('12:15'));
    expect(l.nearest(x, l.y(2.0))).toMatchObject({ key: 'Bet365', v: 2.0 });
    expect(l.nearest(x, l.y(1.9))).toMatchObject({ key: 'Crown', v: 1.9 });
    expect(layout(['Bet365']).nearest(x, l.y(2.0))).toMatchObject({ key: 'Crown' });
  });

  it('bands the kick-off minute', () => {
    expect(layout([]).bands.map((b) => b.label)).toEqual(['开赛']);
  });
});
