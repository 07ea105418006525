import { describe, expect, it } from 'vitest';
import { MoveDetector, STALE_GAP_MS, type MoveAlert } from './moveDetector';
import { moveBadgeText } from './moveDisplay';
import type { OddsObservation } from './moveObservations';
import { DEFAULT_MOVE_SETTINGS } from './moveSettings';

const MIN = 60_000;
const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);
const S = { ...DEFAULT_MOVE_SETTINGS }; // 3 books, 5 %, 10 min

// [minute, bookmaker, home price, line?]; market Match Winner unless a line is given (then AH).
type Cap = [number, string, number, number?];

// inPlay false: not being played; a number: kick-off at that minute; default: played, kick-off unknown.
function run(caps: Cap[], opts: { inPlay?: boolean | number; settings?: Partial<typeof S> } = {}) {
  const d = new MoveDetector();
  const out: { alert: MoveAlert; fresh: boolean }[] = [];
  for (const [min, book, home, line] of caps) {
    const o: OddsObservation = {
      matchId: 'm1',
      market: line == null ? 'Match Winner' : 'Asian Handicap',
      bookmaker: book,
      line: line ?? null,
      prices: { Home: home, Away: 4 - home },
      at: T0 + min * MIN,
      playSince:
        typeof opts.inPlay === 'number'
          ? T0 + opts.inPlay * MIN
          : opts.inPlay === false
            ? null
            : Number.NEGATIVE_INFINITY,
    };
    const r = d.observe(o, { ...S, ...opts.settings });
    if (r) out.push(r);
  }
  return out;
}

const openAll = (books: string[], price = 2.0, at = 0): Cap[] => books.map((b) => [at, b, price]);

describe('MoveDetector', () => {
  it.each<
    [
      string,
      Cap[],
      Partial<typeof S> & { inPlay?: boolean | number },
      { side: string; dir: string; books: number } | null,
    ]
  >([
    [
      'three books drop 7 % within the window',
      [...openAll(['A', 'B', 'C']), [2, 'A', 1.86], [3, 'B', 1.86], [4, 'C', 1.86]],
      {},
      { side: 'Home', dir: 'down', books: 3 },
    ],
    [
      'two books are not enough',
      [...openAll(['A', 'B', 'C']), [2, 'A', 1.86], [3, 'B', 1.86], [4, 'C', 1.98]],
      {},
      null,
    ],
    [
      'N = 2 makes two enough',
      [...openAll(['A', 'B']), [2, 'A', 1.86], [3, 'B', 1.86]],
      { books: 2 },
      { side: 'Home', dir: 'down', books: 2 },
    ],
    [
      '4 % is under the 5 % threshold',
      [...openAll(['A', 'B', 'C']), [2, 'A', 1.92], [3, 'B', 1.92], [4, 'C', 1.92]],
      {},
      null,
    ],
    [
      'exactly 5 % counts',
      [...openAll(['A', 'B', 'C']), [2, 'A', 1.9], [3, 'B', 1.9], [4, 'C', 1.9]],
      {},
      { side: 'Home', dir: 'down', books: 3 },
    ],
    [
      'a lower threshold catches 4 %',
      [...openAll(['A', 'B', 'C']), [2, 'A', 1.92], [3, 'B', 1.92], [4, 'C', 1.92]],
      { pct: 3 },
      { side: 'Home', dir: 'down', books: 3 },
    ],
    [
      'mixed directions do not add up',
      [...openAll(['A', 'B', 'C', 'D']), [2, 'A', 1.8], [3, 'B', 1.8], [4, 'C', 2.2], [5, 'D', 2.2]],
      {},
      null,
    ],
    // Rising home price: the away side falls, and the falling side is the one reported.
    [
      'rising home price reports the falling away side',
      [...openAll(['A', 'B', 'C']), [2, 'A', 2.2], [3, 'B', 2.2], [4, 'C', 2.2]],
      {},
      { side: 'Away', dir: 'down', books: 3 },
    ],
    // Window edges (pre-match, where hours between captures are normal): a change
    // exactly T before the last one still counts; one just outside does not.
    [
      'moves spread over exactly the window count',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [0.5, 'A', 1.8], [5, 'B', 1.8], [10.5, 'C', 1.8]],
      { inPlay: false },
      { side: 'Home', dir: 'down', books: 3 },
    ],
    [
      'moves spread over more than the window do not',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [0.5, 'A', 1.8], [5, 'B', 1.8], [10.6, 'C', 1.8]],
      { inPlay: false },
      null,
    ],
    [
      'a longer window joins them',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [0.5, 'A', 1.8], [5, 'B', 1.8], [10.6, 'C', 1.8]],
      { minutes: 15, inPlay: false },
      { side: 'Home', dir: 'down', books: 3 },
    ],
    // A book quiet for longer than the stale gap in play catches up in one jump: not a move.
    [
      'a stale book jumping after a gap is not a mover',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [1, 'B', 1.8], [1.5, 'C', 1.8], [5.6, 'A', 1.8]],
      {},
      null,
    ],
    [
      'the same catch-up pre-match is a price in force and counts',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [1, 'B', 1.8], [1.5, 'C', 1.8], [5.6, 'A', 1.8]],
      { inPlay: false },
      { side: 'Home', dir: 'down', books: 3 },
    ],
    // Pre-match books price every few minutes; their first prices soon after kick-off are news.
    [
      'the first in-play prices after quiet pre-match ones make a move',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [6, 'A', 1.8], [6.2, 'B', 1.8], [6.5, 'C', 1.8]],
      { inPlay: 5 },
      { side: 'Home', dir: 'down', books: 3 },
    ],
    // A pre-match price and one from well into play (a reply lists both) skip what came between.
    [
      'a pre-match price against one long after kick-off is no move',
      [...openAll(['A', 'B', 'C'], 2.0, 0), [9.5, 'A', 1.8], [9.6, 'B', 1.8], [9.7, 'C', 1.8]],
      { inPlay: 5 },
      null,
    ],
    [
      'a lapse after play has started is still stale',
      [...openAll(['A', 'B', 'C'], 2.0, 5), [6, 'B', 1.8], [6.2, 'C', 1.8], [10.5, 'A', 1.8]],
      { inPlay: 5 },
      null,
    ],
    // One book moving three times is one book.
    [
      'one book moving repeatedly counts once',
      [...openAll(['A', 'B', 'C']), [1, 'A', 1.8], [2, 'A', 1.6], [3, 'A', 1.5], [3.5, 'B', 1.8]],
      {},
      null,
    ],
    // Line changes count as moves: the home line from -0.25 to -0.5 backs home.
    [
      'line changes of the handicap count',
      [
        [0, 'A', 1.9, -0.25],
        [0, 'B', 1.9, -0.25],
        [0, 'C', 1.9, -0.25],
        [2, 'A', 1.95, -0.5],
        [3, 'B', 1.95, -0.5],
        [4, 'C', 1.95, -0.5],
      ],
      {},
      { side: 'Home', dir: 'down', books: 3 },
    ],
    [
      'line and price moves join',
      [
        [0, 'A', 1.9, -0.25],
        [0, 'B', 1.9, -0.25],
        [0, 'C', 1.9, -0.25],
        [2, 'A', 1.95, -0.5],
        [3, 'B', 1.95, -0.5],
        [4, 'C', 1.75, -0.25],
      ],
      {},
      { side: 'Home', dir: 'down', books: 3 },
    ],
  ])('%s', (_name, caps, settings, want) => {
    const { inPlay, ...rest } = settings;
    const got = run(caps, { settings: rest, inPlay });
    if (!want) {
      expect(got).toEqual([]);
      return;
    }
    expect(got[0]?.fresh).toBe(true);
    expect(got[0].alert).toMatchObject({ side: want.side, dir: want.dir });
    expect(got[0].alert.books).toHaveLength(want.books);
  });

  it('the stale gap is what separates a rhythm from a lapse', () => {
    const just = STALE_GAP_MS / MIN;
    const caps: Cap[] = [...openAll(['A', 'B', 'C']), [just, 'A', 1.8], [just, 'B', 1.8], [just, 'C', 1.8]];
    expect(run(caps)).toHaveLength(1);
    const late: Cap[] = [...openAll(['A', 'B', 'C']), [just + 0.1, 'A', 1.8], [1, 'B', 1.8], [1, 'C', 1.8]];
    expect(run(late)).toEqual([]);
  });

  it('a fourth book extends the move instead of raising another; size and ends follow', () => {
    const got = run([
      ...openAll(['A', 'Pinnacle', 'C', 'D']),
      [1, 'Pinnacle', 1.8],
      [2, 'A', 1.86],
      [3, 'C', 1.86],
      [4, 'D', 1.84],
    ]);
    expect(got.map((r) => r.fresh)).toEqual([true, false]);
    const a = got[1].alert;
    expect(a.key).toBe(got[0].alert.key);
    expect(a.books).toEqual(['A', 'C', 'D', 'Pinnacle']);
    expect(a.from).toBe('2.00');
    expect(a.to).toBe('1.80'); // Pinnacle is the first of the preferred books that moved
    // A line change joining a priced move does not lend its line as a price.
    const mixed = run([
      [0, 'A', 1.9, -0.25],
      [0, 'Crown', 1.9, -0.25],
      [0, 'C', 1.9, -0.25],
      [2, 'Crown', 1.95, -0.5],
      [3, 'A', 1.75, -0.25],
      [4, 'C', 1.75, -0.25],
    ]);
    expect([mixed[0].alert.from, mixed[0].alert.to]).toEqual(['1.90', '1.75']);
    // The size is Pinnacle's own 2.00 → 1.80, not the mean of the four books.
    expect(Math.round(a.pct)).toBe(10);
    expect(moveBadgeText(a)).toBe('▼ 10 % · 4 家');
  });

  it('repeated captures and late arrivals add nothing; a new move after the window is new', () => {
    const caps: Cap[] = [
      ...openAll(['A', 'B', 'C']),
      [2, 'A', 1.86],
      [3, 'B', 1.86],
      [4, 'C', 1.86],
      [4, 'C', 1.86],
      [3.5, 'A', 1.86],
    ];
    expect(run(caps)).toHaveLength(1);
    const again: Cap[] = [...caps, [20, 'A', 1.7], [20.5, 'B', 1.7], [21, 'C', 1.7]];
    expect(run(again, { inPlay: false }).map((r) => r.fresh)).toEqual([true, true]);
  });
});

describe('the move badge names the change it shows', () => {
  const observe = (d: MoveDetector, book: string, min: number, price: number) =>
    d.observe(
      {
        matchId: 'm1',
        market: 'Match Winner',
        bookmaker: book,
        line: null,
        prices: { Away: price },
        at: T0 + min * MIN,
        playSince: Number.NEGATIVE_INFINITY,
      },
      S,
    );

  it('late prices far apart: the size is the named book move, not the mean', () => {
    const d = new MoveDetector();
    for (const [book, price] of [
      ['Bet365', 67.61],
      ['B', 45],
      ['C', 50],
    ] as const)
      observe(d, book, 0, price);
    observe(d, 'B', 1, 151);
    observe(d, 'C', 2, 151);
    const r = observe(d, 'Bet365', 3, 72.92);
    expect(r?.alert).toMatchObject({ side: 'Away', dir: 'up', from: '67.61', to: '72.92' });
    expect(r!.alert.pct).toBeCloseTo(7.85, 2);
    expect(moveBadgeText(r!.alert)).toBe('▲ 8 % · 3 家');
  });
});
