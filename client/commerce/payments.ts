// Unlock and purchase flows of one analysis panel. The card payment's
// confirmation (confirmation.ts) and the gold recharge (recharge.ts) are parts
// of the same panel state, driven from here.

import { openUrl as hostOpenUrl } from '../host';
import { useLatest } from '../core/useLatest';
import { CODE } from './codes';
import { CardConfirmation } from './confirmation';
import { errorCode, errorText } from './errors';
import { idText, writeContentPayMarker } from './markers';
import { Recharge } from './recharge';
import type { CommerceState, DialogKind } from './state';
import { TEXT } from './texts';
import {
  accessStateOf,
  buyPredictionWithGold,
  getGoldWallet,
  getPrediction,
  isValidPrice,
  listUnlockCoupons,
  startContentPayment,
  unlockFreePrediction,
  unlockWithCoupon,
  type CouponRecord,
  type PredictionRecord,
} from './wallet';

export interface CommerceDeps {
  openUrl: (url: string) => Promise<unknown>;
  now: () => number;
}

/** What a flow found for an analysis that was not open when it finished. */
type Outcome = Partial<
  Pick<CommerceState, 'detail' | 'actionError' | 'actionMessage' | 'rechargeOpen' | 'rechargeMessage'>
>;

export class CommerceController {
  private readonly deps: CommerceDeps;
  private readonly card: CardConfirmation;
  private readonly recharges: Recharge;
  // Flows run per analysis: the user may leave one while its request is out
  // and open another, which must neither look busy nor receive its results.
  private readonly busyIds = new Set<string>();
  // Results for analyses that were not open when they came; shown on return.
  private readonly outcomes = new Map<string, Outcome>();

  constructor(
    readonly state: CommerceState,
    deps: Partial<CommerceDeps> = {},
  ) {
    this.deps = { openUrl: deps.openUrl ?? ((url) => hostOpenUrl(url)), now: deps.now ?? (() => Date.now()) };
    this.card = new CardConfirmation(
      {
        state,
        isOpen: (id) => this.isOpen(id),
        unlocked: async (id) => {
          await this.reloadAnalysis(id);
          this.tell(id, { actionMessage: TEXT.payConfirmed });
          await this.reloadWallet();
        },
      },
      this.deps.now,
    );
    this.recharges = new Recharge(state, { ...this.deps, reloadWallet: () => this.reloadWallet() });
  }

  /** Attempts made in the current confirmation round. */
  get attemptCount(): number {
    return this.card.attemptCount;
  }

  get hasScheduledAttempt(): boolean {
    return this.card.hasScheduledAttempt;
  }

  /** A card payment of the open analysis is being confirmed: no second payment is offered. */
  get confirming(): boolean {
    return this.card.confirming;
  }

  // ---- wallet ----

  // A later reload owns the display.
  private readonly wallet = useLatest(
    () =>
      Promise.all([getGoldWallet().catch(() => null), listUnlockCoupons().catch(() => [] as CouponRecord[])]),
    {
      onReply: ([wallet, coupons]) => {
        if (wallet) this.state.balance = wallet.balance ?? null;
        this.state.coupons = Array.isArray(coupons) ? coupons : [];
      },
    },
  );

  async reloadWallet(): Promise<void> {
    await this.wallet.quiet();
  }

  // ---- the open analysis ----

  private isOpen(id: string): boolean {
    const open = this.state.detail;
    return open != null && String(open.id) === id;
  }

  /** Applies a result to the panel while analysis `id` is open, else keeps it for its return. */
  private tell(id: string, outcome: Outcome): void {
    if (this.isOpen(id)) Object.assign(this.state, outcome);
    else this.outcomes.set(id, { ...this.outcomes.get(id), ...outcome });
  }

  private setDetail(id: string, record: PredictionRecord | null | undefined): void {
    if (record) this.tell(id, { detail: record });
  }

  private async reloadAnalysis(id: string): Promise<void> {
    try {
      this.setDetail(id, await getPrediction(id));
    } catch {
      // keep the analysis shown so far
    }
  }

  /**
   * The panel has opened analysis `id` (its record is in `state.detail`): show
   * what its flows found while it was away, and resume its card payment.
   */
  enter(id: string): Promise<void> {
    if (!this.isOpen(id)) return Promise.resolve();
    const found = this.outcomes.get(id);
    this.outcomes.delete(id);
    if (found) {
      const { detail, ...texts } = found;
      Object.assign(this.state, texts);
      // The kept record may be older than the one just loaded; read it again after the change.
      if (detail) void this.reloadAnalysis(id);
    }
    this.state.busy = this.busyIds.has(id);
    return this.resumeFor(id);
  }

  private async runBusy(fn: (id: string) => Promise<void>): Promise<void> {
    const detail = this.state.detail;
    if (!detail) return;
    const id = String(detail.id);
    if (this.busyIds.has(id)) return;
    this.busyIds.add(id);
    this.state.busy = true;
    this.state.actionError = '';
    try {
      await fn(id);
    } finally {
      this.busyIds.delete(id);
      if (this.isOpen(id)) this.state.busy = false;
    }
  }

  private closeDialogOf(id: string): void {
    if (this.isOpen(id)) this.state.dialogKind = null;
  }

  // ---- the four flows ----

  freeUnlock(): Promise<void> {
    if (accessStateOf(this.state.detail) !== 'LOCKED') return Promise.resolve();
    return this.runBusy(async (id) => {
      try {
        this.setDetail(id, await unlockFreePrediction(id));
        this.tell(id, { actionMessage: TEXT.freeUnlocked });
        await this.reloadWallet();
      } catch (err) {
        const code = errorCode(err);
        if (code === CODE.paidContent) this.tell(id, { actionError: TEXT.paidContent });
        else if (code === CODE.alreadyUnlocked) {
          await this.reloadAnalysis(id);
          this.tell(id, { actionMessage: TEXT.alreadyUnlocked });
        } else this.tell(id, { actionError: errorText(err) });
      }
    });
  }

  /** Opens the purchase confirmation for a locked analysis with a valid price. */
  openPurchase(kind: DialogKind): void {
    const d = this.state.detail;
    if (!d || accessStateOf(d) !== 'LOCKED' || this.state.busy || this.confirming) return;
    if (!isValidPrice(d.priceCents)) {
      this.state.actionError = TEXT.priceMissing;
      return;
    }
    this.state.actionError = '';
    this.state.dialogKind = kind;
  }

  closePurchase(): void {
    if (!this.state.busy) this.state.dialogKind = null;
  }

  /** "确认购买" in the purchase dialog. */
  confirmPurchase(): Promise<void> {
    if (this.state.dialogKind === 'gold') return this.buyWithGold();
    if (this.state.dialogKind === 'channel') return this.payByCard();
    return Promise.resolve();
  }

  buyWithGold(): Promise<void> {
    if (this.confirming) return Promise.resolve();
    return this.runBusy(async (id) => {
      let orderNo: string;
      try {
        const reply = await buyPredictionWithGold(id);
        orderNo = idText(reply?.orderNo);
      } catch (err) {
        this.closeDialogOf(id);
        const code = errorCode(err);
        if (code === CODE.lowBalance || code === CODE.lowBalanceForPrice) {
          this.tell(id, { rechargeOpen: true, rechargeMessage: TEXT.lowBalance });
        } else if (code === CODE.salesClosed || code === CODE.orderSalesClosed) {
          this.tell(id, { actionError: TEXT.salesClosed });
          await this.reloadAnalysis(id);
        } else this.tell(id, { actionError: errorText(err) });
        return;
      }
      this.closeDialogOf(id);
      this.tell(id, { actionMessage: TEXT.bought(orderNo) });
      try {
        this.setDetail(id, await getPrediction(id));
      } catch (err) {
        this.tell(id, { actionError: errorText(err) });
      }
      await this.reloadWallet();
    });
  }

  couponUnlock(coupon: CouponRecord): Promise<void> {
    if (this.confirming) return Promise.resolve();
    return this.runBusy(async (id) => {
      try {
        this.setDetail(id, await unlockWithCoupon(id, coupon.couponNo));
        if (this.isOpen(id)) this.state.couponListShown = false;
        this.tell(id, { actionMessage: TEXT.couponUnlocked });
        await this.reloadWallet();
      } catch (err) {
        if (errorCode(err) === CODE.alreadyUnlocked) {
          await this.reloadAnalysis(id);
          if (this.isOpen(id)) this.state.couponListShown = false;
          this.tell(id, { actionMessage: TEXT.alreadyUnlocked });
        } else this.tell(id, { actionError: errorText(err) });
      }
    });
  }

  payByCard(): Promise<void> {
    if (this.confirming) return Promise.resolve();
    return this.runBusy(async (id) => {
      try {
        const reply = await startContentPayment(id);
        this.closeDialogOf(id);
        if (reply?.unlocked === true) {
          this.setDetail(id, await getPrediction(id));
          this.tell(id, { actionMessage: TEXT.freeUnlocked });
          return;
        }
        const url = typeof reply?.payUrl === 'string' ? reply.payUrl.trim() : '';
        const payNo = idText(reply?.payNo);
        if (!url || !payNo) {
          this.tell(id, { actionError: TEXT.channelDown });
          return;
        }
        writeContentPayMarker({ payNo, predictionId: id, ts: this.deps.now() });
        await this.deps.openUrl(url);
        // Left meanwhile: the marker brings the confirmation back when the analysis is opened again.
        if (!this.isOpen(id) || this.card.disposed) return;
        this.card.start(payNo, id);
      } catch (err) {
        this.closeDialogOf(id);
        const code = errorCode(err);
        if (code === CODE.alreadyPaid || code === CODE.alreadyUnlocked) {
          await this.reloadAnalysis(id);
          this.tell(id, { actionMessage: TEXT.alreadyUnlocked });
        } else if (code === CODE.salesClosed || code === CODE.orderSalesClosed) this.tell(id, { actionError: TEXT.salesClosed });
        else this.tell(id, { actionError: errorText(err) });
      }
    });
  }

  // ---- card-payment confirmation ----

  /** Resumes when the marker names the analysis `predictionId`. */
  resumeFor(predictionId: string): Promise<void> {
    return this.card.resumeFor(predictionId);
  }

  /** "再次确认": only a marker of the open analysis is confirmed here. */
  reconfirm(): Promise<void> {
    return this.card.reconfirm();
  }

  /** The analysis was left: stop confirming, keep the marker for a later resume. */
  leave(): void {
    this.card.leave();
    this.state.busy = false;
  }

  /** The panel is gone: nothing is scheduled any more. */
  dispose(): void {
    this.card.dispose();
  }

  // ---- recharge ----

  openRecharge(): void {
    this.recharges.open();
  }

  closeRecharge(): void {
    this.recharges.close();
  }

  /** "前往支付". */
  recharge(): Promise<void> {
    return this.recharges.pay();
  }

  /** "我已支付". */
  capture(): Promise<void> {
    return this.recharges.capture();
  }
}
