// The card payment's confirmation: the checkout page never calls back, so the
// panel asks the service on a schedule, and again when the analysis it paid
// for is opened with its marker still there.
import { CODE } from './codes';
import { errorCode, errorText } from './errors';
import { readContentPayMarker, removeContentPayMarker, type ContentPayMarker } from './markers';
import { TEXT } from './texts';
import { confirmContentPayment } from './wallet';

/** Waits before each automatic confirmation attempt. */
export const confirmDelaysMs: readonly number[] = [2000, 3000, 5000, 8000, 10000, 10000, 10000];

export type PayState = 'idle' | 'confirming' | 'pending' | 'failed' | 'exhausted';

export interface ConfirmationState {
  payState: PayState;
  payText: string;
}

export interface ConfirmationHost {
  readonly state: ConfirmationState;
  /** Analysis `id` is the one the panel shows. */
  isOpen(id: string): boolean;
  /** The payment unlocked analysis `id`: show it so, now or when it is opened again. */
  unlocked(id: string): Promise<void>;
}

/** One card payment being confirmed, for the analysis it was started for. */
interface Round {
  payNo: string;
  predictionId: string;
  attempts: number;
}

export class CardConfirmation {
  private round: Round | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private gone = false;

  constructor(
    private readonly host: ConfirmationHost,
    private readonly now: () => number,
  ) {}

  private get state(): ConfirmationState {
    return this.host.state;
  }

  /** Attempts made in the current round. */
  get attemptCount(): number {
    return this.round?.attempts ?? 0;
  }

  get hasScheduledAttempt(): boolean {
    return this.timer !== null;
  }

  /** The panel is gone: nothing is confirmed any more. */
  get disposed(): boolean {
    return this.gone;
  }

  /** A card payment of the open analysis is being confirmed: no second payment is offered. */
  get confirming(): boolean {
    return this.state.payState === 'confirming' || this.state.payState === 'pending';
  }

  /** The checkout page of `payNo` was opened for analysis `predictionId`. */
  start(payNo: string, predictionId: string): void {
    const round: Round = { payNo, predictionId, attempts: 0 };
    this.begin(round, TEXT.handedOff);
    this.schedule(round);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Makes `round` the one confirmation of the panel. */
  private begin(round: Round, text: string): void {
    this.cancelTimer();
    this.round = round;
    this.state.payState = 'confirming';
    this.state.payText = text;
  }

  /** Still the panel's round, and its analysis still open. */
  private owns(round: Round): boolean {
    return round === this.round && !this.gone && this.host.isOpen(round.predictionId);
  }

  private end(round: Round, payState: PayState, payText: string): void {
    if (!this.owns(round)) return;
    this.cancelTimer();
    this.round = null;
    this.state.payState = payState;
    this.state.payText = payText;
  }

  /** One confirmation attempt; yields whether the analysis is now unlocked. */
  private async attempt(round: Round): Promise<boolean> {
    let reply;
    try {
      reply = await confirmContentPayment(round.payNo);
    } catch (err) {
      if (errorCode(err) === CODE.payNotConfirmed) return false;
      removeContentPayMarker();
      this.end(round, 'failed', errorText(err));
      return false;
    }
    if (reply?.unlocked === true) {
      removeContentPayMarker();
      this.end(round, 'idle', '');
      if (this.gone) return true;
      await this.host.unlocked(round.predictionId);
      return true;
    }
    if (reply?.expired === true || reply?.status === 'FAILED' || reply?.status === 'CLOSED') {
      removeContentPayMarker();
      this.end(round, 'failed', (typeof reply.failReason === 'string' && reply.failReason) || TEXT.payFailed);
      return false;
    }
    return false;
  }

  private schedule(round: Round): void {
    if (!this.owns(round)) return;
    if (round.attempts >= confirmDelaysMs.length) {
      this.state.payState = 'exhausted';
      this.state.payText = TEXT.exhausted;
      return;
    }
    const delay = confirmDelaysMs[round.attempts];
    round.attempts++;
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.attempt(round).then((unlocked) => {
        if (unlocked || !this.owns(round) || this.state.payState === 'failed') return;
        this.state.payState = 'pending';
        this.schedule(round);
      });
    }, delay);
  }

  /** Confirms a hand-off found in its marker: one attempt now, then the schedule. */
  private async resume(marker: ContentPayMarker): Promise<void> {
    if (this.gone || !this.host.isOpen(marker.predictionId)) return;
    const round: Round = { payNo: marker.payNo, predictionId: marker.predictionId, attempts: 0 };
    this.begin(round, TEXT.resuming);
    const unlocked = await this.attempt(round);
    // the attempt may have moved the state on while it was awaited
    if (unlocked || !this.owns(round) || (this.state.payState as PayState) === 'failed') return;
    this.schedule(round);
  }

  /** Resumes when the marker names the analysis `predictionId`. */
  resumeFor(predictionId: string): Promise<void> {
    const marker = readContentPayMarker(this.now());
    if (!marker || marker.predictionId !== predictionId) return Promise.resolve();
    return this.resume(marker);
  }

  /** "再次确认": only a marker of the open analysis is confirmed here. */
  reconfirm(): Promise<void> {
    this.cancelTimer();
    const marker = readContentPayMarker(this.now());
    if (!marker || !this.host.isOpen(marker.predictionId)) {
      this.round = null;
      this.state.payState = 'idle';
      this.state.payText = '';
      return Promise.resolve();
    }
    return this.resume(marker);
  }

  /** The analysis was left: stop confirming, keep the marker for a later resume. */
  leave(): void {
    this.round = null;
    this.cancelTimer();
    this.state.payState = 'idle';
    this.state.payText = '';
  }

  dispose(): void {
    this.gone = true;
    this.round = null;
    this.cancelTimer();
  }
}
