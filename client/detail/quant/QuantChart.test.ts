import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import QuantChart, { type QuantSample } from './QuantChart.vue';

const s = (t: number, home: number, fairHome: number | null): QuantSample => ({
  t,
  rows: [
    { value: 'Home', model: home, fair: fairHome },
    { value: 'Draw', model: 0.25, fair: 0.27 },
    { value: 'Away', model: 0.75 - home, fair: 0.2 },
  ],
});

describe('QuantChart', () => {
  it('draws model and market lines per selection; an unpriced sample breaks the market line', () => {
    const w = mount(QuantChart, { props: { samples: [s(0, 0.5, 0.45), s(20_000, 0.55, null), s(40_000, 0.6, 0.5)] } });
    const home = w.find('g[data-value="Home"]');
    expect(home.find('.qc-model').attributes('d')!.match(/[ML]/g)).toEqual(['M', 'L', 'L']);
    expect(home.find('.qc-fair').attributes('d')!.match(/[ML]/g)).toEqual(['M', 'M']);
    // The gap opening: the model's home line ends above (smaller y) the market's.
    const lastY = (d: string) => Number(d.split(' ').pop());
    expect(lastY(home.find('.qc-model').attributes('d')!)).toBeLessThan(lastY(home.find('.qc-fair').attributes('d')!));
    expect(w.findAll('svg text').map((t) => t.text())).toEqual(['65%', '10%']);
  });
});
