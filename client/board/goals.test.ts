import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  armAudioUnlock,
  GOAL_LEDGER_KEY,
  GoalLedger,
  detectGoals,
  goalSentence,
  isInView,
  isTickStale,
  loadAlertSettings,
  normalizeAlertSettings,
  playWhistle,
  pushToast,
  raiseGoalAlert,
  resetAudioForTests,
  saveAlertSettings,
  snapshotScores,
  speakGoal,
  type GoalEvent,
  type GoalToast,
  type ScoredMatch,
} from './goals';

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

describe('goal sentence and settings', () => {
  it.each([
    ['home', 2, 1, '红队', '进球！主队 红队，比分 2 比 1'],
    ['away', 0, 1, '', '进球！客队得分，比分 0 比 1'],
    ['away', 3, 2, '蓝队', '进球！客队 蓝队，比分 3 比 2'],
  ] as const)('%s %d:%d %s', (side, h, a, team, text) => {
    expect(goalSentence(side, h, a, team)).toBe(text);
  });

  it.each([
    [
      { sound: 'yes', scope: 'everything', notify: 'no' },
      { sound: true, voice: false, scope: 'pinned', notify: true },
    ],
    [
      { sound: false, voice: true, scope: 'all', notify: false },
      { sound: false, voice: true, scope: 'all', notify: false },
    ],
    [null, { sound: true, voice: false, scope: 'pinned', notify: true }],
    [[true], { sound: true, voice: false, scope: 'pinned', notify: true }],
    ['text', { sound: true, voice: false, scope: 'pinned', notify: true }],
  ])('normalises %j', (input, out) => {
    expect(normalizeAlertSettings(input)).toEqual(out);
  });

  it('reads defaults from broken storage and round-trips a saved record', () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    store.set('aa-goal-alert', '{broken');
    expect(loadAlertSettings(storage)).toEqual({ sound: true, voice: false, scope: 'pinned', notify: true });
    saveAlertSettings({ sound: false, voice: true, scope: 'all', notify: false, extra: 1 }, storage);
    expect(JSON.parse(store.get('aa-goal-alert')!)).toEqual({ sound: false, voice: true, scope: 'all', notify: false });
    expect(loadAlertSettings(storage)).toEqual({ sound: false, voice: true, scope: 'all', notify: false });
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(loadAlertSettings(throwing)).toEqual({ sound: true, voice: false, scope: 'pinned', notify: true });
  });

  it('isTickStale is true without a tick and after 25 s', () => {
    expect(isTickStale(null, 1000)).toBe(true);
    expect(isTickStale(0, 1000)).toBe(true);
    expect(isTickStale(100_000, 125_000)).toBe(false);
    expect(isTickStale(100_000, 125_001)).toBe(true);
  });
});

describe('raiseGoalAlert', () => {
  const goal: GoalEvent = { type: 'goal', matchId: '7', side: 'home', home: 2, away: 1, elapsed: 60 };
  const cases = [
    {
      name: 'main, scope all, sound only',
      role: 'main',
      alive: true,
      pins: [],
      s: { sound: true, voice: false, scope: 'all' },
      out: { played: true, spoke: false },
    },
    {
      name: 'main, scope pinned, not pinned',
      role: 'main',
      alive: true,
      pins: ['8'],
      s: { sound: true, voice: true, scope: 'pinned' },
      out: { played: false, spoke: false },
    },
    {
      name: 'main, scope pinned, pinned, both',
      role: 'main',
      alive: true,
      pins: ['7'],
      s: { sound: true, voice: true, scope: 'pinned' },
      out: { played: true, spoke: true },
    },
    {
      name: 'widget while main alive stays quiet',
      role: 'widget',
      alive: true,
      pins: ['7'],
      s: { sound: true, voice: true, scope: 'all' },
      out: { played: false, spoke: false },
    },
    {
      name: 'widget after main went quiet',
      role: 'widget',
      alive: false,
      pins: [],
      s: { sound: false, voice: true, scope: 'all' },
      out: { played: false, spoke: true },
    },
  ] as const;
  it.each(cases)('$name', ({ role, alive, pins, s, out }) => {
    const whistle = vi.fn(() => true);
    const speak = vi.fn(() => true);
    const r = raiseGoalAlert(
      goal,
      { role, mainAlive: alive, pinnedIds: pins, teamName: '红队', settings: { ...s, notify: true } },
      { playWhistle: whistle, speakGoal: speak },
    );
    expect(r).toEqual(out);
    expect(whistle).toHaveBeenCalledTimes(out.played ? 1 : 0);
    if (out.spoke) expect(speak).toHaveBeenCalledWith('进球！主队 红队，比分 2 比 1');
  });

  it('a failing voice does not stop the whistle', () => {
    const r = raiseGoalAlert(
      goal,
      { role: 'main', mainAlive: true, pinnedIds: [], settings: { sound: true, voice: true, scope: 'all', notify: true } },
      {
        playWhistle: () => true,
        speakGoal: () => {
          throw new Error('no voice');
        },
      },
    );
    expect(r).toEqual({ played: true, spoke: false });
  });
});

describe('audio', () => {
  beforeEach(() => resetAudioForTests());

  function fakeAudio(state = 'running') {
    const calls: string[] = [];
    const param = (name: string) => ({
      setValueAtTime: (v: number, t: number) => calls.push(`${name}.set ${v}@${t.toFixed(2)}`),
      exponentialRampToValueAtTime: (v: number, t: number) => calls.push(`${name}.ramp ${v}@${t.toFixed(2)}`),
    });
    const ctx = {
      state,
      currentTime: 10,
      destination: {},
      resume: vi.fn(async () => undefined),
      createOscillator: () => ({
        type: '',
        frequency: param('freq'),
        connect: () => undefined,
        start: (t: number) => calls.push(`start@${t.toFixed(2)}`),
        stop: (t: number) => calls.push(`stop@${t.toFixed(2)}`),
      }),
      createGain: () => ({ gain: param('gain'), connect: () => undefined }),
    };
    class Ctor {
      constructor() {
        return ctx;
      }
    }
    return { calls, ctx, host: { AudioContext: Ctor as unknown as new () => AudioContext } };
  }

  it('plays two tones with the envelope and timing of the whistle', () => {
    const { calls, host } = fakeAudio();
    expect(playWhistle(host)).toBe(true);
    expect(calls).toEqual([
      'freq.set 2093@10.00',
      'gain.set 0.0001@10.00',
      'gain.ramp 0.3@10.02',
      'gain.ramp 0.0001@10.11',
      'start@10.00',
      'stop@10.14',
      'freq.set 2637@10.14',
      'gain.set 0.0001@10.14',
      'gain.ramp 0.3@10.16',
      'gain.ramp 0.0001@10.30',
      'start@10.14',
      'stop@10.33',
    ]);
  });

  it('returns false without audio support or when a node throws', () => {
    expect(playWhistle({})).toBe(false);
    resetAudioForTests();
    const { ctx, host } = fakeAudio();
    ctx.createOscillator = () => {
      throw new Error('boom');
    };
    expect(playWhistle(host)).toBe(false);
  });

  it('resumes a suspended context on the first pointer or key', () => {
    const { ctx, host } = fakeAudio('suspended');
    const target = new EventTarget();
    const h = { ...host, addEventListener: target.addEventListener.bind(target) as Window['addEventListener'] };
    armAudioUnlock(h);
    armAudioUnlock(h);
    target.dispatchEvent(new Event('keydown'));
    target.dispatchEvent(new Event('keydown'));
    expect(ctx.resume).toHaveBeenCalledTimes(1);
  });

  it('speaks in zh-CN at rate 1.05, and reports missing speech', () => {
    const spoken: Array<{ text: string; lang: string; rate: number }> = [];
    class U {
      lang = '';
      rate = 1;
      constructor(public text: string) {}
    }
    const host = {
      speechSynthesis: {
        speak: (u: U) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }),
      } as unknown as SpeechSynthesis,
      SpeechSynthesisUtterance: U as unknown as typeof SpeechSynthesisUtterance,
    };
    expect(speakGoal('进球！', host)).toBe(true);
    expect(spoken).toEqual([{ text: '进球！', lang: 'zh-CN', rate: 1.05 }]);
    expect(speakGoal('x', {})).toBe(false);
  });
});

describe('toasts and the in-view rule', () => {
  it('keeps the last five toasts', () => {
    let list: GoalToast[] = [];
    for (let k = 1; k <= 6; k++)
      list = pushToast(list, {
        key: k,
        matchId: 'm',
        side: 'home',
        home: k,
        away: 0,
        homeName: '',
        awayName: '',
        elapsed: null,
      });
    expect(list.map((t) => t.key)).toEqual([2, 3, 4, 5, 6]);
  });

  it.each([
    { name: 'no filter, no pin: every goal', filter: false, pins: [], visible: [], id: 'x', out: true },
    { name: 'filter active, hidden and unpinned', filter: true, pins: [], visible: ['a'], id: 'x', out: false },
    { name: 'filter active, pinned but hidden', filter: true, pins: ['x'], visible: ['a'], id: 'x', out: true },
    { name: 'pin present, visible match', filter: false, pins: ['p'], visible: ['x'], id: 'x', out: true },
    {
      name: 'pin present, match neither pinned nor visible',
      filter: false,
      pins: ['p'],
      visible: ['a'],
      id: 'x',
      out: false,
    },
  ])('$name', ({ filter, pins, visible, id, out }) => {
    expect(isInView(id, filter, new Set(pins), new Set(visible))).toBe(out);
  });
});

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
