// The board's pause after a while without activity: no reloads, refreshes,
// ticks or subscriptions until the user is back. Pinned matches keep it awake.
import { IDLE_AFTER_MS, idleStep } from './board';

const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart', 'scroll'] as const;

export interface IdleDeps {
  state: { idle: boolean; pinnedIds: string[] };
  now: () => number;
  /** Back from the pause: the board catches up. */
  wake: () => void;
  stopped: () => boolean;
  /** Pause threshold; only automation builds shorten it. */
  afterMs?: number;
}

export class IdlePause {
  private lastActivityAt: number;

  constructor(private readonly deps: IdleDeps) {
    this.lastActivityAt = deps.now();
  }

  activity(): void {
    if (this.deps.stopped()) return;
    this.lastActivityAt = this.deps.now();
    if (this.deps.state.idle) {
      this.deps.state.idle = false;
      this.deps.wake();
    }
  }

  setAfterMs(ms: number): void {
    this.deps.afterMs = ms;
  }

  check(): void {
    const { state, stopped, now } = this.deps;
    if (stopped()) return;
    state.idle = idleStep(
      state.idle,
      state.pinnedIds.length,
      now(),
      this.lastActivityAt,
      this.deps.afterMs ?? IDLE_AFTER_MS,
    );
  }

  /** Listens for activity on `win`; returns the function that stops listening. */
  attach(win: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    const fn = () => this.activity();
    for (const ev of ACTIVITY_EVENTS) win.addEventListener(ev, fn, { passive: true });
    return () => {
      for (const ev of ACTIVITY_EVENTS) win.removeEventListener(ev, fn, { passive: true } as EventListenerOptions);
    };
  }
}
