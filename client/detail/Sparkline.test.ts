import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import Sparkline from './Sparkline.vue';
import type { SnapshotPoint } from './records';

const p = (bookmaker: string, market: string, at: string, side: string, odd: string): SnapshotPoint => ({
  bookmaker,
  market,
  capturedAt: at,
  handicapLine: 2.5,
  odds: JSON.stringify([{ value: `${side} 2.5`, odd }]),
});

describe('Sparkline', () => {
  it('draws the preferred book of the handicap and of the total, coloured by where the price ended', () => {
    const w = mount(Sparkline, {
      props: {
        points: [
          p('Bwin', 'Asian Handicap', '2026-01-01T10:00:00', 'Home', '2.50'),
          p('Crown', 'Asian Handicap', '2026-01-01T10:00:00', 'Home', '1.90'),
          p('Crown', 'Asian Handicap', '2026-01-01T11:00:00', 'Home', '2.05'),
          p('Bwin', 'Goal Line', '2026-01-01T10:00:00', 'Over', '1.95'),
          p('Bwin', 'Goal Line', '2026-01-01T11:00:00', 'Over', '1.80'),
        ],
      },
    });
    expect(w.findAll('.spark').map((s) => [s.text(), s.classes()[1], s.attributes('title')])).toEqual([
      ['亚盘主1.90 → 2.05', 'up', 'Crown'],
      ['大球1.95 → 1.80', 'down', 'Bwin'],
    ]);
    expect(w.find('.spark path').attributes('d')).toMatch(/^M1 /);
  });

  it('shows nothing without prices', () => {
    expect(
      mount(Sparkline, { props: { points: [] } })
        .find('.sparklines')
        .exists(),
    ).toBe(false);
  });
});
