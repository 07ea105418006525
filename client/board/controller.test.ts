import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as core from '../core/matches';
import type { MatchRecord } from '../core/types';
import { BoardController, type LiveHandlers, type LiveManagerLike } from './controller';
import { LiveMemory } from './listStore';

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away }, halftime: { home: 0, away: 0 } });

function serviceMatch(id: string, status: string, league = '英超', extra: Partial<MatchRecord> = {}): MatchRecord {
  return {
    id,
    status,
    statusShort: status === 'NS' ? 'NS' : '1H',
    elapsed: status === 'NS' ? null : 20,
    score: status === 'NS' ? null : ft(0, 0),
    kickoffTime: `2026-12-14T1${id.length}:00:00`,
    leagueName: league,
    leagueNameI18n: league,
    homeTeamName: `Home${id}`,
    homeTeamNameI18n: `主${id}`,
    awayTeamName: `Away${id}`,
    awayTeamNameI18n: `客${id}`,
    ...extra,
  };
}

/** In-memory service: lists by status, odds, live stats; records every path. */
function fakeService() {
  const matches = new Map<string, MatchRecord>();
  const paths: string[] = [];
  let failLists: string | null = null;
  const api = vi.fn(async (_method: string, path: string) => {
    paths.push(path);
    const url = new URL(path, 'http://svc');
    if (url.pathname === '/matches') {
      if (failLists) throw new Error(failLists);
      const status = url.searchParams.get('status');
      const all = [...matches.values()].filter((m) =>
        status === 'IN_PLAY' ? m.status === 'IN_PLAY' || m.status === 'PAUSED' : m.status === status,
      );
      const size = Number(url.searchParams.get('pageSize') ?? 100);
      const page = Number(url.searchParams.get('pageNum') ?? 1);
      return { records: all.slice((page - 1) * size, page * size).map((m) => ({ ...m })), total: all.length };
    }
    if (url.pathname.endsWith('/odds')) {
      return {
        markets: [
          {
            market: 'Asian Handicap',
            bookmakers: [
              {
                bookmaker: 'Crown',
                odds: JSON.stringify([
                  { value: 'Home -0.5', odd: '1.95' },
                  { value: 'Away +0.5', odd: '1.90' },
                ]),
                capturedAt: '2026-12-14T10:00:00',
              },
            ],
          },
        ],
      };
    }
    if (url.pathname.endsWith('/live-stats')) return { homeCorners: 2, awayCorners: 1 };
    throw new Error(`unexpected ${path}`);
  });
  return {
    api,
    matches,
    paths,
    failLists: (msg: string | null) => (failLists = msg),
    add: (...ms: MatchRecord[]) => ms.forEach((m) => matches.set(m.id, m)),
  };
}

class FakeLive implements LiveManagerLike {
  syncs: Array<[string[], string]> = [];
  subs: string[] = [];
  connected = false;
  disposed = false;
  constructor(public handlers: LiveHandlers) {}
  async sync(ids: string[], token: string) {
    this.syncs.push([ids, token]);
    this.subs = ids;
  }
  connectedCount() {
    return this.connected ? this.subs.length : 0;
  }
  dispose() {
    this.disposed = true;
  }
  setConnected(v: boolean) {
    this.connected = v;
    for (const id of this.subs) this.handlers.onStatus(id, v);
  }
}

function memStorage(init: Record<string, string> = {}): Storage {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, String(v)),
    removeItem: (k: string) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    get length() {
      return m.size;
    },
  };
}

function setup(opts: { storage?: Storage; token?: string | null; tokenNow?: () => string } = {}) {
  const svc = fakeService();
  const emitted: Array<[string, unknown]> = [];
  const alert = vi.fn(() => ({ played: true, spoke: false }));
  const notifyGoal = vi.fn();
  const win = new EventTarget();
  const doc = new EventTarget();
  let live!: FakeLive;
  const selectApplied = vi.fn();
  const storage = opts.storage ?? memStorage();
  const board = new BoardController({
    api: svc.api,
    getAccessToken: async () => (opts.tokenNow ? opts.tokenNow() : opts.token === undefined ? 'tok' : opts.token),
    createLive: (h) => (live = new FakeLive(h)),
    emit: (e, p) => void emitted.push([e, p]),
    core,
    storage,
    alert,
    notifyGoal,
    win: win as unknown as Window,
    doc: doc as unknown as Document,
    onSelectApplied: selectApplied,
    liveMemory: new LiveMemory(),
  });
  const events = (name: string) => emitted.filter(([e]) => e === name).map(([, p]) => p);
  return { svc, board, emitted, events, alert, notifyGoal, win, storage, selectApplied, live: () => live };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('BoardController', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-14T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('first reload lists in-play then upcoming, raises nothing, subscribes the in-play ids and ticks', async () => {
    const t = setup();
    t.svc.add(serviceMatch('2', 'NS'), serviceMatch('1', 'IN_PLAY'), serviceMatch('3', 'PAUSED'));
    t.board.start();
    await settle();
    expect(t.board.state.list.map((m) => m.id)).toEqual(['1', '3', '2']);
    expect(t.alert).not.toHaveBeenCalled();
    expect(t.notifyGoal).not.toHaveBeenCalled();
    expect(t.board.state.toasts).toEqual([]);
    expect(t.live().syncs.at(-1)).toEqual([['1', '3'], 'tok']);
    const firstTick = t.events('live://tick')[0] as { matches: MatchRecord[] };
    expect(firstTick.matches.map((m) => m.id)).toEqual(['1', '3']);
    expect(t.board.mainOdds.get('1')?.ah?.homeOdd).toBe('1.95');
    expect(t.board.liveStats.get('3')).toEqual({ homeCorners: 2, awayCorners: 1 });
    expect(t.board.liveStats.has('2')).toBe(false);
    t.board.dispose();
    expect(t.live().disposed).toBe(true);
  });

  it('feed odds of three books moving together raise one move without a request; its entry opens 变动 on it', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'), serviceMatch('2', 'IN_PLAY'));
    t.board.start();
    await settle();
    const requests = t.svc.paths.length;
    const odds = (bookmaker: string, odd: string, at: string) => ({
      matchId: '1',
      market: 'Match Winner',
      bookmaker,
      handicapLine: null,
      odds: JSON.stringify([
        { value: 'Home', odd },
        { value: 'Away', odd: '3.00' },
      ]),
      capturedAt: at,
    });
    const books = ['Bet365', 'Crown', 'Pinnacle'];
    for (const b of books) t.live().handlers.onMessage('1', 'odds', odds(b, '2.00', '2026-12-14T11:58:00'));
    books.forEach((b, i) => t.live().handlers.onMessage('1', 'odds', odds(b, '1.86', `2026-12-14T11:59:0${i}`)));
    expect(t.svc.paths.length).toBe(requests);
    expect(t.board.moves.alerts.value.map((a) => [a.matchId, a.side, a.dir, a.books.length])).toEqual([
      ['1', 'Home', 'down', 3],
    ]);
    expect(t.board.moves.badges.has('1')).toBe(true);

    t.board.openMove(t.board.moves.alerts.value[0]);
    expect(t.board.state.selected?.id).toBe('1');
    expect(t.board.state.detailTab).toBe('odds-history');
    expect(t.board.historyFocus.value).toEqual({ matchId: '1', market: 'Match Winner', side: 'Home' });
    t.board.dispose();
  });

  it('with move alerts set to pinned matches, an unpinned match raises none', async () => {
    const t = setup({ storage: memStorage({ 'aa-move-alert': JSON.stringify({ scope: 'pinned' }) }) });
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    const odds = (bookmaker: string, odd: string, at: string) => ({
      matchId: '1',
      market: 'Match Winner',
      bookmaker,
      handicapLine: null,
      odds: JSON.stringify([{ value: 'Home', odd }]),
      capturedAt: at,
    });
    for (const b of ['A', 'B', 'C']) t.live().handlers.onMessage('1', 'odds', odds(b, '2.00', '2026-12-14T11:58:00'));
    for (const b of ['A', 'B', 'C']) t.live().handlers.onMessage('1', 'odds', odds(b, '1.80', '2026-12-14T11:59:00'));
    expect(t.board.moves.alerts.value).toEqual([]);
    t.board.dispose();
  });

  it('a goal from the feed marks the row for 8 s, toasts for 30 s, alerts, broadcasts, and ticks within 1 s', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'), serviceMatch('2', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.live().setConnected(true);
    const ticksBefore = t.events('live://tick').length;
    t.live().handlers.onMessage('1', 'live', {
      matchId: '1',
      status: 'IN_PLAY',
      statusShort: '2H',
      elapsed: 63,
      score: { fulltime: { home: 1, away: 0 } },
    });
    expect(t.board.state.list[0].elapsed).toBe(63);
    expect(t.board.goalIds.has('1')).toBe(true);
    expect(t.board.state.toasts).toMatchObject([
      { matchId: '1', side: 'home', home: 1, away: 0, homeName: '主1', awayName: '客1', elapsed: 63 },
    ]);
    expect(t.alert).toHaveBeenCalledWith(
      expect.objectContaining({ type: 'goal', matchId: '1', side: 'home' }),
      expect.objectContaining({ role: 'main', mainAlive: true, teamName: '主1' }),
    );
    // The desktop notification goes the same way, once, with both names.
    expect(t.notifyGoal).toHaveBeenCalledTimes(1);
    expect(t.notifyGoal).toHaveBeenCalledWith(
      expect.objectContaining({ matchId: '1', side: 'home', home: 1, away: 0 }),
      { home: '主1', away: '客1' },
      [],
    );
    expect(t.events('goal://scored')).toEqual([
      { type: 'goal', matchId: '1', side: 'home', home: 1, away: 0, elapsed: 63, homeName: '主1', awayName: '客1' },
    ]);
    // a burst of messages yields one tick a second later
    t.live().handlers.onMessage('2', 'live', { matchId: '2', status: 'IN_PLAY', elapsed: 64, score: null });
    await vi.advanceTimersByTimeAsync(999);
    expect(t.events('live://tick')).toHaveLength(ticksBefore);
    await vi.advanceTimersByTimeAsync(1);
    const ticks = t.events('live://tick') as Array<{ matches: MatchRecord[] }>;
    expect(ticks).toHaveLength(ticksBefore + 1);
    expect(ticks.at(-1)!.matches.find((m) => m.id === '1')!.score).toContain('"home":1');
    await vi.advanceTimersByTimeAsync(7_000);
    expect(t.board.goalIds.has('1')).toBe(false);
    expect(t.board.state.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(22_000);
    expect(t.board.state.toasts).toHaveLength(0);
    t.board.dispose();
  });

  it('a goal in a match hidden by a competition filter and not pinned causes nothing', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY', '英超'), serviceMatch('2', 'IN_PLAY', '意甲'));
    t.board.start();
    await settle();
    t.board.state.leagueFilter = '英超';
    t.live().handlers.onMessage('2', 'live', {
      matchId: '2',
      status: 'IN_PLAY',
      score: { fulltime: { home: 0, away: 1 } },
    });
    expect(t.alert).not.toHaveBeenCalled();
    expect(t.board.state.toasts).toEqual([]);
    expect(t.events('goal://scored')).toEqual([]);
    // pinned, it counts although hidden
    t.board.togglePin('2');
    t.live().handlers.onMessage('2', 'live', {
      matchId: '2',
      status: 'IN_PLAY',
      score: { fulltime: { home: 0, away: 2 } },
    });
    expect(t.events('goal://scored')).toHaveLength(1);
    t.board.dispose();
  });

  it('a goal found by the 5 s in-play refresh is raised like a feed goal', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.svc.matches.get('1')!.score = ft(1, 1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.events('goal://scored').map((g) => (g as { side: string }).side)).toEqual(['home', 'away']);
    t.board.dispose();
  });

  it('runs the polling fallback while the feed is down and stops it once connected', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    const oddsCalls = () => t.svc.paths.filter((p) => p === '/matches/1/odds?scope=all').length;
    expect(t.board.polling).toBe(true);
    expect(t.board.state.pollingAlive).toBe(true);
    const afterFirst = oddsCalls();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(oddsCalls()).toBe(afterFirst + 1);
    t.live().setConnected(true);
    expect(t.board.polling).toBe(false);
    expect(t.board.state.liveConnected).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(oddsCalls()).toBe(afterFirst + 1);
    t.live().setConnected(false);
    expect(t.board.polling).toBe(true);
    expect(t.board.state.liveConnected).toBe(false);
    t.board.dispose();
  });

  it('a lost feed is synced again with the current token, at most once per 5 s', async () => {
    let token = 'tok-1';
    const t = setup({ tokenNow: () => token });
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.live().setConnected(true);
    const before = t.live().syncs.length;
    // The service ended the feed because its token was replaced by a refresh.
    token = 'tok-2';
    await vi.advanceTimersByTimeAsync(5_000);
    t.live().setConnected(false);
    t.live().setConnected(false);
    await settle();
    expect(t.live().syncs.slice(before)).toEqual([[['1'], 'tok-2']]);
    t.board.dispose();
  });

  it('with no in-play match wanted there is no subscription and no polling', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'NS'));
    t.board.start();
    await settle();
    expect(t.live().syncs.at(-1)).toEqual([[], '']);
    expect(t.board.polling).toBe(false);
    t.board.dispose();
  });

  it('without a token it drops subscriptions and polls', async () => {
    const t = setup({ token: null });
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    expect(t.live().syncs.at(-1)).toEqual([[], '']);
    expect(t.board.polling).toBe(true);
    t.board.dispose();
  });

  it('pauses after 5 min without activity, stops refreshing, and resumes on a key', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.live().setConnected(true);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(t.board.state.idle).toBe(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(t.board.state.idle).toBe(true);
    await settle();
    expect(t.live().syncs.at(-1)).toEqual([[], '']);
    const n = t.svc.paths.length;
    const ticks = t.events('live://tick').length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.svc.paths.slice(n)).toEqual([]);
    expect(t.events('live://tick').length).toBe(ticks);
    t.win.dispatchEvent(new Event('keydown'));
    expect(t.board.state.idle).toBe(false);
    await settle();
    expect(t.svc.paths.length).toBeGreaterThan(n);
    expect(t.live().syncs.at(-1)).toEqual([['1'], 'tok']);
    t.board.dispose();
  });

  it('pins keep the board awake, are stored and broadcast', async () => {
    const storage = memStorage({ 'aa-pinned-matches': '["9"]' });
    const t = setup({ storage });
    t.svc.add(serviceMatch('1', 'IN_PLAY'), serviceMatch('9', 'NS'));
    t.board.start();
    await settle();
    expect(t.board.visible.value.map((m) => m.id)).toEqual(['9', '1']);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(t.board.state.idle).toBe(false);
    t.board.togglePin('1');
    expect(storage.getItem('aa-pinned-matches')).toBe('["9","1"]');
    expect(t.events('live://pins').at(-1)).toEqual(['9', '1']);
    t.board.clearPins();
    expect(storage.getItem('aa-pinned-matches')).toBe('[]');
    expect(t.events('live://pins').at(-1)).toEqual([]);
    t.board.dispose();
  });

  it('keeps a select request pending until a reload brings the match in', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.board.requestSelect('5');
    expect(t.board.state.selected).toBeNull();
    t.svc.add(serviceMatch('5', 'IN_PLAY'));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.board.state.selected?.id).toBe('5');
    expect(t.selectApplied).toHaveBeenCalledTimes(1);
    expect(t.board.state.selectedOdds).not.toBeNull();
    expect(t.board.state.oddsUpdatedAt).toBe(Date.now());
    t.board.dispose();
  });

  it('shows a failed reload and keeps the list; the next reload clears the error', async () => {
    const t = setup();
    t.svc.add(serviceMatch('1', 'IN_PLAY'));
    t.board.start();
    await settle();
    t.svc.failLists('请求过于频繁');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.board.state.listError).toBe('请求过于频繁');
    expect(t.board.state.list.map((m) => m.id)).toEqual(['1']);
    t.svc.failLists(null);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.board.state.listError).toBe('');
    t.board.dispose();
  });

  it('the opening-bookmaker loader asks for no further batch once the board is disposed', async () => {
    const t = setup();
    for (let i = 0; i < 80; i++) t.svc.add(serviceMatch(`n${i}`, 'NS'));
    t.board.start();
    await vi.advanceTimersByTimeAsync(100); // the summaries cover the first 60 only
    const before = t.svc.paths.length;
    const serve = t.svc.api.getMockImplementation()!;
    t.svc.api.mockImplementation(async (method: string, path: string) => {
      await new Promise((r) => setTimeout(r, 50));
      return serve(method, path);
    });
    t.board.state.bookmakerFilter = 'Crown';
    // The first batch goes out with the filter; the board goes away while it is in flight.
    await vi.advanceTimersByTimeAsync(10);
    t.board.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    const asked = t.svc.paths.slice(before).filter((p) => p.endsWith('/odds?scope=all'));
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.length).toBeLessThanOrEqual(6);
  });

  it('a young board cache lets the first reload raise goals scored since it was written', async () => {
    const storage = memStorage();
    const first = setup({ storage });
    first.svc.add(serviceMatch('1', 'IN_PLAY'));
    first.board.start();
    await settle();
    first.board.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    const t = setup({ storage });
    t.svc.add(serviceMatch('1', 'IN_PLAY', '英超', { score: ft(0, 1) }));
    t.board.start();
    expect(t.board.state.list.map((m) => m.elapsed)).toEqual([null]);
    await settle();
    expect(t.events('goal://scored')).toMatchObject([{ matchId: '1', side: 'away', home: 0, away: 1 }]);
    t.board.dispose();
  });
});
