import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseFulltime } from '../core/score';
import { GoalDelay } from './goalDelay';
import { GoalWatch } from './goalWatch';
import { GoalLedger } from './goalLedger';
import type { GoalEvent } from './goalEvents';

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away } });
const row = (score: string, status = 'IN_PLAY') => ({ id: 'm1', status, score, elapsed: 60 });
const goals = (events: ReturnType<GoalWatch<{ goal: GoalEvent }>['detect']>) =>
  events.filter((e): e is GoalEvent => e.type === 'goal').map((g) => `${g.side}:${g.home}:${g.away}`);

function setup(ledger: GoalLedger | null = new GoalLedger()) {
  const delay = new GoalDelay<{ goal: GoalEvent }>();
  return { watch: new GoalWatch(() => ledger, delay), delay, ledger };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('GoalWatch', () => {
  it('finds nothing before a list was seen, then each goal once', () => {
    const { watch } = setup();
    expect(watch.ready).toBe(false);
    expect(watch.detect([row(ft(1, 0))])).toEqual([]);
    expect(watch.ready).toBe(true);
    expect(goals(watch.detect([row(ft(2, 1))]))).toEqual(['home:2:0', 'away:2:1']);
    // The same score by another path (the feed after a reload) is no news.
    expect(goals(watch.detectOne(row(ft(2, 1))))).toEqual([]);
  });

  it('a feed update of one record finds what a whole-list pass would', () => {
    const a = setup().watch;
    const b = setup().watch;
    a.detect([row(ft(0, 0))]);
    b.detect([row(ft(0, 0))]);
    expect(a.detectOne(row(ft(1, 0), 'PAUSED'))).toEqual(b.detect([row(ft(1, 0), 'PAUSED')]));
  });

  it('a rebase (a tick, a cached list) moves the baseline without finding goals', () => {
    const { watch } = setup();
    watch.detect([row(ft(0, 0))]);
    watch.rebase([row(ft(1, 0))]);
    expect(goals(watch.detect([row(ft(1, 0))]))).toEqual([]);
  });

  it('a score taken back frees the ledger and drops the goals waiting above it', () => {
    const { watch, delay } = setup();
    watch.detect([row(ft(0, 0))]);
    const [goal] = watch.detect([row(ft(1, 0))]) as GoalEvent[];
    const announced: string[] = [];
    delay.add({ goal }, 10_000, (x) => announced.push(`${x.goal.home}:${x.goal.away}`));
    expect(parseFulltime(watch.scoreOf(row(ft(1, 0))))).toEqual({ home: 0, away: 0 });
    watch.detect([row(ft(0, 0))]);
    expect(delay.size).toBe(0);
    expect(watch.scoreOf(row(ft(0, 0)))).toBe(ft(0, 0));
    vi.advanceTimersByTime(10_000);
    expect(announced).toEqual([]);
    // The goal given again is news again.
    expect(goals(watch.detect([row(ft(1, 0))]))).toEqual(['home:1:0']);
  });

  it('without a ledger every goal found is news; with a shared one, a goal the other window took is not', () => {
    const bare = setup(null).watch;
    bare.detect([row(ft(0, 0))]);
    expect(goals(bare.detect([row(ft(1, 0))]))).toEqual(['home:1:0']);

    const stored = new Map<string, string>();
    const storage = {
      getItem: (k: string) => stored.get(k) ?? null,
      setItem: (k: string, v: string) => void stored.set(k, v),
    };
    const { watch } = setup(new GoalLedger(storage));
    new GoalLedger(storage).admit({ matchId: 'm1', home: 1, away: 0 });
    watch.detect([row(ft(0, 0))]);
    expect(goals(watch.detect([row(ft(1, 0))]))).toEqual([]);
  });
});
