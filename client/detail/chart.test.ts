import { describe, expect, it } from 'vitest';
import {
  buildSeries,
  decimate,
  linearScale,
  marketSides,
  priceAt,
  priceDomain,
  priceTicks,
  stepPaths,
  tenths,
  timeTicks,
  type ChartPoint,
} from './chart';
import { foldSteps } from './history';

const id = (v: number) => v;
const pt = (t: number, v: number, line: number | null = null): ChartPoint => ({ t, v, line });

describe('scales', () => {
  it.each<[string, [number, number, number, number], number, number]>([
    ['maps linearly', [0, 10, 100, 200], 5, 150],
    ['maps a reversed range (prices grow upwards)', [1, 3, 200, 0], 2.5, 50],
    ['an empty domain sits mid-range', [5, 5, 0, 100], 5, 50],
    ['a backwards domain too', [6, 5, 0, 100], 123, 50],
  ])('%s', (_n, [d0, d1, r0, r1], input, want) => {
    expect(linearScale(d0, d1, r0, r1)(input)).toBeCloseTo(want);
  });

  it.each<[string, ChartPoint[][], [number, number] | null]>([
    ['pads the price range', [[pt(0, 1.8), pt(1, 2.0)]], [1.784, 2.016]],
    ['equal prices get a band around them', [[pt(0, 2), pt(1, 2)]], [1.96, 2.04]],
    ['a single point too', [[pt(0, 1.5)]], [1.47, 1.53]],
    ['gaps (no price) are left out', [[pt(0, 1.8), pt(1, NaN), pt(2, 2.0)]], [1.784, 2.016]],
    ['nothing to draw', [[pt(0, NaN)], []], null],
  ])('%s', (_n, lists, want) => {
    const d = priceDomain(lists.map((points, i) => ({ key: String(i), points })));
    if (!want) return expect(d).toBeNull();
    expect(d![0]).toBeCloseTo(want[0]);
    expect(d![1]).toBeCloseTo(want[1]);
  });

  it('counts the price in force when the range opens, not the ones replaced before it', () => {
    const d = priceDomain([{ key: 'a', points: [pt(0, 3), pt(5, 2), pt(20, 1.9)] }], 10, 30);
    expect(d![1]).toBeLessThan(2.1);
    expect(d![0]).toBeLessThan(1.9);
  });

  it('ticks fall on round minutes and round prices', () => {
    const t0 = Date.UTC(2026, 0, 1, 12, 3);
    expect(timeTicks(t0, t0 + 60 * 60_000).map((t) => new Date(t).getUTCMinutes())).toEqual([10, 20, 30, 40, 50, 0]);
    expect(priceTicks(1.78, 2.02)).toEqual([1.8, 1.9, 2]);
    expect(priceTicks(2, 2)).toEqual([2]);
  });
});

describe('stepPaths', () => {
  it.each<[string, ChartPoint[], number, Partial<ReturnType<typeof stepPaths>>]>([
    ['a single point runs flat to the end', [pt(0, 2)], 10, { flat: 'M0 2H10', up: '', down: '' }],
    ['equal prices stay one level', [pt(0, 2), pt(4, 2)], 10, { flat: 'M0 2H4M4 2H10', up: '', down: '' }],
    [
      'a rise is a red step, a fall a green one',
      [pt(0, 2), pt(4, 3), pt(6, 1)],
      10,
      { flat: 'M0 2H4M4 3H6M6 1H10', up: 'M4 2V3', down: 'M6 3V1' },
    ],
    [
      'a missing price breaks the line: no step across the gap',
      [pt(0, 2), pt(3, NaN), pt(5, 3)],
      10,
      { flat: 'M0 2H3M5 3H10', up: '', down: '' },
    ],
    [
      'a line change breaks it too and is reported',
      [pt(0, 2, 2.25), pt(5, 1.8, 2.5)],
      10,
      { flat: 'M0 2H5M5 1.8H10', down: '', lineBreaks: [{ t: 5, from: 2.25, to: 2.5 }] },
    ],
  ])('%s', (_n, points, end, want) => {
    expect(stepPaths(points, id, id, end)).toMatchObject(want);
  });

  it('starts at the range with the price then in force', () => {
    const p = stepPaths([pt(0, 3), pt(5, 2), pt(20, 2.5)], id, id, 30, 10);
    expect(p.flat).toBe('M10 2H20M20 2.5H30');
    expect(p.up).toBe('M20 2V2.5');
    expect(p.down).toBe('');
  });

  it('priceAt finds the price in force, none before the first or in a gap', () => {
    const pts = [pt(0, 2), pt(5, NaN), pt(8, 3)];
    expect([priceAt(pts, -1), priceAt(pts, 4)?.v, priceAt(pts, 6), priceAt(pts, 99)?.v]).toEqual([null, 2, null, 3]);
  });
});

describe('tenths', () => {
  it('prints what rounding to a tenth and printing the number would', () => {
    const values = [
      0,
      -0,
      0.04,
      -0.04,
      0.05,
      -0.05,
      0.45,
      -0.45,
      1,
      2.25,
      -2.25,
      123.44,
      123.45,
      639.96,
      -7.01,
      1e12 + 0.3,
    ];
    let seed = 5;
    for (let i = 0; i < 500; i++) values.push(((seed = (seed * 16807) % 2147483647) / 2147483647 - 0.3) * 800);
    for (const v of values) expect(tenths(v)).toBe(String(Math.round(v * 10) / 10));
    expect([tenths(NaN), tenths(Infinity), tenths(-Infinity)]).toEqual(['NaN', 'Infinity', '-Infinity']);
  });
});

describe('decimate', () => {
  // Ten time units per pixel column unless a case says otherwise.
  const col10 = (t: number) => t / 10;
  const kept = (points: ChartPoint[], x = col10, start?: number) =>
    decimate(points, x, start).map((q) => points.indexOf(q));

  it.each<[string, ChartPoint[], number[], number?]>([
    [
      'one column keeps first, highest, lowest and last',
      [pt(0, 2), pt(1, 2.5), pt(2, 1.5), pt(3, 2.2), pt(4, 2.1)],
      [0, 1, 2, 4],
    ],
    [
      'the lowest before the highest stays in time order',
      [pt(0, 2), pt(1, 1.5), pt(2, 2.1), pt(3, 2.5), pt(4, 2)],
      [0, 1, 3, 4],
    ],
    ['an extreme that is also the first or last is not doubled', [pt(0, 3), pt(1, 2), pt(2, 2.5), pt(3, 1)], [0, 3]],
    ['equal prices in a column: first and last', [pt(0, 2), pt(1, 2), pt(2, 2)], [0, 2]],
    ['a single point', [pt(5, 2)], [0]],
    ['points in their own columns all stay', [pt(0, 2), pt(10, 2.5), pt(20, 1.5)], [0, 1, 2]],
    [
      'a gap is kept and ends the run',
      [pt(0, 2), pt(1, 2.1), pt(2, 2.2), pt(3, NaN), pt(4, 2.3), pt(5, 2.4), pt(6, 2.2)],
      [0, 2, 3, 4, 5, 6],
    ],
    [
      'a line change is kept with the price before it',
      [pt(0, 2, -0.5), pt(1, 2.1, -0.5), pt(2, 2, -0.5), pt(3, 1.9, -0.75), pt(4, 1.9, -0.75), pt(5, 1.8, -0.75)],
      [0, 1, 2, 3, 5],
    ],
    [
      'only the price in force when the range opens is kept from before it',
      [pt(0, 3), pt(5, 2), pt(12, 2.4), pt(30, 2)],
      [1, 2, 3],
      10,
    ],
  ])('%s', (_n, points, want, start) => {
    expect(kept(points, col10, start)).toEqual(want);
  });

  it('2,000 points on a 590-pixel chart: fewer points, every column extreme, gap and line change kept, time in order', () => {
    let seed = 3;
    const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const points: ChartPoint[] = [];
    let v = 1.9;
    let line = -0.5;
    for (let i = 0; i < 2000; i++) {
      v = Math.max(1.3, Math.min(3, v * (1 + (rnd() - 0.5) * 0.06)));
      if (i % 400 === 399) line -= 0.25;
      points.push(pt(i * 1000 + Math.floor(rnd() * 900), i % 333 === 100 ? NaN : Math.round(v * 100) / 100, line));
    }
    const x = linearScale(points[0].t, points[points.length - 1].t, 40, 630);
    const out = decimate(points, x);
    expect(out.length).toBeLessThan(points.length * 0.9);
    expect(out[0]).toBe(points[0]);
    expect(out[out.length - 1]).toBe(points[points.length - 1]);
    for (let i = 1; i < out.length; i++) expect(out[i].t).toBeGreaterThanOrEqual(out[i - 1].t);
    for (let i = 0; i < points.length; i++) {
      const p = points[i];
      if (!Number.isFinite(p.v) || (i > 0 && points[i - 1].line !== p.line)) expect(out).toContain(p);
    }
    // Per pixel column the drawn range of prices is the captured one.
    const range = (list: ChartPoint[]) => {
      const m = new Map<number, [number, number]>();
      for (const p of list) {
        if (!Number.isFinite(p.v)) continue;
        const c = Math.floor(x(p.t));
        const r = m.get(c) ?? [Infinity, -Infinity];
        m.set(c, [Math.min(r[0], p.v), Math.max(r[1], p.v)]);
      }
      return m;
    };
    expect(range(out)).toEqual(range(points));
    // And the path drawn from it steps over the same prices.
    const y = linearScale(1.3, 3, 200, 10);
    const end = points[points.length - 1].t + 1000;
    expect(stepPaths(out, x, y, end).lineBreaks).toEqual(stepPaths(points, x, y, end).lineBreaks);
  });
});

describe('buildSeries', () => {
  const p = (at: string, bookmaker: string, odd: string, line = -0.5, market = 'Asian Handicap') => ({
    capturedAt: at,
    bookmaker,
    market,
    handicapLine: line,
    odds: JSON.stringify([
      { value: `Home ${line}`, odd },
      { value: `Away ${-line}`, odd: '1.90' },
    ]),
  });

  it('one ordered series per bookmaker for the side; unchanged repeats fold, line changes stay', () => {
    const s = buildSeries(
      [
        p('2026-01-01T12:05:00', 'Crown', '1.95'),
        p('2026-01-01T12:00:00', 'Crown', '1.95'),
        p('2026-01-01T12:10:00', 'Crown', '1.95', -0.75),
        p('2026-01-01T12:01:00', 'Bet365', '2.00'),
        p('2026-01-01T12:02:00', 'Bet365', '2.00', -0.5, 'Goal Line'),
        { capturedAt: 'junk', bookmaker: 'Bet365', market: 'Asian Handicap', handicapLine: null, odds: '[]' },
      ],
      'Asian Handicap',
      'Home',
    );
    expect(s.map((x) => [x.key, x.points.map((q) => [q.v, q.line])])).toEqual([
      ['Bet365', [[2, -0.5]]],
      [
        'Crown',
        [
          [1.95, -0.5],
          [1.95, -0.75],
        ],
      ],
    ]);
    expect(marketSides([p('2026-01-01T12:00:00', 'Crown', '1.9')], 'Asian Handicap')).toEqual(['Home', 'Away']);
  });
});

describe('foldSteps', () => {
  it.each<[number, boolean, number, number]>([
    [3, false, 3, 0],
    [5, false, 5, 0], // hiding one chip saves nothing
    [6, false, 4, 2],
    [30, false, 4, 26],
    [30, true, 30, 0],
  ])('%i steps, expanded %s → %i shown, %i hidden', (n, expanded, shown, hidden) => {
    const steps = Array.from({ length: n }, (_, i) => i);
    const f = foldSteps(steps, expanded);
    expect([f.shown.length, f.hidden]).toEqual([shown, hidden]);
    expect(f.shown[0]).toBe(0); // newest first stays first
  });
});
