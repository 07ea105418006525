// The board's link to live data: the feed subscriptions for the matches it
// wants, and the polling fallback that runs while none of them is connected.
import { POLL_MS, RESYNC_MS } from './board';

/** At most one sync per this gap when the feed is lost. */
export const LOST_SYNC_GAP_MS = 5_000;

export interface LiveManagerLike {
  sync(ids: string[], token: string): Promise<unknown>;
  connectedCount(): number;
  dispose(): void;
}

export interface LiveHandlers {
  onMessage: (id: string, channel: string, message: unknown) => void;
  onStatus: (id: string, connected: boolean) => void;
}

export interface LiveLinkDeps {
  createLive: (handlers: LiveHandlers) => LiveManagerLike;
  getAccessToken: () => Promise<string | null>;
  /** The ids the board wants live now. */
  desiredIds: () => string[];
  onMessage: (id: string, channel: string, message: unknown) => void;
  /** A polling round; run at once when polling starts, then every POLL_MS unless idle. */
  pollRound: () => Promise<void>;
  state: { liveConnected: boolean; idle: boolean };
}

export class LiveLink {
  private live: LiveManagerLike | null = null;
  private desired: string[] = [];
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private resyncTimer: ReturnType<typeof setInterval> | null = null;
  private disposed = false;
  private lastLostSync = 0;

  constructor(private readonly deps: LiveLinkDeps) {}

  start(): void {
    if (this.live || this.disposed) return;
    this.live = this.deps.createLive({
      onMessage: (id, channel, message) => {
        if (!this.disposed) this.deps.onMessage(id, channel, message);
      },
      onStatus: () => this.onStatus(),
    });
    this.resyncTimer = setInterval(() => {
      if (!this.disposed && this.desired.length > 0 && this.connectedCount() < this.desired.length) void this.sync();
    }, RESYNC_MS);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.pollTimer) clearInterval(this.pollTimer);
    if (this.resyncTimer) clearInterval(this.resyncTimer);
    this.pollTimer = this.resyncTimer = null;
    this.live?.dispose();
  }

  connectedCount(): number {
    return this.live?.connectedCount() ?? 0;
  }

  get polling(): boolean {
    return this.pollTimer !== null;
  }

  async sync(): Promise<void> {
    if (this.disposed || !this.live) return;
    const live = this.live;
    const { state } = this.deps;
    const ids = [...this.deps.desiredIds()];
    this.desired = ids;
    try {
      if (ids.length === 0) {
        await live.sync([], '');
        if (this.disposed) return;
        state.liveConnected = false;
        this.updateFallback();
        return;
      }
      const token = await this.deps.getAccessToken();
      if (this.disposed) return;
      if (!token) {
        await live.sync([], '');
        if (this.disposed) return;
        this.updateFallback();
        return;
      }
      await live.sync(ids, token);
      if (this.disposed) return;
      state.liveConnected = live.connectedCount() > 0;
      this.updateFallback();
    } catch {
      if (!this.disposed) this.updateFallback();
    }
  }

  updateFallback(): void {
    if (this.disposed) return;
    const needed = this.desired.length > 0 && this.connectedCount() === 0;
    if (needed && !this.pollTimer) {
      this.pollTimer = setInterval(() => {
        if (!this.deps.state.idle) void this.deps.pollRound();
      }, POLL_MS);
      if (!this.deps.state.idle) void this.deps.pollRound();
    } else if (!needed && this.pollTimer) {
      clearInterval(this.pollTimer);
      this.pollTimer = null;
    }
  }

  private onStatus(): void {
    if (this.disposed) return;
    const connected = this.connectedCount() > 0;
    this.deps.state.liveConnected = connected;
    this.updateFallback();
    // The service ends a feed whose token expired or was replaced; the next
    // sync opens it with the current token instead of retrying the old one.
    if (!connected && this.desired.length > 0 && Date.now() - this.lastLostSync >= LOST_SYNC_GAP_MS) {
      this.lastLostSync = Date.now();
      void this.sync();
    }
  }
}
