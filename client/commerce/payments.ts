// Unlock and purchase flows of one analysis panel, the card-payment
// confirmation with its schedule, and the gold recharge. The checkout page
// never calls back, so pending hand-offs are remembered in local storage and
// confirmed by asking the service.

import { openUrl as hostOpenUrl } from '../host';
import { errorCode, errorText } from './errors';
import {
  accessStateOf,
  buyPredictionWithGold,
  captureRecharge,
  confirmContentPayment,
  createRecharge,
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

export const CONTENT_PAY_PENDING_KEY = 'aa-viewer-content-pay-pending';
export const RECHARGE_PENDING_KEY = 'aa-viewer-recharge-pending';

/** A hand-off older than this is no longer confirmed. */
export const pendingMaxAgeMs = 1_800_000;

/** Waits before each automatic confirmation attempt. */
export const confirmDelaysMs: readonly number[] = [2000, 3000, 5000, 8000, 10000, 10000, 10000];

export const TEXT = {
  freeUnlocked: '已解锁，完整分析已展开',
  paidContent: '该分析为付费内容，请购买后查看',
  alreadyUnlocked: '已解锁',
  bought: (orderNo: string) => `购买成功（订单 ${orderNo}），完整分析已展开`,
  lowBalance: '金币余额不足，可充值后购买，或改用银行卡直付。',
  salesClosed: '该分析已停售，无法购买',
  couponUnlocked: '已用券解锁，完整分析已展开',
  channelDown: '支付通道暂不可用，请稍后重试或改用金币',
  handedOff: '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
  resuming: '检测到未确认的支付单，正在确认…',
  payConfirmed: '支付已确认，完整分析已展开',
  payFailed: '支付未完成或已超时，未扣款；可重试或改用金币。',
  exhausted: '渠道暂未确认。若已完成支付，点「再次确认」；不会重复扣款。',
  priceMissing: '价格缺失，请刷新后重试',
  badAmount: '请输入正整数金额',
  rechargeDown: '充值通道暂不可用，请稍后重试',
  rechargeOpened: '已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。',
  noRecharge: '没有待确认的充值单',
  captured: '充值已到账',
  notCaptured: '渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。',
} as const;

// ---- markers ------------------------------------------------------------------

export interface ContentPayMarker {
  payNo: string;
  predictionId: string;
  ts: number;
}

export interface RechargeMarker {
  orderNo: string;
  ts: number;
}

// Storage may be missing or refuse (quota, private mode): markers are a
// convenience, so every failure is ignored and the flow goes on.
function storageGet(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    /* ignored */
  }
}

function storageRemove(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    /* ignored */
  }
}

const idText = (v: unknown): string =>
  typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

function readMarker(key: string, required: string[], now: number): Record<string, unknown> | null {
  const text = storageGet(key);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const rec = value as Record<string, unknown>;
  for (const field of required) if (idText(rec[field]) === '') return null;
  // A marker without a time is treated as written at the epoch: always too old.
  const ts = typeof rec.ts === 'number' && Number.isFinite(rec.ts) ? rec.ts : 0;
  if (now - ts > pendingMaxAgeMs) return null;
  return { ...rec, ts };
}

export function readContentPayMarker(now = Date.now()): ContentPayMarker | null {
  const rec = readMarker(CONTENT_PAY_PENDING_KEY, ['payNo', 'predictionId'], now);
  return rec ? { payNo: idText(rec.payNo), predictionId: idText(rec.predictionId), ts: rec.ts as number } : null;
}

export function writeContentPayMarker(marker: ContentPayMarker): void {
  storageSet(CONTENT_PAY_PENDING_KEY, JSON.stringify(marker));
}

export function removeContentPayMarker(): void {
  storageRemove(CONTENT_PAY_PENDING_KEY);
}

export function readRechargeMarker(now = Date.now()): RechargeMarker | null {
  const rec = readMarker(RECHARGE_PENDING_KEY, ['orderNo'], now);
  return rec ? { orderNo: idText(rec.orderNo), ts: rec.ts as number } : null;
}

export function writeRechargeMarker(marker: RechargeMarker): void {
  storageSet(RECHARGE_PENDING_KEY, JSON.stringify(marker));
}

export function removeRechargeMarker(): void {
  storageRemove(RECHARGE_PENDING_KEY);
}

// ---- recharge amount ----------------------------------------------------------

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

// ---- panel state and flows --------------------------------------------------------

export type PayState = 'idle' | 'confirming' | 'pending' | 'failed' | 'exhausted';
export type DialogKind = 'gold' | 'channel';

/** The commerce part of an analysis panel's state; the view makes it reactive. */
export interface CommerceState {
  detail: PredictionRecord | null;
  balance: number | string | null;
  coupons: CouponRecord[];
  couponListShown: boolean;
  dialogKind: DialogKind | null;
  busy: boolean;
  actionError: string;
  actionMessage: string;
  rechargeOpen: boolean;
  /** Bound to the recharge field; a number, or text while the field is being edited. */
  rechargeAmount: number | string;
  rechargeBusy: boolean;
  rechargeMessage: string;
  payState: PayState;
  payText: string;
}

export function createCommerceState(): CommerceState {
  return {
    detail: null,
    balance: null,
    coupons: [],
    couponListShown: false,
    dialogKind: null,
    busy: false,
    actionError: '',
    actionMessage: '',
    rechargeOpen: false,
    rechargeAmount: 10,
    rechargeBusy: false,
    rechargeMessage: '',
    payState: 'idle',
    payText: '',
  };
}

export interface CommerceDeps {
  openUrl: (url: string) => Promise<unknown>;
  now: () => number;
}

/** What a flow found for an analysis that was not open when it finished. */
type Outcome = Partial<
  Pick<CommerceState, 'detail' | 'actionError' | 'actionMessage' | 'rechargeOpen' | 'rechargeMessage'>
>;

/** One card payment being confirmed, for the analysis it was started for. */
interface Round {
  payNo: string;
  predictionId: string;
  attempts: number;
}

export class CommerceController {
  private readonly deps: CommerceDeps;
  private gone = false;
  private round: Round | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private walletSeq = 0;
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
  }

  /** Attempts made in the current confirmation round. */
  get attemptCount(): number {
    return this.round?.attempts ?? 0;
  }

  get hasScheduledAttempt(): boolean {
    return this.timer !== null;
  }

  /** A card payment of the open analysis is being confirmed: no second payment is offered. */
  get confirming(): boolean {
    return this.state.payState === 'confirming' || this.state.payState === 'pending';
  }

  // ---- wallet ----

  async reloadWallet(): Promise<void> {
    const seq = ++this.walletSeq;
    const [wallet, coupons] = await Promise.all([
      getGoldWallet().catch(() => null),
      listUnlockCoupons().catch(() => [] as CouponRecord[]),
    ]);
    if (seq !== this.walletSeq) return; // a later reload owns the display
    if (wallet) this.state.balance = wallet.balance ?? null;
    this.state.coupons = Array.isArray(coupons) ? coupons : [];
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
        if (code === 103022) this.tell(id, { actionError: TEXT.paidContent });
        else if (code === 103029) {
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
        if (code === 106002 || code === 106010) {
          this.tell(id, { rechargeOpen: true, rechargeMessage: TEXT.lowBalance });
        } else if (code === 103023 || code === 104027) {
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
        if (errorCode(err) === 103029) {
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
        if (!this.isOpen(id) || this.gone) return;
        this.begin({ payNo, predictionId: id, attempts: 0 }, TEXT.handedOff);
        this.schedule(this.round!);
      } catch (err) {
        this.closeDialogOf(id);
        const code = errorCode(err);
        if (code === 104026 || code === 103029) {
          await this.reloadAnalysis(id);
          this.tell(id, { actionMessage: TEXT.alreadyUnlocked });
        } else if (code === 103023 || code === 104027) this.tell(id, { actionError: TEXT.salesClosed });
        else this.tell(id, { actionError: errorText(err) });
      }
    });
  }

  // ---- card-payment confirmation ----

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
    return round === this.round && !this.gone && this.isOpen(round.predictionId);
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
      if (errorCode(err) === 104029) return false;
      removeContentPayMarker();
      this.end(round, 'failed', errorText(err));
      return false;
    }
    if (reply?.unlocked === true) {
      removeContentPayMarker();
      this.end(round, 'idle', '');
      if (this.gone) return true;
      // Shown on the analysis it paid for, now or when it is opened again.
      await this.reloadAnalysis(round.predictionId);
      this.tell(round.predictionId, { actionMessage: TEXT.payConfirmed });
      await this.reloadWallet();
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
    if (this.gone || !this.isOpen(marker.predictionId)) return;
    const round: Round = { payNo: marker.payNo, predictionId: marker.predictionId, attempts: 0 };
    this.begin(round, TEXT.resuming);
    const unlocked = await this.attempt(round);
    // the attempt may have moved the state on while it was awaited
    if (unlocked || !this.owns(round) || (this.state.payState as PayState) === 'failed') return;
    this.schedule(round);
  }

  /** Resumes when the marker names the analysis `predictionId`. */
  resumeFor(predictionId: string): Promise<void> {
    const marker = readContentPayMarker(this.deps.now());
    if (!marker || marker.predictionId !== predictionId) return Promise.resolve();
    return this.resume(marker);
  }

  /** "再次确认": only a marker of the open analysis is confirmed here. */
  reconfirm(): Promise<void> {
    this.cancelTimer();
    const marker = readContentPayMarker(this.deps.now());
    if (!marker || !this.isOpen(marker.predictionId)) {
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
    this.state.busy = false;
  }

  /** The panel is gone: nothing is scheduled any more. */
  dispose(): void {
    this.gone = true;
    this.round = null;
    this.cancelTimer();
  }

  // ---- recharge ----

  openRecharge(): void {
    this.state.rechargeOpen = true;
  }

  closeRecharge(): void {
    if (this.state.rechargeBusy) return;
    this.state.rechargeOpen = false;
    this.state.rechargeMessage = '';
  }

  /** "前往支付". */
  async recharge(): Promise<void> {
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
      await this.reloadWallet();
    } catch (err) {
      this.state.rechargeMessage = errorCode(err) === 106602 ? TEXT.notCaptured : errorText(err);
    } finally {
      this.state.rechargeBusy = false;
    }
  }
}
