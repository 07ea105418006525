import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ apiRequest: vi.fn(), getEndpoints: vi.fn() }));
vi.mock('../host', () => host);

let f: typeof import('./feed');

/** Stand-in for the page's WebSocket: the test plays the server. */
class FakeSocket {
  static all: FakeSocket[] = [];
  url: string;
  sent: unknown[] = [];
  closedByClient = false;
  onopen: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  private ended = false;

  constructor(url: string) {
    this.url = url;
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.closedByClient = true;
    this.end();
  }
  // server side
  open() {
    this.onopen?.();
  }
  push(value: unknown) {
    this.onmessage?.({ data: typeof value === 'string' ? value : JSON.stringify(value) });
  }
  end() {
    if (this.ended) return;
    this.ended = true;
    queueMicrotask(() => this.onclose?.());
  }
  fail() {
    this.onerror?.();
  }
}

const sockets = () => FakeSocket.all;
const last = () => FakeSocket.all[FakeSocket.all.length - 1];
/** Lets pending promise callbacks (endpoint lookup, close events) run. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(async () => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
  host.getEndpoints
    .mockReset()
    .mockResolvedValue({ apiBase: 'http://127.0.0.1:8787/api/prognova', wsBase: 'ws://127.0.0.1:8787/ws' });
  vi.resetModules();
  f = await import('./feed');
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('orderSubscriptions', () => {
  it.each<[string, (string | number)[], number | undefined, string[]]>([
    ['drops repeats keeping first-seen order', ['a', 'b', 'a', 'c', 'b'], undefined, ['a', 'b', 'c']],
    ['turns ids into texts', [123, '123', 7], undefined, ['123', '7']],
    ['cuts after the cap', ['a', 'a', 'b', 'c'], 2, ['a', 'b']],
    ['empty', [], undefined, []],
  ])('%s', (_name, ids, cap, expected) => {
    expect(f.orderSubscriptions(ids, cap)).toEqual(expected);
  });

  it('keeps the first 1000 of 1500 distinct ids', () => {
    const ids = Array.from({ length: 1500 }, (_, i) => `m${i}`);
    expect(f.orderSubscriptions(ids)).toEqual(ids.slice(0, 1000));
  });
});

describe('openFeed', () => {
  function start(token = 'tok') {
    const onMessage = vi.fn();
    const onStatus = vi.fn();
    const handle = f.openFeed(token, onMessage, onStatus);
    return { handle, onMessage, onStatus };
  }

  it('connects to the feed address with the token encoded, once the endpoints are known', async () => {
    start('a b/c+d');
    expect(sockets()).toHaveLength(0);
    await settle();
    expect(sockets()).toHaveLength(1);
    expect(last().url).toBe('ws://127.0.0.1:8787/ws/feed?token=a%20b%2Fc%2Bd');
  });

  it('sends the whole list on open and only differences afterwards', async () => {
    const { handle, onStatus } = start();
    handle.setSubs(['a', 'b']);
    await settle();
    expect(last().sent).toEqual([]);
    last().open();
    expect(onStatus).toHaveBeenLastCalledWith(true);
    handle.setSubs(['b', 'c', 'd']);
    handle.setSubs(['b', 'c', 'd']);
    handle.setSubs(['d', 'e', 'c']);
    expect(last().sent).toEqual([
      { op: 'sub', ids: ['a', 'b'] },
      { op: 'unsub', ids: ['a'] },
      { op: 'sub', ids: ['c', 'd'] },
      { op: 'unsub', ids: ['b'] },
      { op: 'sub', ids: ['e'] },
    ]);
  });

  it('backs off 2, 4, 8, 16 then 30 s between failed attempts and resets after an open', async () => {
    const { onStatus } = start();
    await settle();
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      const before = sockets().length;
      last().end();
      await settle();
      let waited = 0;
      while (sockets().length === before) {
        await vi.advanceTimersByTimeAsync(1000);
        waited += 1000;
        if (waited > 60_000) throw new Error('no reconnection');
      }
      waits.push(waited);
    }
    expect(waits).toEqual([2000, 4000, 8000, 16000, 30000, 30000]);
    last().open();
    last().end();
    await settle();
    const before = sockets().length;
    await vi.advanceTimersByTimeAsync(1999);
    expect(sockets()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets()).toHaveLength(before + 1);
    expect(onStatus).toHaveBeenCalledWith(false);
  });

  it('an error closes the socket and leads to a reconnection', async () => {
    start();
    await settle();
    last().fail();
    expect(last().closedByClient).toBe(true);
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    expect(sockets()).toHaveLength(2);
  });

  it.each<[string, () => void]>([
    [
      'a WebSocket constructor that throws',
      () => {
        let refusals = 2;
        vi.stubGlobal(
          'WebSocket',
          class extends FakeSocket {
            constructor(url: string) {
              if (refusals-- > 0) throw new SyntaxError('The string did not match the expected pattern.');
              super(url);
            }
          },
        );
      },
    ],
    [
      'an endpoint lookup that fails',
      () => {
        host.getEndpoints
          .mockRejectedValueOnce(new Error('endpoints: not ready'))
          .mockRejectedValueOnce(new Error('endpoints: not ready'));
      },
    ],
  ])('%s counts as a close: reported, retried after 2 then 4 s, then connects', async (_name, breakIt) => {
    breakIt();
    const { onStatus } = start();
    await settle();
    expect(sockets()).toHaveLength(0);
    expect(onStatus.mock.calls).toEqual([[false]]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(onStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(onStatus).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3999);
    expect(sockets()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets()).toHaveLength(1);
    last().open();
    expect(onStatus).toHaveBeenLastCalledWith(true);
  });

  it('hands on messages with text ids and drops what it cannot read', async () => {
    const { onMessage } = start();
    await settle();
    last().open();
    last().push({ matchId: 123, channel: 'live', data: { status: 'IN_PLAY', score: null } });
    last().push({ matchId: '9', data: { a: 1 } });
    last().push({ matchId: null, channel: 'live', data: {} });
    last().push({ matchId: '9', channel: 5, data: {} });
    last().push('not json');
    last().push([1, 2]);
    last().push({ matchId: '9', channel: 'odds', data: 'plain' });
    expect(onMessage.mock.calls).toEqual([
      ['123', 'live', { status: 'IN_PLAY', score: null, matchId: '123' }],
      ['9', 'odds', 'plain'],
    ]);
  });

  it('stops for good on "unauthorized"', async () => {
    const { onStatus } = start();
    await settle();
    last().open();
    last().push({ error: 'unauthorized' });
    expect(onStatus).toHaveBeenLastCalledWith(false);
    expect(last().closedByClient).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sockets()).toHaveLength(1);
  });

  it('close cancels a pending reconnection, and a close before the endpoints arrive opens nothing', async () => {
    const a = start();
    await settle();
    last().end();
    await settle();
    a.handle.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets()).toHaveLength(1);

    const b = start();
    b.handle.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets()).toHaveLength(1);
  });
});

describe('LiveConnectionManager', () => {
  function manager() {
    const onMessage = vi.fn();
    const onStatus = vi.fn();
    const m = new f.LiveConnectionManager({ onMessage, onStatus });
    return { m, onMessage, onStatus };
  }

  it('starts with the documented fields', () => {
    const { m } = manager();
    expect(m.max).toBe(1000);
    expect(m.feedFactory).toBe(f.openFeed);
    expect(m).toMatchObject({ lastToken: null, disposed: false, feed: null, feedConnected: false });
    expect(m.size).toBe(0);
  });

  it('subscribes once per id and sends only differences', async () => {
    const { m, onStatus } = manager();
    await m.sync(['a', 'b', 'a'], 't');
    await settle();
    expect(m.ids()).toEqual(['a', 'b']);
    expect(m.connectedCount()).toBe(0);
    expect(onStatus.mock.calls).toEqual([
      ['a', false],
      ['b', false],
    ]);
    onStatus.mockClear();

    last().open();
    expect(onStatus.mock.calls).toEqual([
      ['a', true],
      ['b', true],
    ]);
    expect(m.connectedCount()).toBe(2);
    expect(m.isConnected('a')).toBe(true);
    onStatus.mockClear();

    await m.sync(['b', 'c'], 't');
    await m.sync(['b', 'c'], 't');
    expect(onStatus.mock.calls).toEqual([
      ['a', false],
      ['c', true],
    ]);
    expect(m.has('a')).toBe(false);
    expect(sockets()).toHaveLength(1);
    expect(last().sent).toEqual([
      { op: 'sub', ids: ['a', 'b'] },
      { op: 'unsub', ids: ['a'] },
      { op: 'sub', ids: ['c'] },
    ]);
  });

  it('passes messages on with their channel', async () => {
    const { m, onMessage } = manager();
    await m.sync(['5'], 't');
    await settle();
    last().open();
    last().push({ matchId: 5, channel: 'odds', data: { market: 'Goal Line' } });
    expect(onMessage).toHaveBeenCalledWith('5', 'odds', { market: 'Goal Line', matchId: '5' });
  });

  it('replaces the feed when the token changes and ignores the old one afterwards', async () => {
    const { m, onStatus } = manager();
    await m.sync(['a', 'b'], 't1');
    await settle();
    const first = last();
    first.open();
    onStatus.mockClear();

    await m.sync(['a', 'b'], 't2');
    await settle();
    expect(first.closedByClient).toBe(true);
    expect(sockets()).toHaveLength(2);
    const second = last();
    expect(second.url).toContain('token=t2');
    expect(m.connectedCount()).toBe(0);
    second.open();
    expect(second.sent).toEqual([{ op: 'sub', ids: ['a', 'b'] }]);
    expect(m.connectedCount()).toBe(2);
    onStatus.mockClear();

    // A late report from the replaced connection changes nothing.
    first.onclose?.();
    first.onopen?.();
    expect(m.connectedCount()).toBe(2);
    expect(onStatus).not.toHaveBeenCalled();

    // An empty token is a token change too.
    await m.sync([], '');
    await settle();
    expect(last().url).toBe('ws://127.0.0.1:8787/ws/feed?token=');
    expect(m.size).toBe(0);
  });

  it('ignores status reports of a replaced feed that arrive after the new one opened', async () => {
    const { m, onStatus } = manager();
    const reports: ((connected: boolean) => void)[] = [];
    m.feedFactory = (_token, _onMessage, onFeedStatus) => {
      reports.push(onFeedStatus);
      return { setSubs: vi.fn(), close: vi.fn() };
    };
    await m.sync(['a'], 't1');
    reports[0](true);
    await m.sync(['a'], 't2');
    reports[1](true);
    onStatus.mockClear();
    reports[0](false);
    expect(m.feedConnected).toBe(true);
    expect(m.connectedCount()).toBe(1);
    expect(onStatus).not.toHaveBeenCalled();
  });

  it('subscribes at most 1000 ids', async () => {
    const { m } = manager();
    const ids = Array.from({ length: 1500 }, (_, i) => String(i));
    await m.sync(ids, 't');
    await settle();
    last().open();
    expect(m.size).toBe(1000);
    expect(last().sent).toEqual([{ op: 'sub', ids: ids.slice(0, 1000) }]);
  });

  it('runs syncs one after another in call order; a failed run does not stop later ones', async () => {
    const { m } = manager();
    const made: string[] = [];
    let calls = 0;
    m.feedFactory = (token) => {
      calls += 1;
      if (calls === 1) throw new Error('boom');
      made.push(token);
      return { setSubs: vi.fn(), close: vi.fn() };
    };
    const runs = [m.sync(['a'], 't1'), m.sync(['b'], 't2'), m.sync(['c', 'd'], 't3')];
    const results = await Promise.allSettled(runs);
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled', 'fulfilled']);
    expect(made).toEqual(['t2', 't3']);
    expect(m.ids()).toEqual(['c', 'd']);
    expect(m.lastToken).toBe('t3');
  });

  it('after dispose nothing reconnects and queued syncs do nothing', async () => {
    const { m, onStatus } = manager();
    await m.sync(['a'], 't');
    await settle();
    last().open();
    onStatus.mockClear();
    const queued = m.sync(['a', 'b'], 't9');
    m.dispose();
    await queued;
    await settle();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(sockets()).toHaveLength(1);
    expect(last().closedByClient).toBe(true);
    expect(onStatus).not.toHaveBeenCalled();
    expect(m.size).toBe(0);
    expect(m.connectedCount()).toBe(0);
    await m.sync(['x'], 'u');
    expect(sockets()).toHaveLength(1);
  });
});
