import { describe, expect, it } from 'vitest';
import type { MainOdds } from './cells';
import { flashFor, priceSignature } from './priceFlash';

describe('price flashes', () => {
  const s = (homeOdd: string | null, label = '-0.5', over = '1.90', ouLabel = '2.5'): MainOdds => ({
    ah: homeOdd === null ? null : { homeOdd, awayOdd: '1.95', line: -0.5, label },
    ou: { overOdd: over, underOdd: '1.90', line: 2.5, label: ouLabel },
  });
  it.each([
    { name: 'first summary never flashes', old: undefined, next: s('1.95'), out: null },
    { name: 'unchanged', old: priceSignature(s('1.95')), next: s('1.95'), out: null },
    { name: 'handicap price falls → down', old: priceSignature(s('1.95')), next: s('1.90'), out: 'down' },
    { name: 'handicap price rises → up', old: priceSignature(s('1.90')), next: s('1.95'), out: 'up' },
    { name: 'handicap disappears → up', old: priceSignature(s('1.95')), next: s(null), out: 'up' },
    {
      name: 'only over/under changes → up',
      old: priceSignature(s('1.95')),
      next: s('1.95', '-0.5', '2.00'),
      out: 'up',
    },
    { name: 'handicap appears from empty → up', old: priceSignature(s(null)), next: s('1.80'), out: 'up' },
  ])('$name', ({ old, next, out }) => {
    expect(flashFor(old, next)).toBe(out);
  });

  it('signature joins the four parts with empty text for missing ones', () => {
    expect(priceSignature({ ah: null, ou: null })).toBe('|||');
    expect(priceSignature(s('1.95'))).toBe('1.95|-0.5|1.90|2.5');
  });
});
