import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api';
import { FakeService } from './test-support';

const svc = vi.hoisted(() => ({ current: null as null | FakeService }));
vi.mock('../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/api')>()),
  api: (...args: Parameters<FakeService['api']>) => svc.current!.api(...args),
}));
vi.mock('../core/session', () => ({ getAccessToken: async () => 'tok' }));
vi.mock('../host', () => ({ openUrl: vi.fn() }));

import {
  CONTENT_PAY_PENDING_KEY,
  RECHARGE_PENDING_KEY,
  readContentPayMarker,
  writeContentPayMarker,
} from './markers';
import { CommerceController } from './payments';
import { createCommerceState, type CommerceState } from './state';
import { rechargeGold } from './recharge';
import { TEXT } from './texts';
import type { PredictionRecord } from './wallet';

const T0 = Date.parse('2026-03-01T10:00:00Z');
const LOCKED: PredictionRecord = { id: 'p1', accessState: 'LOCKED', priceCents: 1990 };
const UNLOCKED: PredictionRecord = { id: 'p1', accessState: 'UNLOCKED', reason: 'why' };

let s: FakeService;
let state: CommerceState;
let ctl: CommerceController;
let opened: string[];
let openUrl: ReturnType<typeof vi.fn<(url: string) => Promise<void>>>;

function setup(detail: PredictionRecord | null = { ...LOCKED }) {
  state = createCommerceState();
  state.detail = detail;
  opened = [];
  openUrl = vi.fn(async (url: string) => {
    opened.push(url);
  });
  ctl = new CommerceController(state, { openUrl });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  s = new FakeService();
  svc.current = s;
  s.on('GET /gold', { balance: '1,250' }).on('GET /predictions/unlock-coupons', [{ couponNo: 'C1' }]);
  s.on('GET /predictions/p1', UNLOCKED);
  setup();
});

afterEach(() => {
  ctl.dispose();
  vi.useRealTimers();
});

const marker = (key: string) => {
  const t = localStorage.getItem(key);
  return t === null ? null : JSON.parse(t);
};

describe('markers', () => {
  it('storage failures are ignored and the hand-off goes on', async () => {
    const boom = () => {
      throw new Error('storage denied');
    };
    vi.stubGlobal('localStorage', { getItem: boom, setItem: boom, removeItem: boom, clear: () => {} });
    try {
      expect(() => writeContentPayMarker({ payNo: 'X', predictionId: 'p1', ts: T0 })).not.toThrow();
      expect(readContentPayMarker(T0)).toBeNull();
      s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
      await ctl.payByCard();
      expect(opened).toEqual(['https://checkout.stripe.com/x']);
      expect(state.payState).toBe('confirming');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('card payment', () => {
  it('a start reply that is already unlocked opens no page', async () => {
    s.on('POST /orders/content-payments', { unlocked: true });
    await ctl.payByCard();
    expect(opened).toEqual([]);
    expect(state.actionMessage).toBe('已解锁，完整分析已展开');
    expect(state.detail).toEqual(UNLOCKED);
    expect(s.callsTo('GET /gold')).toHaveLength(0);
    expect(state.payState).toBe('idle');
  });

  it('a blank payUrl shows the channel text and writes no marker', async () => {
    s.on('POST /orders/content-payments', { unlocked: false, payUrl: '   ', payNo: 'PN1' });
    await ctl.payByCard();
    expect(state.actionError).toBe('支付通道暂不可用，请稍后重试或改用金币');
    expect(localStorage.getItem(CONTENT_PAY_PENDING_KEY)).toBeNull();
    expect(opened).toEqual([]);
  });

  it('hands off, then the first automatic attempt unlocks', async () => {
    s.on('POST /orders/content-payments', { payUrl: ' https://checkout.stripe.com/x ', payNo: 'PN1' });
    let confirmed = false;
    s.on('POST /orders/content-payments/PN1/confirm', () => ({ unlocked: confirmed }));
    state.dialogKind = 'channel';
    await ctl.payByCard();
    expect(opened).toEqual(['https://checkout.stripe.com/x']);
    expect(state.dialogKind).toBeNull();
    expect(marker(CONTENT_PAY_PENDING_KEY)).toEqual({ payNo: 'PN1', predictionId: 'p1', ts: T0 });
    expect(state.payState).toBe('confirming');
    expect(state.payText).toBe(TEXT.handedOff);

    await vi.advanceTimersByTimeAsync(1999);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(state.payState).toBe('pending');
    confirmed = true;
    await vi.advanceTimersByTimeAsync(3000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(2);
    expect(state.payState).toBe('idle');
    expect(state.payText).toBe('');
    expect(state.actionMessage).toBe('支付已确认，完整分析已展开');
    expect(state.detail).toEqual(UNLOCKED);
    expect(state.balance).toBe('1,250');
    expect(localStorage.getItem(CONTENT_PAY_PENDING_KEY)).toBeNull();
    expect(ctl.hasScheduledAttempt).toBe(false);
  });

  it('CLOSED without failReason fails with the default text and removes the marker', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.on('POST /orders/content-payments/PN1/confirm', { unlocked: false, status: 'CLOSED', failReason: '' });
    await ctl.payByCard();
    await vi.advanceTimersByTimeAsync(2000);
    expect(state.payState).toBe('failed');
    expect(state.payText).toBe('支付未完成或已超时，未扣款；可重试或改用金币。');
    expect(localStorage.getItem(CONTENT_PAY_PENDING_KEY)).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(1);
  });

  it.each([
    ['expired with a reason', { expired: true, failReason: '已过期' }, '已过期'],
    ['FAILED', { status: 'FAILED' }, TEXT.payFailed],
  ])('final reply: %s', async (_n, reply, text) => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.on('POST /orders/content-payments/PN1/confirm', reply);
    await ctl.payByCard();
    await vi.advanceTimersByTimeAsync(2000);
    expect([state.payState, state.payText]).toEqual(['failed', text]);
  });

  it('a confirmation error other than 104029 fails with its message', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.fail('POST /orders/content-payments/PN1/confirm', 500, '服务繁忙');
    await ctl.payByCard();
    await vi.advanceTimersByTimeAsync(2000);
    expect([state.payState, state.payText]).toEqual(['failed', '服务繁忙']);
    expect(localStorage.getItem(CONTENT_PAY_PENDING_KEY)).toBeNull();
  });

  it('104029 on every attempt: seven attempts, exhausted after 48 s, marker kept', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    const at: number[] = [];
    s.on('POST /orders/content-payments/PN1/confirm', () => {
      at.push(Date.now() - T0);
      throw new ApiError(104029, 'pending', 400);
    });
    await ctl.payByCard();
    await vi.advanceTimersByTimeAsync(47_999);
    expect(state.payState).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(at).toEqual([2000, 5000, 10_000, 18_000, 28_000, 38_000, 48_000]);
    expect(state.payState).toBe('exhausted');
    expect(state.payText).toBe('渠道暂未确认。若已完成支付，点「再次确认」；不会重复扣款。');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(at).toHaveLength(7);
    expect(marker(CONTENT_PAY_PENDING_KEY)?.payNo).toBe('PN1');

    // "再次确认" starts over: one attempt at once, then the schedule again
    await ctl.reconfirm();
    expect(at).toHaveLength(8);
    expect(state.payState).toBe('confirming');
    expect(state.payText).toBe(TEXT.resuming);
    await vi.advanceTimersByTimeAsync(2000);
    expect(at).toHaveLength(9);
  });

  it('an opener refusal is the action error and the marker stays', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://evil.example/x', payNo: 'PN1' });
    openUrl.mockRejectedValueOnce(new Error('open_url: not allowed'));
    await ctl.payByCard();
    expect(state.actionError).toBe('open_url: not allowed');
    expect(state.payState).toBe('idle');
    expect(marker(CONTENT_PAY_PENDING_KEY)?.payNo).toBe('PN1');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(0);
  });

  it.each([
    [104026, '', '已解锁', true],
    [103029, '', '已解锁', true],
    [103023, '该分析已停售，无法购买', '', false],
    [104027, '该分析已停售，无法购买', '', false],
    [999, 'service error 999', '', false],
  ])('start failing with %s', async (code, error, message, reloaded) => {
    s.fail('POST /orders/content-payments', code);
    state.dialogKind = 'channel';
    await ctl.payByCard();
    expect(state.dialogKind).toBeNull();
    expect([state.actionError, state.actionMessage]).toEqual([error, message]);
    expect(s.callsTo('GET /predictions/p1').length > 0).toBe(reloaded);
  });

  it('a 31-minute-old marker does not resume, and 再次确认 hides the bar', async () => {
    localStorage.setItem(
      CONTENT_PAY_PENDING_KEY,
      JSON.stringify({ payNo: 'OLD', predictionId: 'p1', ts: T0 - 31 * 60_000 }),
    );
    await ctl.resumeFor('p1');
    expect(state.payState).toBe('idle');
    state.payState = 'exhausted';
    state.payText = TEXT.exhausted;
    await ctl.reconfirm();
    expect([state.payState, state.payText]).toEqual(['idle', '']);
    expect(s.calls.filter((c) => c.path.includes('/confirm'))).toHaveLength(0);
  });

  it('a fresh marker for the opened analysis resumes at once; another analysis does not', async () => {
    localStorage.setItem(
      CONTENT_PAY_PENDING_KEY,
      JSON.stringify({ payNo: 'PN7', predictionId: 'p1', ts: T0 - 60_000 }),
    );
    s.fail('POST /orders/content-payments/PN7/confirm', 104029);
    await ctl.resumeFor('p2');
    expect(s.callsTo('POST /orders/content-payments/PN7/confirm')).toHaveLength(0);
    await ctl.resumeFor('p1');
    expect(s.callsTo('POST /orders/content-payments/PN7/confirm')).toHaveLength(1);
    expect([state.payState, state.payText]).toEqual(['confirming', TEXT.resuming]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(s.callsTo('POST /orders/content-payments/PN7/confirm')).toHaveLength(2);
    expect(state.payState).toBe('pending');
  });

  it('leaving the analysis stops the schedule but keeps the marker; dispose prevents new attempts', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.fail('POST /orders/content-payments/PN1/confirm', 104029);
    await ctl.payByCard();
    ctl.leave();
    expect(state.payState).toBe('idle');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(0);
    expect(marker(CONTENT_PAY_PENDING_KEY)?.payNo).toBe('PN1');

    await ctl.resumeFor('p1');
    ctl.dispose();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(1);
  });

  it('a reply that arrives after leaving does not touch the panel', async () => {
    let release!: () => void;
    s.on(
      'POST /orders/content-payments/PN1/confirm',
      () => new Promise((res) => (release = () => res({ status: 'FAILED', failReason: 'x' }))),
    );
    localStorage.setItem(CONTENT_PAY_PENDING_KEY, JSON.stringify({ payNo: 'PN1', predictionId: 'p1', ts: T0 }));
    const pending = ctl.resumeFor('p1');
    await vi.advanceTimersByTimeAsync(0);
    ctl.leave();
    release();
    await pending;
    expect([state.payState, state.payText]).toEqual(['idle', '']);
  });
});

describe('unlock and purchase flows', () => {
  it.each([
    ['success', null, { id: 'p1', accessState: 'UNLOCKED', reason: 'free' }, '', '已解锁，完整分析已展开'],
    ['paid content', 103022, LOCKED, '该分析为付费内容，请购买后查看', ''],
    ['already unlocked', 103029, UNLOCKED, '', '已解锁'],
    ['other', 42, LOCKED, 'service error 42', ''],
  ])('free unlock: %s', async (_n, code, detail, error, message) => {
    if (code === null) s.on('POST /predictions/p1/unlock', { id: 'p1', accessState: 'UNLOCKED', reason: 'free' });
    else s.fail('POST /predictions/p1/unlock', code);
    await ctl.freeUnlock();
    expect(state.detail).toEqual(detail);
    expect([state.actionError, state.actionMessage]).toEqual([error, message]);
    expect(state.busy).toBe(false);
  });

  it('free unlock does nothing unless the analysis is locked', async () => {
    setup({ ...UNLOCKED });
    await ctl.freeUnlock();
    expect(s.calls).toHaveLength(0);
  });

  it('gold purchase success closes the dialog, names the order and reloads', async () => {
    s.on('POST /orders', { orderNo: 'O-77' });
    state.dialogKind = 'gold';
    await ctl.confirmPurchase();
    expect(s.callsTo('POST /orders')[0].body).toEqual({ predictionId: 'p1' });
    expect(state.dialogKind).toBeNull();
    expect(state.actionMessage).toBe('购买成功（订单 O-77），完整分析已展开');
    expect(state.detail).toEqual(UNLOCKED);
    expect(state.coupons).toEqual([{ couponNo: 'C1' }]);
  });

  it.each([
    [
      106002,
      { rechargeOpen: true, rechargeMessage: '金币余额不足，可充值后购买，或改用银行卡直付。', actionError: '' },
      false,
    ],
    [
      106010,
      { rechargeOpen: true, rechargeMessage: '金币余额不足，可充值后购买，或改用银行卡直付。', actionError: '' },
      false,
    ],
    [103023, { rechargeOpen: false, rechargeMessage: '', actionError: '该分析已停售，无法购买' }, true],
    [104027, { rechargeOpen: false, rechargeMessage: '', actionError: '该分析已停售，无法购买' }, true],
    [500, { rechargeOpen: false, rechargeMessage: '', actionError: 'service error 500' }, false],
  ])('gold purchase failing with %s', async (code, expected, reloaded) => {
    s.fail('POST /orders', code);
    state.dialogKind = 'gold';
    await ctl.confirmPurchase();
    expect(state.dialogKind).toBeNull();
    expect(state).toMatchObject(expected);
    expect(s.callsTo('GET /predictions/p1').length > 0).toBe(reloaded);
  });

  it('a second click while busy does nothing', async () => {
    let release!: (v: unknown) => void;
    s.on('POST /orders', () => new Promise((res) => (release = res)));
    const first = ctl.buyWithGold();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.busy).toBe(true);
    await ctl.buyWithGold();
    await ctl.payByCard();
    await ctl.freeUnlock();
    ctl.openPurchase('gold');
    expect(state.dialogKind).toBeNull();
    release({ orderNo: 'O1' });
    await first;
    expect(s.calls.filter((c) => c.method === 'POST')).toHaveLength(1);
    expect(state.busy).toBe(false);
  });

  it.each([
    [{ ...LOCKED, priceCents: undefined }, 'gold', null, '价格缺失，请刷新后重试'],
    [{ ...LOCKED, priceCents: -5 }, 'channel', null, '价格缺失，请刷新后重试'],
    [{ ...LOCKED }, 'channel', 'channel', ''],
    [{ ...UNLOCKED }, 'gold', null, ''],
  ])('opening the purchase dialog for %o with %s', (detail, kind, dialog, error) => {
    setup(detail as PredictionRecord);
    state.actionError = 'old';
    ctl.openPurchase(kind as 'gold' | 'channel');
    expect(state.dialogKind).toBe(dialog);
    if (detail.accessState === 'LOCKED') expect(state.actionError).toBe(error);
  });

  it.each([
    ['success', null, { id: 'p1', accessState: 'UNLOCKED', reason: 'c' }, '', '已用券解锁，完整分析已展开'],
    ['already unlocked', 103029, UNLOCKED, '', '已解锁'],
    ['other', 7, LOCKED, 'service error 7', ''],
  ])('coupon unlock: %s', async (_n, code, detail, error, message) => {
    if (code === null)
      s.on('POST /predictions/p1/unlock-with-coupon', { id: 'p1', accessState: 'UNLOCKED', reason: 'c' });
    else s.fail('POST /predictions/p1/unlock-with-coupon', code);
    state.couponListShown = true;
    await ctl.couponUnlock({ couponNo: 'C1' });
    expect(s.callsTo('POST /predictions/p1/unlock-with-coupon')[0].body).toEqual({ couponNo: 'C1' });
    expect(state.detail).toEqual(detail);
    expect(state.couponListShown).toBe(code === 7);
    expect([state.actionError, state.actionMessage]).toEqual([error, message]);
  });

  it('a reply for an analysis that is no longer open is dropped', async () => {
    let release!: (v: unknown) => void;
    s.on('POST /predictions/p1/unlock', () => new Promise((res) => (release = res)));
    const run = ctl.freeUnlock();
    await vi.advanceTimersByTimeAsync(0);
    state.detail = { id: 'p2', accessState: 'LOCKED' };
    release({ id: 'p1', accessState: 'UNLOCKED' });
    await run;
    expect(state.detail).toEqual({ id: 'p2', accessState: 'LOCKED' });
  });
});

describe('leaving an analysis while its requests are out', () => {
  const B: PredictionRecord = { id: 'p2', accessState: 'LOCKED', priceCents: 990 };

  /** What the panel does when the user opens another analysis, or the same one again. */
  async function open(record: PredictionRecord) {
    ctl.leave();
    state.actionError = '';
    state.actionMessage = '';
    state.detail = { ...record };
    await ctl.enter(String(record.id));
  }

  /** Makes `route` answer only when released. */
  function hold(route: string, answer: () => unknown) {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    s.on(route, async () => {
      await gate;
      return answer();
    });
    return () => release();
  }

  const onB = () => ({
    detail: state.detail,
    busy: state.busy,
    actionError: state.actionError,
    actionMessage: state.actionMessage,
    rechargeOpen: state.rechargeOpen,
    payState: state.payState,
  });
  const untouchedB = {
    detail: B,
    busy: false,
    actionError: '',
    actionMessage: '',
    rechargeOpen: false,
    payState: 'idle',
  };

  const fail = (code: number) => () => {
    throw new ApiError(code, `service error ${code}`, 400);
  };

  it.each<[string, string, () => unknown, () => Promise<void>, Partial<CommerceState>]>([
    [
      'free unlock',
      'POST /predictions/p1/unlock',
      () => ({ id: 'p1', accessState: 'UNLOCKED', reason: 'free' }),
      () => ctl.freeUnlock(),
      { actionMessage: TEXT.freeUnlocked, detail: UNLOCKED },
    ],
    [
      'free unlock refused as paid content',
      'POST /predictions/p1/unlock',
      fail(103022),
      () => ctl.freeUnlock(),
      { actionError: TEXT.paidContent },
    ],
    [
      'gold purchase',
      'POST /orders',
      () => ({ orderNo: 'O-9' }),
      () => ctl.buyWithGold(),
      { actionMessage: TEXT.bought('O-9'), detail: UNLOCKED },
    ],
    [
      'gold purchase without enough gold',
      'POST /orders',
      fail(106002),
      () => ctl.buyWithGold(),
      { rechargeOpen: true, rechargeMessage: TEXT.lowBalance },
    ],
    [
      'coupon unlock',
      'POST /predictions/p1/unlock-with-coupon',
      () => ({ id: 'p1', accessState: 'UNLOCKED', reason: 'c' }),
      () => ctl.couponUnlock({ couponNo: 'C1' }),
      { actionMessage: TEXT.couponUnlocked, detail: UNLOCKED },
    ],
    [
      'card payment already unlocked at start',
      'POST /orders/content-payments',
      () => ({ unlocked: true }),
      () => ctl.payByCard(),
      { actionMessage: TEXT.freeUnlocked, detail: UNLOCKED },
    ],
    [
      'card payment of an analysis no longer sold',
      'POST /orders/content-payments',
      fail(104027),
      () => ctl.payByCard(),
      { actionError: TEXT.salesClosed },
    ],
  ])('%s: the reply lands on A, not on B', async (_n, route, answer, run, onA) => {
    const release = hold(route, answer);
    state.dialogKind = 'gold';
    const flow = run();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.busy).toBe(true);
    await open(B);
    // B is usable while A's request is out
    expect(state.busy).toBe(false);
    ctl.openPurchase('gold');
    expect(state.dialogKind).toBe('gold');
    release();
    await flow;
    expect(onB()).toEqual({ ...untouchedB, busy: false });
    expect(state.dialogKind).toBe('gold');
    expect(s.callsTo('GET /predictions/p2')).toHaveLength(0);

    // Back on A (loaded before the service changed it): its result is shown and,
    // when the flow changed the record, A is read again.
    state.dialogKind = null;
    const reads = s.callsTo('GET /predictions/p1').length;
    await open(LOCKED);
    await vi.advanceTimersByTimeAsync(0);
    expect(state).toMatchObject(onA);
    expect(s.callsTo('GET /predictions/p1').length > reads).toBe('detail' in onA);
  });

  it('card payment handed off after the user left: nothing is confirmed under B; back on A it resumes', async () => {
    const release = hold('POST /orders/content-payments', () => ({
      payUrl: 'https://checkout.stripe.com/a',
      payNo: 'PA',
    }));
    s.fail('POST /orders/content-payments/PA/confirm', 104029);
    const flow = ctl.payByCard();
    await vi.advanceTimersByTimeAsync(0);
    await open(B);
    release();
    await flow;
    expect(opened).toEqual(['https://checkout.stripe.com/a']);
    expect(marker(CONTENT_PAY_PENDING_KEY)).toMatchObject({ payNo: 'PA', predictionId: 'p1' });
    expect(onB()).toEqual(untouchedB);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PA/confirm')).toHaveLength(0);
    expect(ctl.hasScheduledAttempt).toBe(false);

    await open(LOCKED);
    expect(s.callsTo('POST /orders/content-payments/PA/confirm')).toHaveLength(1);
    expect([state.payState, state.payText]).toEqual(['confirming', TEXT.resuming]);
  });

  it('a confirmation that unlocks while the user moves to B shows its result on A only', async () => {
    localStorage.setItem(CONTENT_PAY_PENDING_KEY, JSON.stringify({ payNo: 'PA', predictionId: 'p1', ts: T0 }));
    s.on('POST /orders/content-payments/PA/confirm', { unlocked: true });
    // the reload after the unlock is still out when the user leaves
    const release = hold('GET /predictions/p1', () => UNLOCKED);
    const resumed = ctl.resumeFor('p1');
    await vi.advanceTimersByTimeAsync(0);
    await open(B);
    release();
    await resumed;
    expect(onB()).toEqual(untouchedB);
    expect(s.callsTo('GET /predictions/p2')).toHaveLength(0);

    s.on('GET /predictions/p1', UNLOCKED);
    await open(LOCKED);
    await vi.advanceTimersByTimeAsync(0);
    expect(state).toMatchObject({ detail: UNLOCKED, actionMessage: TEXT.payConfirmed, payState: 'idle' });
  });

  it('再次确认 on B does not confirm the marker of A', async () => {
    localStorage.setItem(CONTENT_PAY_PENDING_KEY, JSON.stringify({ payNo: 'PA', predictionId: 'p1', ts: T0 }));
    await open(B);
    state.payState = 'exhausted';
    await ctl.reconfirm();
    expect(state.payState).toBe('idle');
    expect(s.calls.filter((c) => c.path.includes('/confirm'))).toHaveLength(0);
  });
});

describe('no second payment while one is confirming', () => {
  it.each<[string, () => Promise<void>]>([
    ['while confirming', async () => undefined],
    [
      'while pending',
      async () => {
        await vi.advanceTimersByTimeAsync(2000);
      },
    ],
  ])('%s', async (_n, wait) => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.fail('POST /orders/content-payments/PN1/confirm', 104029);
    await ctl.payByCard();
    await wait();
    expect(['confirming', 'pending']).toContain(state.payState);
    ctl.openPurchase('channel');
    ctl.openPurchase('gold');
    expect(state.dialogKind).toBeNull();
    await ctl.payByCard();
    await ctl.buyWithGold();
    await ctl.couponUnlock({ couponNo: 'C1' });
    expect(s.calls.filter((c) => c.method === 'POST' && !c.path.includes('/confirm'))).toHaveLength(1);
    expect(opened).toHaveLength(1);
  });

  it('is offered again once the channel is exhausted', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/x', payNo: 'PN1' });
    s.fail('POST /orders/content-payments/PN1/confirm', 104029);
    await ctl.payByCard();
    await vi.advanceTimersByTimeAsync(48_000);
    expect(state.payState).toBe('exhausted');
    ctl.openPurchase('channel');
    expect(state.dialogKind).toBe('channel');
  });
});

describe('wallet reload', () => {
  it('keeps the balance when the wallet fails and empties coupons when they fail', async () => {
    state.balance = 5;
    state.coupons = [{ couponNo: 'OLD' }];
    s.fail('GET /gold', 500).fail('GET /predictions/unlock-coupons', 500);
    await ctl.reloadWallet();
    expect(state.balance).toBe(5);
    expect(state.coupons).toEqual([]);
  });
});

describe('recharge', () => {
  it.each([
    [10, 1000],
    [2.6, 300],
    ['7', 700],
    [0.4, null],
    [0, null],
    [-1, null],
    ['', null],
    ['abc', null],
  ])('amount %s sends %s cents', async (amount, cents) => {
    s.on('POST /wallet/recharges', { orderNo: 'R1', payUrl: 'https://checkout.stripe.com/r' });
    state.rechargeAmount = amount;
    await ctl.recharge();
    const sent = s.callsTo('POST /wallet/recharges');
    if (cents === null) {
      expect(sent).toHaveLength(0);
      expect(state.rechargeMessage).toBe('请输入正整数金额');
      expect(rechargeGold(amount)).toBeNull();
    } else {
      expect(sent[0].body).toEqual({ amountCents: cents, channel: 'STRIPE' });
      expect(opened).toEqual(['https://checkout.stripe.com/r']);
      expect(marker(RECHARGE_PENDING_KEY)).toEqual({ orderNo: 'R1', ts: T0 });
      expect(state.rechargeMessage).toBe(TEXT.rechargeOpened);
    }
    expect(state.rechargeBusy).toBe(false);
  });

  it.each([
    [
      'no payUrl',
      () => s.on('POST /wallet/recharges', { orderNo: 'R1', payUrl: '' }),
      '充值通道暂不可用，请稍后重试',
      false,
    ],
    ['service error', () => s.fail('POST /wallet/recharges', 1, '下单失败'), '下单失败', false],
    [
      'opener refusal',
      () => {
        s.on('POST /wallet/recharges', { orderNo: 'R1', payUrl: 'https://x.test/' });
        openUrl.mockRejectedValueOnce(new Error('open_url: not allowed'));
      },
      'open_url: not allowed',
      true,
    ],
  ])('recharge: %s', async (_n, arrange, message, markerWritten) => {
    arrange();
    await ctl.recharge();
    expect(state.rechargeMessage).toBe(message);
    expect(localStorage.getItem(RECHARGE_PENDING_KEY) !== null).toBe(markerWritten);
    expect(state.rechargeBusy).toBe(false);
  });

  it('capture without a marker sends nothing', async () => {
    await ctl.capture();
    expect(state.rechargeMessage).toBe('没有待确认的充值单');
    expect(s.calls).toHaveLength(0);
  });

  it('capture not yet confirmed keeps the marker; a later success closes the dialog', async () => {
    localStorage.setItem(RECHARGE_PENDING_KEY, JSON.stringify({ orderNo: 'R9', ts: T0 }));
    state.rechargeOpen = true;
    s.fail('POST /wallet/recharges/R9/capture', 106602);
    await ctl.capture();
    expect(state.rechargeMessage).toBe('渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。');
    expect(marker(RECHARGE_PENDING_KEY)?.orderNo).toBe('R9');
    s.on('POST /wallet/recharges/R9/capture', null);
    await ctl.capture();
    expect(state).toMatchObject({
      rechargeOpen: false,
      rechargeMessage: '',
      actionMessage: '充值已到账',
      balance: '1,250',
      rechargeBusy: false,
    });
    expect(localStorage.getItem(RECHARGE_PENDING_KEY)).toBeNull();
  });

  it('recharge and capture are serialised by one busy flag', async () => {
    let release!: (v: unknown) => void;
    s.on('POST /wallet/recharges', () => new Promise((res) => (release = res)));
    localStorage.setItem(RECHARGE_PENDING_KEY, JSON.stringify({ orderNo: 'R9', ts: T0 }));
    const first = ctl.recharge();
    await vi.advanceTimersByTimeAsync(0);
    await ctl.capture();
    await ctl.recharge();
    release({ orderNo: 'R2', payUrl: 'https://checkout.stripe.com/r' });
    await first;
    expect(s.calls.map((c) => c.path)).toEqual(['/wallet/recharges']);
  });
});
