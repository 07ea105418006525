// The gold recharge: the checkout page is opened with a marker left behind,
// and "我已支付" asks the service to capture the order that marker names.
import { CODE } from './codes';
import { errorCode, errorText } from './errors';
import { idText, readRechargeMarker, removeRechargeMarker, writeRechargeMarker } from './markers';
import { TEXT } from './texts';
import { captureRecharge, createRecharge } from './wallet';

/** Whole gold to recharge, or null when the input is not a positive amount. */
export function rechargeGold(input: unknown): number | null {
  let n: number;
  if (typeof input === 'number') n = input;
  else if (typeof input === 'string' && input.trim() !== '') n = Number(input.trim());
  else return null;
  if (!Number.isFinite(n)) return null;
  const whole = Math.round(n);
  return whole >= 1 ? whole : null;
}

/** The recharge dialog's part of the panel state. */
export interface RechargeState {
  rechargeOpen: boolean;
  /** Bound to the recharge field; a number, or text while the field is being edited. */
  rechargeAmount: number | string;
  rechargeBusy: boolean;
  rechargeMessage: string;
  actionMessage: string;
}

export interface RechargeDeps {
  openUrl: (url: string) => Promise<unknown>;
  now: () => number;
  /** The balance changed: show it again. */
  reloadWallet: () => Promise<void>;
}

export class Recharge {
  constructor(
    private readonly state: RechargeState,
    private readonly deps: RechargeDeps,
  ) {}

  open(): void {
    this.state.rechargeOpen = true;
  }

  close(): void {
    if (this.state.rechargeBusy) return;
    this.state.rechargeOpen = false;
    this.state.rechargeMessage = '';
  }

  /** "前往支付". */
  async pay(): Promise<void> {
    if (this.state.rechargeBusy) return;
    const gold = rechargeGold(this.state.rechargeAmount);
    if (gold === null) {
      this.state.rechargeMessage = TEXT.badAmount;
      return;
    }
    this.state.rechargeBusy = true;
    this.state.rechargeMessage = '';
    try {
      const reply = await createRecharge(gold);
      const url = typeof reply?.payUrl === 'string' ? reply.payUrl.trim() : '';
      if (!url) {
        this.state.rechargeMessage = TEXT.rechargeDown;
        return;
      }
      writeRechargeMarker({ orderNo: idText(reply?.orderNo), ts: this.deps.now() });
      await this.deps.openUrl(url);
      this.state.rechargeMessage = TEXT.rechargeOpened;
    } catch (err) {
      this.state.rechargeMessage = errorText(err);
    } finally {
      this.state.rechargeBusy = false;
    }
  }

  /** "我已支付". */
  async capture(): Promise<void> {
    if (this.state.rechargeBusy) return;
    const marker = readRechargeMarker(this.deps.now());
    if (!marker) {
      this.state.rechargeMessage = TEXT.noRecharge;
      return;
    }
    this.state.rechargeBusy = true;
    try {
      await captureRecharge(marker.orderNo);
      removeRechargeMarker();
      this.state.rechargeOpen = false;
      this.state.rechargeMessage = '';
      this.state.actionMessage = TEXT.captured;
      await this.deps.reloadWallet();
    } catch (err) {
      this.state.rechargeMessage = errorCode(err) === CODE.rechargeNotCaptured ? TEXT.notCaptured : errorText(err);
    } finally {
      this.state.rechargeBusy = false;
    }
  }
}
