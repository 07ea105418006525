import { describe, expect, it } from 'vitest';
import { fairProbabilities } from '.';

describe('fairProbabilities', () => {
  it('removes the margin proportionally: 2.00 / 3.50 / 4.00', () => {
    const set = fairProbabilities([
      { value: 'Home', odd: '2.00' },
      { value: 'Draw', odd: 3.5 },
      { value: 'Away', odd: '4.00' },
      { value: '', odd: '2' },
      { value: 'X', odd: '1.00' },
      { value: 'Y', odd: 'abc' },
    ]);
    expect(set?.items.map((i) => i.value)).toEqual(['Home', 'Draw', 'Away']);
    expect(set?.items.map((i) => i.implied)).toEqual([0.5, 1 / 3.5, 0.25]);
    expect(set?.overround).toBeCloseTo(0.0357, 4);
    expect(set?.items.map((i) => Number(i.fair.toFixed(4)))).toEqual([0.4828, 0.2759, 0.2414]);
  });

  it('gives nothing for a non-list or no usable item', () => {
    expect(fairProbabilities('x')).toBeNull();
    expect(fairProbabilities([{ value: 'Home', odd: '1' }])).toBeNull();
  });
});
