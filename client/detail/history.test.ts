import { describe, expect, it } from 'vitest';
import { buildHistoryRows, formatClock, formatNet, historyMarkets } from './history';
import type { SnapshotPoint } from './records';

const pt = (
  bookmaker: string,
  market: string,
  capturedAt: string,
  pairs: [string, string][],
  extra: Partial<SnapshotPoint> = {},
): SnapshotPoint => ({
  bookmaker,
  market,
  capturedAt,
  handicapLine: null,
  odds: JSON.stringify(pairs.map(([value, odd]) => ({ value, odd }))),
  ...extra,
});

describe('formatClock', () => {
  const local = (iso: string): string => {
    const d = new Date(iso);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  };
  it.each([
    ['2025-03-01T09:05:00', local('2025-03-01T09:05:00Z')],
    ['2025-03-01T09:05:00.123456', local('2025-03-01T09:05:00Z')],
    ['2025-03-01T09:05:00+08:00', local('2025-03-01T01:05:00Z')],
    ['', ''],
    ['not a time', ''],
  ])('%s reads as %s', (text, clock) => expect(formatClock(text)).toBe(clock));
});

describe('buildHistoryRows', () => {
  it('skips equal prices, marks directions and nets from opening to current', () => {
    // Listed out of time order on purpose: steps follow the capture text.
    const points = [
      pt('Crown', 'Match Winner', '2025-03-01T10:20:00', [['Home', '1.95']]),
      pt('Crown', 'Match Winner', '2025-03-01T10:00:00', [['Home', '1.90']]),
      pt('Crown', 'Match Winner', '2025-03-01T10:10:00', [['Home', '1.900']]),
      pt('Crown', 'Match Winner', '2025-03-01T10:30:00', [['Home', '1.85']]),
    ];
    const [row] = buildHistoryRows(points);
    expect(row.history.map((s) => [s.odd, s.dir])).toEqual([
      ['1.85', 'down'],
      ['1.95', 'up'],
      ['1.90', 'flat'],
    ]);
    expect(row.opening.odd).toBe('1.90');
    expect(row.current.odd).toBe('1.85');
    expect(row.net).toBeCloseTo(-0.05, 10);
    expect(formatNet(row.net)).toBe('-0.05');
    expect(row.changed).toBe(true);
    expect(row.opening.at).toBe(formatClock('2025-03-01T10:00:00'));
  });

  it('a price that never moved is one unchanged step with net 0.00', () => {
    const rows = buildHistoryRows([
      pt('Crown', 'Match Winner', 'a', [['Draw', '3.2']]),
      pt('Crown', 'Match Winner', 'b', [['Draw', '3.20']]),
    ]);
    expect(rows).toHaveLength(1);
    expect(rows[0].history).toHaveLength(1);
    expect(rows[0].changed).toBe(false);
    expect(formatNet(rows[0].net)).toBe('0.00');
  });

  it.each([
    [0.1, '+0.10'],
    [-0.1, '-0.10'],
    [1.95 - 1.9, '+0.05'],
    [1e-17, '0.00'],
    [-1e-17, '0.00'],
  ])('net %s shows as %s', (net, text) => expect(formatNet(net)).toBe(text));

  it('groups the same selection across markets when no market is chosen, and splits by filter', () => {
    const points = [
      pt('Bet365', 'Goal Line', '2025-03-01T10:00:00', [['Over 2.5', '1.90']]),
      pt('Bet365', 'Over/Under', '2025-03-01T10:05:00', [['Over 2.5', '2.00']]),
    ];
    const all = buildHistoryRows(points);
    expect(all).toHaveLength(1);
    expect(all[0].market).toBe('Goal Line');
    expect(all[0].changed).toBe(true);
    const onlyOu = buildHistoryRows(points, 'Over/Under');
    expect(onlyOu.map((r) => [r.market, r.changed])).toEqual([['Over/Under', false]]);
    expect(historyMarkets([...points, points[0]])).toEqual(['Goal Line', 'Over/Under']);
  });

  it('orders changed rows first, then bookmaker and value', () => {
    const points = [
      pt('Crown', 'Match Winner', '1', [
        ['Home', '2'],
        ['Away', '3'],
      ]),
      pt('Bet365', 'Match Winner', '1', [
        ['Home', '2'],
        ['Away', '3'],
      ]),
      pt('Crown', 'Match Winner', '2', [
        ['Home', '2'],
        ['Away', '3.5'],
      ]),
    ];
    expect(buildHistoryRows(points).map((r) => `${r.bookmaker} ${r.value}`)).toEqual([
      'Crown Away',
      'Bet365 Away',
      'Bet365 Home',
      'Crown Home',
    ]);
  });

  it('opening-snapshot points older than the history become the opening step', () => {
    const opening = [pt('Crown', 'Match Winner', '2025-03-01T08:00:00', [['Home', '2.20']])];
    const hist = [pt('Crown', 'Match Winner', '2025-03-01T10:00:00', [['Home', '2.00']])];
    const [row] = buildHistoryRows([...opening, ...hist]);
    expect(row.opening.odd).toBe('2.20');
    expect(row.current.odd).toBe('2.00');
  });

  it('takes the half-time price from the latest HT point of the bookmaker by the side word', () => {
    const points = [
      pt('Crown', 'Over/Under', '2025-03-01T10:00:00', [
        ['Over 2.5', '1.9'],
        ['Under 2.5', '1.9'],
      ]),
      pt('Pinnacle', 'Over/Under', '2025-03-01T10:00:00', [['Over 2.5', '1.8']]),
    ];
    const ht = [
      pt(
        'Crown',
        'Goal Line',
        '2025-03-01T12:40:00',
        [
          ['Over 1.5', '1.70'],
          ['Under 1.5', '2.10'],
        ],
        { htSource: 'pre_ht_last_tick' },
      ),
      pt(
        'Crown',
        'Goal Line',
        '2025-03-01T12:40:00',
        [
          ['Over 1.5', '1.75'],
          ['Under 1.5', '2.05'],
        ],
        { htSource: 'current_snapshot' },
      ),
      pt('Crown', 'Goal Line', '2025-03-01T12:00:00', [['Over 2.5', '9.99']]),
      pt('Crown', 'Match Winner', '2025-03-01T12:50:00', [['Over', '9.99']]),
    ];
    const rows = buildHistoryRows(points, null, ht);
    const byKey = new Map(rows.map((r) => [`${r.bookmaker} ${r.value}`, r.ht]));
    // Equal capture texts: the later point in the list wins.
    expect(byKey.get('Crown Over 2.5')).toMatchObject({ odd: '1.75', source: 'current_snapshot', dir: 'flat' });
    expect(byKey.get('Crown Under 2.5')?.odd).toBe('2.05');
    expect(byKey.get('Pinnacle Over 2.5')).toBeNull();
  });

  it('skips points whose odds are not a JSON list', () => {
    expect(
      buildHistoryRows([pt('Crown', 'Match Winner', '1', []), { ...pt('Crown', 'Match Winner', '2', []), odds: '{' }]),
    ).toEqual([]);
  });
});
