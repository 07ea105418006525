import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { FakeService } from './test-support';
import type { OrderRecord, RefundApplication } from './orders';

const svc = vi.hoisted(() => ({ current: null as null | FakeService }));
vi.mock('../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/api')>()),
  api: (...args: Parameters<FakeService['api']>) => svc.current!.api(...args),
}));
vi.mock('../core/session', () => ({ getAccessToken: async () => 'tok' }));

import OrdersPanel from './OrdersPanel.vue';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const postponed: OrderRecord = {
  orderNo: 'O-1',
  priceCents: 1990,
  status: 'PAID',
  statusName: '已支付',
  payTime: '2026-02-28T10:00:00',
  refundEligibleUntil: '2026-03-03T11:00:00.123456',
  refundEligibleReason: '比赛延期',
};
const plain: OrderRecord = { orderNo: 'O-2', priceCents: 500, status: 'PAID' };
const refunded: OrderRecord = {
  orderNo: 'O-3',
  priceCents: 800,
  status: 'REFUNDED',
  refundTime: '2026-02-27T09:00:00',
  refundCents: 600,
};

let s: FakeService;
let w: VueWrapper;
let apps: Record<string, RefundApplication[]>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  s = new FakeService();
  svc.current = s;
  apps = { 'O-1': [], 'O-3': [] };
  s.on('GET /orders', { records: [postponed, plain, refunded] });
  s.on('GET /orders/O-1/refund-applications', () => apps['O-1']);
  s.on('GET /orders/O-3/refund-applications', () => apps['O-3']);
});

afterEach(() => {
  w?.unmount();
  vi.useRealTimers();
});

async function mountPage() {
  w = mount(OrdersPanel);
  await flushPromises();
  return w;
}

const card = (orderNo: string) => w.findAll('.order').find((c) => c.find('.mono').text() === orderNo)!;

describe('orders page', () => {
  it('lists orders with price, status, window and refunded state; loads applications only where relevant', async () => {
    await mountPage();
    expect(s.callsTo('GET /orders')[0].path).toBe('/orders?pageNum=1&pageSize=50');
    expect(s.calls.filter((c) => c.path.endsWith('/refund-applications')).map((c) => [c.path, c.fresh])).toEqual([
      ['/orders/O-1/refund-applications', true],
      ['/orders/O-3/refund-applications', true],
    ]);
    const o1 = card('O-1');
    expect(o1.find('.price').text()).toBe('19.9 金币');
    expect(o1.find('.status').text()).toMatch(/^已支付 · 支付 02\/28 \d\d:00$/);
    expect(o1.find('.window').text()).toContain('比赛延期 · 2 天内可申请全额退款');
    expect(o1.find('.apply').exists()).toBe(true);
    expect(card('O-2').find('.status').text()).toBe('PAID');
    expect(card('O-2').find('.window').exists()).toBe(false);
    expect(card('O-3').find('.refunded .badge.ok').text()).toBe('已退款');
    expect(card('O-3').find('.refunded .small').text()).toBe('6 金币');
  });

  it('applies for a full refund after confirming and shows the progress', async () => {
    await mountPage();
    await card('O-1').find('.apply').trigger('click');
    expect(card('O-1').find('.confirm-box').text()).toContain(
      '将为该订单申请全额退款 19.9 金币，提交后等待审核。确认申请？',
    );
    s.on('POST /orders/O-1/refund-applications', null);
    apps['O-1'] = [{ refundNo: 'RF1', status: 'PENDING', refundAmountCents: 1990 }];
    await card('O-1').find('.confirm').trigger('click');
    await flushPromises();
    expect(s.callsTo('POST /orders/O-1/refund-applications')[0].body).toEqual({
      refundAmountCents: 1990,
      reason: '比赛延期',
    });
    expect(w.find('.message').text()).toBe('退款申请已提交，等待审核');
    expect(card('O-1').find('.application').text()).toContain('审核中');
    expect(card('O-1').find('.apply').exists()).toBe(false);
    expect(card('O-1').find('.confirm-box').exists()).toBe(false);
  });

  it('a FAILED application offers the refund again; its reason shows in red', async () => {
    apps['O-1'] = [
      {
        refundNo: 'RF1',
        status: 'FAILED',
        refundAmountCents: 1990,
        reviewComment: '材料不足',
        failReason: '不符合条件',
      },
    ];
    await mountPage();
    const line = card('O-1').find('.application');
    expect(line.find('.badge.bad').text()).toBe('退款未通过');
    expect(line.text()).toContain('· 材料不足');
    expect(line.find('.fail').text()).toBe('· 不符合条件');
    expect(card('O-1').find('.apply').exists()).toBe(true);
  });

  it('only one confirmation box is open at a time, and 取消 closes it', async () => {
    const second = { ...postponed, orderNo: 'O-9' };
    s.on('GET /orders', { records: [postponed, second] });
    s.on('GET /orders/O-9/refund-applications', []);
    await mountPage();
    await card('O-1').find('.apply').trigger('click');
    await card('O-9').find('.apply').trigger('click');
    expect(w.findAll('.confirm-box')).toHaveLength(1);
    expect(card('O-9').find('.confirm-box').exists()).toBe(true);
    await card('O-9').find('.cancel').trigger('click');
    expect(w.findAll('.confirm-box')).toHaveLength(0);
  });

  it.each([
    [104011, '', '该订单已有未完结的退款申请'],
    [104099, 'REFUND_WINDOW_EXPIRED', '申请窗口已过'],
  ])('a refusal %s shows its text', async (code, message, text) => {
    s.fail('POST /orders/O-1/refund-applications', code, message || undefined);
    await mountPage();
    await card('O-1').find('.apply').trigger('click');
    await card('O-1').find('.confirm').trigger('click');
    await flushPromises();
    expect(w.find('.message').text()).toBe(text);
    expect(card('O-1').find('.apply').attributes('disabled')).toBeUndefined();
  });

  it('a failing application list counts as empty; a failing order list shows its message and keeps the message line', async () => {
    s.fail('GET /orders/O-1/refund-applications', 500);
    await mountPage();
    expect(card('O-1').findAll('.application')).toHaveLength(0);
    expect(card('O-1').find('.apply').exists()).toBe(true);

    s.on('POST /orders/O-1/refund-applications', null);
    await card('O-1').find('.apply').trigger('click');
    await card('O-1').find('.confirm').trigger('click');
    await flushPromises();
    s.fail('GET /orders', 502, '订单加载失败');
    await w.find('.refresh').trigger('click');
    await flushPromises();
    expect(w.find('.error').text()).toBe('订单加载失败');
    expect(w.findAll('.order')).toHaveLength(0);
    expect(w.find('.message').text()).toBe('退款申请已提交，等待审核');
  });

  it('of two 刷新 only the later shows; the earlier, once superseded, asks for no applications', async () => {
    await mountPage();
    const replies: ((v: unknown) => void)[] = [];
    s.on('GET /orders', () => new Promise((res) => replies.push(res)));
    const asked = s.callsTo('GET /orders/O-1/refund-applications').length;
    await w.find('.refresh').trigger('click');
    await w.find('.refresh').trigger('click');
    await flushPromises();
    expect(w.find('.note').text()).toBe('加载中…');
    replies[1]({ records: [plain] });
    await flushPromises();
    replies[0]({ records: [postponed, plain, refunded] });
    await flushPromises();
    expect(w.findAll('.order').map((c) => c.find('.mono').text())).toEqual(['O-2']);
    expect(s.callsTo('GET /orders/O-1/refund-applications')).toHaveLength(asked);
  });

  it('no orders says what an order is and where it comes from', async () => {
    s.on('GET /orders', { records: [] });
    await mountPage();
    expect(w.find('.note').text()).toBe('暂无订单。购买分析后，订单会列在这里，可查看状态与申请退款。');
  });
});
