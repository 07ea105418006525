import { describe, expect, it } from 'vitest';
import { GOAL_LEDGER_KEY, GoalLedger } from './goalLedger';

describe('GoalLedger', () => {
  function mem(): Pick<Storage, 'getItem' | 'setItem'> {
    const m = new Map<string, string>();
    return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v) };
  }
  const g = (matchId: string, home: number, away: number) => ({ matchId, home, away });

  it('admits each (match, score) once, in one document and across two that share a storage', () => {
    const storage = mem();
    const main = new GoalLedger(storage);
    const widget = new GoalLedger(storage);
    expect(main.admit(g('1', 1, 0))).toBe(true);
    expect(main.admit(g('1', 1, 0))).toBe(false);
    expect(widget.admit(g('1', 1, 0))).toBe(false);
    expect(widget.admit(g('2', 1, 0))).toBe(true);
    expect(main.admit(g('2', 1, 0))).toBe(false);
    // A board mounted again later reads the same record.
    expect(new GoalLedger(storage).has(g('1', 1, 0))).toBe(true);
  });

  it('a reversal frees the scores above it, in the other window too', () => {
    const storage = mem();
    const main = new GoalLedger(storage);
    const widget = new GoalLedger(storage);
    main.admit(g('1', 1, 0));
    main.admit(g('1', 2, 0));
    widget.reverse('1', { home: 1, away: 0 });
    expect(main.admit(g('1', 2, 0))).toBe(true);
    expect(main.admit(g('1', 1, 0))).toBe(false);
  });

  it('forgets matches after six hours and survives unreadable storage', () => {
    const storage = mem();
    let now = 0;
    const ledger = new GoalLedger(storage, () => now);
    ledger.admit(g('old', 1, 0));
    now = 7 * 3600_000;
    ledger.admit(g('new', 1, 0));
    expect(Object.keys(JSON.parse(storage.getItem(GOAL_LEDGER_KEY)!))).toEqual(['new']);
    storage.setItem(GOAL_LEDGER_KEY, '{broken');
    expect(new GoalLedger(storage).admit(g('x', 0, 1))).toBe(true);
  });
});
