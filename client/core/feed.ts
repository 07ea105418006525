// One multiplexed WebSocket for every watched match, and the manager that keeps
// its subscriptions in line with what the board wants. The feed address
// carries the access token: it is never logged.
import { endpoints } from './api';
import { isObject } from './json';

export type FeedMessageHandler = (id: string, channel: string, data: unknown) => void;
export type FeedStatusHandler = (connected: boolean) => void;

export interface FeedHandle {
  setSubs(ids: string[]): void;
  close(): void;
}

export type FeedFactory = (token: string, onMessage: FeedMessageHandler, onStatus: FeedStatusHandler) => FeedHandle;

export interface LiveHandlers {
  /** A message of the match `id` and the channel ("live", "odds") the feed sent it on. */
  onMessage(id: string, channel: string, message: unknown): void;
  onStatus?(id: string, connected: boolean): void;
}

export const MAX_SUBSCRIPTIONS = 1000;

/** Wait before reconnecting after the n-th close in a row (n ≥ 1): 2, 4, 8, 16, then 30 s. */
export function reconnectDelayMs(n: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.min(n, 5));
}

/** Wanted ids as texts, without repeats, in first-seen order, at most `cap`. */
export function orderSubscriptions(wanted: readonly (string | number)[], cap = MAX_SUBSCRIPTIONS): string[] {
  const seen = new Set<string>();
  for (const raw of wanted) {
    if (seen.size >= cap) break;
    seen.add(String(raw));
  }
  return [...seen];
}

/** Opens the feed in the background and keeps it open, reconnecting with back-off. */
export function openFeed(token: string, onMessage: FeedMessageHandler, onStatus: FeedStatusHandler): FeedHandle {
  let socket: WebSocket | null = null;
  let closed = false;
  let closes = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ids: string[] = [];
  let open = false;

  const send = (op: 'sub' | 'unsub', list: string[]) => socket?.send(JSON.stringify({ op, ids: list }));

  const scheduleReconnect = () => {
    closes += 1;
    timer = setTimeout(() => {
      timer = null;
      void connect();
    }, reconnectDelayMs(closes));
  };

  const handleMessage = (raw: unknown) => {
    if (typeof raw !== 'string') return;
    let msg: unknown;
    try {
      msg = JSON.parse(raw);
    } catch {
      return;
    }
    if (!isObject(msg)) return;
    if (msg.error === 'unauthorized') {
      // A rejected token stays rejected: stop for good.
      closed = true;
      onStatus(false);
      socket?.close();
      return;
    }
    if (msg.matchId == null || typeof msg.channel !== 'string') return;
    const id = String(msg.matchId);
    const data = isObject(msg.data) ? { ...msg.data, matchId: id } : msg.data;
    onMessage(id, msg.channel, data);
  };

  // Every way a connection ends or never starts: report it, try again later.
  const lost = () => {
    socket = null;
    open = false;
    onStatus(false);
    if (!closed) scheduleReconnect();
  };

  const connect = async () => {
    if (closed) return;
    let base: string;
    try {
      base = (await endpoints()).wsBase;
    } catch {
      if (!closed) lost();
      return;
    }
    if (closed) return;
    let ws: WebSocket;
    try {
      ws = new WebSocket(`${base}/feed?token=${encodeURIComponent(token)}`);
    } catch {
      // A malformed or refused address throws instead of closing.
      lost();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      closes = 0;
      open = true;
      onStatus(true);
      send('sub', ids);
    };
    ws.onmessage = (ev: MessageEvent) => {
      if (socket === ws) handleMessage(ev.data);
    };
    ws.onerror = () => {
      ws.close();
    };
    ws.onclose = () => {
      if (socket === ws) lost();
    };
  };

  void connect();

  return {
    setSubs(list: string[]) {
      const old = ids;
      ids = [...list];
      if (!open || !socket) return;
      const next = new Set(ids);
      const before = new Set(old);
      const gone = old.filter((id) => !next.has(id));
      const added = ids.filter((id) => !before.has(id));
      if (gone.length) send('unsub', gone);
      if (added.length) send('sub', added);
    },
    close() {
      closed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      socket?.close();
    },
  };
}

/** Keeps one feed subscribed to the ids its owner wants. */
export class LiveConnectionManager {
  handlers: LiveHandlers;
  max = MAX_SUBSCRIPTIONS;
  feedFactory: FeedFactory = openFeed;
  queue: Promise<unknown> = Promise.resolve();
  lastToken: string | null = null;
  disposed = false;
  feed: FeedHandle | null = null;
  feedConnected = false;
  feedSubs = new Set<string>();
  // Reports of a replaced feed are dropped: a late close of the old
  // connection must not mark the new one as down.
  private generation = 0;

  constructor(handlers: LiveHandlers) {
    this.handlers = handlers;
  }

  get size(): number {
    return this.feedSubs.size;
  }

  has(id: string): boolean {
    return this.feedSubs.has(id);
  }

  isConnected(id: string): boolean {
    return this.feedConnected && this.feedSubs.has(id);
  }

  connectedCount(): number {
    return this.feedConnected ? this.feedSubs.size : 0;
  }

  ids(): string[] {
    return [...this.feedSubs];
  }

  /** Queues one reconciliation; runs never overlap and keep call order. */
  sync(ids: readonly (string | number)[], token: string): Promise<void> {
    const run = this.queue.then(() => this.doSync(ids, token));
    this.queue = run.catch(() => undefined);
    return run;
  }

  async doSync(ids: readonly (string | number)[], token: string): Promise<void> {
    if (this.disposed) return;
    const list = orderSubscriptions(ids, this.max);
    if (token !== this.lastToken || !this.feed) {
      this.feed?.close();
      this.feed = null;
      this.feedConnected = false;
      this.feedSubs.clear();
      this.lastToken = token;
      const gen = ++this.generation;
      const current = () => gen === this.generation && !this.disposed;
      this.feed = this.feedFactory(
        token,
        (id, channel, data) => {
          if (current()) this.handlers.onMessage(id, channel, data);
        },
        (connected) => {
          if (!current()) return;
          this.feedConnected = connected;
          for (const id of this.feedSubs) this.handlers.onStatus?.(id, connected);
        },
      );
    }
    const wanted = new Set(list);
    for (const id of [...this.feedSubs]) {
      if (wanted.has(id)) continue;
      this.feedSubs.delete(id);
      this.handlers.onStatus?.(id, false);
    }
    for (const id of list) {
      if (this.feedSubs.has(id)) continue;
      this.feedSubs.add(id);
      this.handlers.onStatus?.(id, this.feedConnected);
    }
    this.feed.setSubs(list);
  }

  dispose(): void {
    this.disposed = true;
    this.feed?.close();
    this.feed = null;
    this.feedSubs.clear();
    this.feedConnected = false;
  }
}
