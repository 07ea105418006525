import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeService } from './test-support';

const svc = vi.hoisted(() => ({ current: null as null | FakeService }));
vi.mock('../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/api')>()),
  api: (...args: Parameters<FakeService['api']>) => svc.current!.api(...args),
}));
vi.mock('../core/session', () => ({ getAccessToken: async () => 'tok-1' }));

import * as w from './wallet';

describe('money formats', () => {
  it.each([
    [12, '12'],
    [1234.5, '1,234.5'],
    [0.1, '0.1'],
    [1234567.891, '1,234,567.89'],
    [0, '0'],
    [-3, '0'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
    [999.999, '1,000'],
  ])('formatGoldNumber(%s) = %s', (x, out) => {
    expect(w.formatGoldNumber(x)).toBe(out);
  });

  it.each([
    [1990, '19.9 金币'],
    [0, '0 金币'],
    [123456789, '1,234,567.89 金币'],
    [-5, '0 金币'],
    ['250', '2.5 金币'],
    ['abc', '0 金币'],
    [null, '0 金币'],
    [undefined, '0 金币'],
  ])('formatGoldCents(%s) = %s', (cents, out) => {
    expect(w.formatGoldCents(cents as number | string | null | undefined)).toBe(out);
  });

  it.each([
    ['1,250', '1,250 金币'],
    [1250.5, '1,250.5 金币'],
    ['12,345.60', '12,345.6 金币'],
    ['lots', '0 金币'],
    [null, '0 金币'],
  ])('formatGoldBalance(%s) = %s', (balance, out) => {
    expect(w.formatGoldBalance(balance as number | string | null)).toBe(out);
  });
});

describe('access state', () => {
  it.each([
    ['no record', null, 'LOCKED'],
    ['sales_closed in lower case with a trailing blank', { accessState: 'sales_closed ' }, 'UNAVAILABLE'],
    ['unlocked text wins over flags', { accessState: 'Unlocked', salesClosed: true }, 'UNLOCKED'],
    ['locked text wins over flags', { accessState: 'LOCKED', canViewFullContent: true }, 'LOCKED'],
    ['unknown text falls back to the flags', { accessState: 'WHATEVER', canViewFullContent: true }, 'UNLOCKED'],
    ['answerLocked false beats soldOut', { answerLocked: false, soldOut: true }, 'UNLOCKED'],
    ['soldOut', { soldOut: true }, 'UNAVAILABLE'],
    ['salesClosed', { salesClosed: true, answerLocked: true }, 'UNAVAILABLE'],
    ['nothing known', {}, 'LOCKED'],
  ])('%s', (_name, rec, out) => {
    expect(w.accessStateOf(rec === null ? null : { id: 'p', ...(rec as object) })).toBe(out);
  });

  it.each([
    [0, true, false],
    [1, false, true],
    [-1, false, false],
    [Number.NaN, false, false],
    [undefined, false, false],
    ['100', false, false],
  ])('price %s: free %s, payable %s', (cents, free, payable) => {
    expect(w.isFreePrice(cents)).toBe(free);
    expect(w.isPayablePrice(cents)).toBe(payable);
    expect(w.isValidPrice(cents)).toBe(free || payable);
  });
});

describe('requests', () => {
  let s: FakeService;
  beforeEach(() => {
    s = new FakeService();
    svc.current = s;
  });

  it.each([
    [
      'listPredictions',
      () => w.listPredictions({ matchId: 'm 1', pageSize: 30, sort: 'HOT', onlyOnSale: true }),
      'GET',
      '/predictions?matchId=m%201&pageNum=1&pageSize=30&sort=HOT&onlyOnSale=true',
      undefined,
      undefined,
    ],
    [
      'listPredictions defaults',
      () => w.listPredictions(),
      'GET',
      '/predictions?pageNum=1&pageSize=20',
      undefined,
      undefined,
    ],
    ['getPrediction', () => w.getPrediction('a/b'), 'GET', '/predictions/a%2Fb', undefined, true],
    [
      'unlockFreePrediction',
      () => w.unlockFreePrediction('p1'),
      'POST',
      '/predictions/p1/unlock',
      undefined,
      undefined,
    ],
    [
      'buyPredictionWithGold',
      () => w.buyPredictionWithGold('p1'),
      'POST',
      '/orders',
      { predictionId: 'p1' },
      undefined,
    ],
    ['listUnlockCoupons', () => w.listUnlockCoupons(), 'GET', '/predictions/unlock-coupons', undefined, true],
    [
      'unlockWithCoupon',
      () => w.unlockWithCoupon('p1', 'C9'),
      'POST',
      '/predictions/p1/unlock-with-coupon',
      { couponNo: 'C9' },
      undefined,
    ],
    [
      'startContentPayment',
      () => w.startContentPayment('p1'),
      'POST',
      '/orders/content-payments',
      { predictionId: 'p1' },
      undefined,
    ],
    [
      'confirmContentPayment',
      () => w.confirmContentPayment('PAY#1'),
      'POST',
      '/orders/content-payments/PAY%231/confirm',
      undefined,
      undefined,
    ],
    ['getGoldWallet', () => w.getGoldWallet(), 'GET', '/gold', undefined, true],
    [
      'createRecharge',
      () => w.createRecharge(7),
      'POST',
      '/wallet/recharges',
      { amountCents: 700, channel: 'STRIPE' },
      undefined,
    ],
    [
      'captureRecharge',
      () => w.captureRecharge('R 1'),
      'POST',
      '/wallet/recharges/R%201/capture',
      undefined,
      undefined,
    ],
  ])('%s', async (_name, run, method, path, body, fresh) => {
    s.on(`${method} ${(path as string).split('?')[0]}`, { ok: true });
    await (run as () => Promise<unknown>)();
    expect(s.calls).toEqual([{ method, path, body, token: 'tok-1', fresh }]);
  });
});
