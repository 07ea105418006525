import { describe, expect, it } from 'vitest';
import { detectGoals, snapshotScores, type GoalEvent, type ScoredMatch } from './goalEvents';

const score = (home: number | null, away: number | null) =>
  JSON.stringify({ fulltime: { home, away }, halftime: { home: 0, away: 0 } });
const m = (id: string, s: string | null, status = 'IN_PLAY', elapsed: number | null = 50): ScoredMatch => ({
  id,
  score: s,
  status,
  elapsed,
});

describe('detectGoals', () => {
  const cases: Array<{
    name: string;
    before: string | null;
    after: string | null;
    sides: string[];
    /** The score each goal made, in order. */
    scores?: Array<[number, number]>;
  }> = [
    {
      name: '0-0 to 2-0 gives two home goals, 1:0 then 2:0',
      before: score(0, 0),
      after: score(2, 0),
      sides: ['home', 'home'],
      scores: [
        [1, 0],
        [2, 0],
      ],
    },
    {
      name: '2-2 to 5-2 in one update reads 3:2, 4:2, 5:2',
      before: score(2, 2),
      after: score(5, 2),
      sides: ['home', 'home', 'home'],
      scores: [
        [3, 2],
        [4, 2],
        [5, 2],
      ],
    },
    {
      name: '0-0 to 1-1 gives home at 1:0, then away at 1:1',
      before: score(0, 0),
      after: score(1, 1),
      sides: ['home', 'away'],
      scores: [
        [1, 0],
        [1, 1],
      ],
    },
    { name: 'a correction 1-0 to 0-0 gives nothing', before: score(1, 0), after: score(0, 0), sides: [] },
    {
      name: 'no fulltime pair gives nothing',
      before: score(1, 0),
      after: JSON.stringify({ home: 2, away: 0 }),
      sides: [],
    },
    { name: 'unreadable score gives nothing', before: score(1, 0), after: 'nope', sides: [] },
    { name: 'null value in the pair gives nothing', before: score(0, 0), after: score(1, null), sides: [] },
  ];
  it.each(cases)('$name', ({ before, after, sides, scores }) => {
    const base = snapshotScores(new Map(), [m('1', before)]);
    const events = detectGoals(base, [m('1', after)]).filter((e) => e.type === 'goal') as GoalEvent[];
    expect(events.map((e) => e.side)).toEqual(sides);
    if (scores) expect(events.map((e) => [e.home, e.away])).toEqual(scores);
    if (events.length) expect(events[0].elapsed).toBe(50);
  });

  it('raises nothing against an empty baseline', () => {
    expect(detectGoals(new Map(), [m('1', score(3, 0))])).toEqual([]);
  });

  it('keeps the baseline through a score without fulltime, lowers it on a correction and re-raises', () => {
    let base = snapshotScores(new Map(), [m('1', score(1, 0))]);
    base = snapshotScores(base, [m('1', null)]);
    expect(base.get('1')?.score).toEqual({ home: 1, away: 0 });
    expect(detectGoals(base, [m('1', score(1, 0))])).toEqual([]);
    base = snapshotScores(base, [m('1', score(0, 0))]);
    expect(detectGoals(base, [m('1', score(1, 0))]).filter((e) => e.type === 'goal')).toHaveLength(1);
  });

  it('reports status changes and drops ids that left the list', () => {
    const base = snapshotScores(new Map(), [m('1', score(0, 0), 'NS'), m('2', score(0, 0))]);
    expect(detectGoals(base, [m('1', score(0, 0), 'IN_PLAY')])).toEqual([
      { type: 'statusChange', matchId: '1', from: 'NS', to: 'IN_PLAY' },
    ]);
    expect([...snapshotScores(base, [m('1', null)]).keys()]).toEqual(['1']);
  });
});
