import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api';

vi.mock('../core/session', () => ({ getAccessToken: async () => null }));

import * as o from './orders';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const order = (over: Partial<o.OrderRecord>): o.OrderRecord => ({ orderNo: 'O1', priceCents: 1990, ...over });
const iso = (ms: number) => new Date(ms).toISOString();

describe('refund window', () => {
  it.each([
    ['90 minutes left', { refundEligibleUntil: iso(NOW + 90 * 60_000) }, '比赛延期/取消 · 1 天内可申请全额退款'],
    [
      '36 hours left',
      { refundEligibleUntil: iso(NOW + 36 * 3_600_000), refundEligibleReason: '比赛腰斩' },
      '比赛腰斩 · 2 天内可申请全额退款',
    ],
    ['exactly 2 days left', { refundEligibleUntil: iso(NOW + 2 * 86_400_000) }, '比赛延期/取消 · 2 天内可申请全额退款'],
    ['six fractional digits, no zone, read as UTC', { refundEligibleUntil: '2026-03-01T12:00:00.000001' }, ''],
    [
      'six fractional digits, no zone, one second ahead',
      { refundEligibleUntil: '2026-03-01T12:00:01.999999' },
      '比赛延期/取消 · 1 天内可申请全额退款',
    ],
    ['ended', { refundEligibleUntil: iso(NOW - 1) }, ''],
    ['unreadable', { refundEligibleUntil: 'soon' }, ''],
    ['none', {}, ''],
  ])('%s', (_n, over, text) => {
    const rec = order(over);
    expect(o.refundWindowText(rec, NOW)).toBe(text);
    expect(o.refundWindowOpen(rec, NOW)).toBe(text !== '');
  });

  it('a six-digit fraction keeps millisecond precision', () => {
    // .000999 cut to .000: the window ends exactly now, so it is closed; .001999 ends 1 ms later
    expect(o.refundWindowOpen(order({ refundEligibleUntil: '2026-03-01T12:00:00.000999' }), NOW)).toBe(false);
    expect(o.refundWindowOpen(order({ refundEligibleUntil: '2026-03-01T12:00:00.001999' }), NOW)).toBe(true);
  });
});

describe('refund offered', () => {
  const open = { refundEligibleUntil: iso(NOW + 3_600_000) };
  it.each([
    ['window open, no applications', open, [], true],
    ['a PENDING application', open, [{ refundNo: 'R1', status: 'PENDING' }], false],
    ['an EXECUTING application', open, [{ refundNo: 'R1', status: 'EXECUTING' }], false],
    ['only a FAILED application', open, [{ refundNo: 'R1', status: 'FAILED' }], true],
    ['already refunded', { ...open, refundTime: '2026-03-01T11:00:00' }, [], false],
    [
      'an EXECUTED application while the order does not show its refund yet',
      open,
      [{ refundNo: 'R1', status: 'EXECUTED' }],
      false,
    ],
    ['window closed', {}, [], false],
  ])('%s', (_n, over, apps, offered) => {
    expect(o.refundOffered(order(over), apps as o.RefundApplication[], NOW)).toBe(offered);
  });

  it.each([
    [{ refundEligibleUntil: '2026-03-02T00:00:00' }, true],
    [{ refundTime: '2026-03-01T00:00:00' }, true],
    [{ refundCents: 500 }, true],
    [{ refundCents: 0 }, false],
    [{ refundEligibleUntil: '', refundTime: null }, false],
  ])('applications are loaded for %o: %s', (over, yes) => {
    expect(o.needsApplications(order(over))).toBe(yes);
  });
});

describe('labels and refusals', () => {
  it.each([
    ['PENDING', '审核中', 'neutral'],
    ['EXECUTING', '退款处理中', 'neutral'],
    ['EXECUTED', '已退款', 'ok'],
    ['FAILED', '退款未通过', 'bad'],
    ['REVIEWING', 'REVIEWING', 'neutral'],
    ['', '审核中', 'neutral'],
    [undefined, '审核中', 'neutral'],
  ])('status %s → %s', (status, label, cls) => {
    expect(o.applicationStatusLabel(status)).toBe(label);
    expect(o.applicationBadgeClass(status)).toBe(cls);
  });

  it.each([
    [new ApiError(104002, 'x', 400), '该订单不属于当前账号'],
    [new ApiError(104005, 'x', 400), '当前订单状态不允许申请退款'],
    [new ApiError(104012, 'x', 400), '退款金额超过订单原价'],
    [new ApiError(104011, 'x', 400), '该订单已有未完结的退款申请'],
    [new ApiError(104099, 'error: refund_window_expired', 400), '申请窗口已过'],
    [new ApiError(500, '服务繁忙', 500), '服务繁忙'],
    [new Error('request: connection refused'), 'request: connection refused'],
    ['request: timeout', 'request: timeout'],
  ])('refusal %#', (err, text) => {
    expect(o.refusalText(err)).toBe(text);
  });

  it('a refunded order shows refundCents, else its price', () => {
    expect(o.refundedAmountCents(order({ refundCents: 500 }))).toBe(500);
    expect(o.refundedAmountCents(order({}))).toBe(1990);
  });
});
