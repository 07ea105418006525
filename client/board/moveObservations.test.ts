import { describe, expect, it } from 'vitest';
import { inPlaySince, observationFromUpdate, observationsFromReply } from './moveObservations';

const T0 = Date.UTC(2026, 0, 1, 12, 0, 0);

describe('observations', () => {
  it('reads feed messages and reply entries into side prices; skips other markets and bad times', () => {
    const o = observationFromUpdate(
      {
        matchId: 'm',
        market: 'Asian Handicap',
        bookmaker: 'Bet365',
        handicapLine: -0.5,
        capturedAt: '2026-01-01T12:00:00',
        odds: '[{"value":"Home -0.5","odd":"1.90"},{"value":"Away +0.5","odd":"x"}]',
      },
      T0,
    );
    expect(o).toMatchObject({ line: -0.5, prices: { Home: 1.9 }, at: T0, playSince: T0 });
    expect(
      observationFromUpdate(
        {
          matchId: 'm',
          market: 'Corner Line',
          bookmaker: 'B',
          handicapLine: 9,
          capturedAt: '2026-01-01T12:00:00',
          odds: '[]',
        },
        T0,
      ),
    ).toBeNull();
    expect(
      observationFromUpdate(
        { matchId: 'm', market: 'Match Winner', bookmaker: 'B', handicapLine: null, capturedAt: null, odds: '[]' },
        T0,
      ),
    ).toBeNull();
    const list = observationsFromReply(
      'm',
      [
        {
          market: 'Goal Line',
          bookmakers: [
            {
              bookmaker: 'Crown',
              capturedAt: '2026-01-01T12:00:00Z',
              handicapLine: 2.5,
              odds: '[{"value":"Over 2.5","odd":"1.85"}]',
            },
          ],
        },
        {
          market: 'Both Teams Score',
          bookmakers: [{ bookmaker: 'Crown', capturedAt: '2026-01-01T12:00:00Z', handicapLine: null, odds: '[]' }],
        },
      ] as never,
      null,
    );
    expect(list).toEqual([
      {
        matchId: 'm',
        market: 'Goal Line',
        bookmaker: 'Crown',
        line: 2.5,
        prices: { Over: 1.85 },
        at: T0,
        playSince: null,
      },
    ]);
  });

  it('play starts at the kick-off of a match being played, and only then', () => {
    const kickoff = '2026-01-01T12:00:00';
    expect(inPlaySince({ status: 'IN_PLAY', kickoffTime: kickoff })).toBe(T0);
    expect(inPlaySince({ status: 'IN_PLAY', kickoffTime: '' })).toBe(Number.NEGATIVE_INFINITY);
    for (const status of ['PAUSED', 'NS', 'FINISHED']) expect(inPlaySince({ status, kickoffTime: kickoff })).toBeNull();
    expect(inPlaySince(undefined)).toBeNull();
  });
});
