import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { FakeService, type Call } from '../test-support';
import type { PredictionRecord } from '../wallet';

const svc = vi.hoisted(() => ({ current: null as null | FakeService }));
const opener = vi.hoisted(() => ({ openUrl: vi.fn(async (_url: string) => {}) }));
vi.mock('../../core/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/api')>()),
  api: (...args: Parameters<FakeService['api']>) => svc.current!.api(...args),
}));
vi.mock('../../core/session', () => ({ getAccessToken: async () => 'tok' }));
vi.mock('../../host', () => opener);

import AnalysisPanel from './AnalysisPanel.vue';

const T0 = Date.parse('2026-03-01T10:00:00Z');

const locked: PredictionRecord = {
  id: 'p1',
  authorNickname: '老王',
  authorAvatar: 'https://cdn.example/x.png',
  certLevel: 'GOLD',
  authorWinRateBps: 6250,
  type: 'ASIAN_HANDICAP',
  homeTeamName: 'Arsenal',
  awayTeamName: 'Chelsea',
  leagueNameI18n: '英超',
  accessState: 'LOCKED',
  priceCents: 1990,
  soldCount: 12,
};
const unlocked: PredictionRecord = {
  ...locked,
  accessState: 'UNLOCKED',
  selectionLabel: '主队 -0.5',
  handicapLine: '-0.5',
  reason: '第一行\n第二行',
  outcome: 'WON',
};
const free: PredictionRecord = { id: 'p2', authorId: '7000000000000000901', accessState: 'LOCKED', priceCents: 0 };
const closed: PredictionRecord = { id: 'p3', soldOut: true };

let s: FakeService;
let w: VueWrapper;

function listRoute(records: PredictionRecord[]) {
  s.on('GET /predictions', { records });
}

async function mountPanel(matchId: string | null = 'm1') {
  w = mount(AnalysisPanel, { props: { matchId }, attachTo: document.body });
  await flushPromises();
  return w;
}

const text = (sel: string) => w.find(sel).text();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(T0);
  localStorage.clear();
  opener.openUrl.mockClear();
  s = new FakeService();
  svc.current = s;
  s.on('GET /gold', { balance: 1250 }).on('GET /predictions/unlock-coupons', []);
  listRoute([locked, free, closed]);
  s.on('GET /predictions/p1', locked);
});

afterEach(() => {
  w?.unmount();
  vi.useRealTimers();
});

describe('list mode', () => {
  it('lists the match analyses with their display rules', async () => {
    await mountPanel();
    expect(s.callsTo('GET /predictions')[0].path).toBe('/predictions?matchId=m1&pageNum=1&pageSize=30&sort=LATEST');
    const cards = w.findAll('.card');
    expect(cards).toHaveLength(3);
    expect(cards[0].text()).toContain('让球');
    expect(cards[0].find('.cert').exists()).toBe(true);
    expect(cards[0].text()).toContain('命中率 63%');
    expect(cards[0].text()).toContain('Arsenal vs Chelsea · 英超');
    expect(cards[0].text()).toContain('🔒 未解锁');
    expect(cards[0].find('.price').text()).toBe('19.9 金币');
    expect(cards[0].text()).toContain('已售 12');
    expect(cards[1].text()).toContain('平台分析师');
    expect(cards[1].find('.price').text()).toBe('免费');
    expect(cards[2].find('.badge.bad').text()).toBe('已售罄');
    expect(text('.balance')).toBe('余额 1,250 金币');
  });

  it.each([
    ['no match', null, '本场暂无分析', 0],
    ['an empty list', 'm1', '本场暂无分析', 1],
  ])('%s shows the empty text', async (_n, matchId, out, requests) => {
    listRoute([]);
    await mountPanel(matchId);
    expect(w.find('.note').text()).toBe(out);
    expect(s.callsTo('GET /predictions')).toHaveLength(requests);
  });

  it('a failing list shows its message', async () => {
    s.fail('GET /predictions', 500, '列表失败');
    await mountPanel();
    expect(text('.error')).toBe('列表失败');
  });

  it('the sort and the filter reload the list', async () => {
    await mountPanel();
    await w.find('select').setValue('HOT');
    await flushPromises();
    await w.find('input[type=checkbox]').setValue(true);
    await flushPromises();
    expect(s.callsTo('GET /predictions').map((c) => c.path)).toEqual([
      '/predictions?matchId=m1&pageNum=1&pageSize=30&sort=LATEST',
      '/predictions?matchId=m1&pageNum=1&pageSize=30&sort=HOT',
      '/predictions?matchId=m1&pageNum=1&pageSize=30&sort=HOT&onlyOnSale=true',
    ]);
  });

  it('the list of an earlier match never replaces the current one', async () => {
    const releases: Record<string, (v: unknown) => void> = {};
    s.on('GET /predictions', (c: Call) => new Promise((res) => (releases[c.path.includes('m1') ? 'm1' : 'm2'] = res)));
    await mountPanel('m1');
    await w.setProps({ matchId: 'm2' });
    await flushPromises();
    releases.m2({ records: [{ id: 'new', authorNickname: '新' }] });
    await flushPromises();
    releases.m1({ records: [{ id: 'old', authorNickname: '旧' }, locked] });
    await flushPromises();
    expect(w.findAll('.card').map((c) => c.find('.author').text())).toEqual(['新']);
  });
});

describe('detail mode', () => {
  it('an unlocked analysis shows its pick and reasoning; a blocked picture falls back to the placeholder', async () => {
    s.on('GET /predictions/p1', unlocked);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    expect(w.find('img').exists()).toBe(false);
    expect(text('.avatar.placeholder')).toBe('老');
    expect(text('.selection')).toBe('主队 -0.5');
    expect(text('.unlocked')).toContain('线 -0.5');
    expect(text('.badge.outcome')).toBe('判对');
    expect((w.find('.reason').element as HTMLElement).textContent).toBe('第一行\n第二行');
    expect(w.find('.actions').exists()).toBe(false);
  });

  it('a data: picture is shown; one that fails to load becomes the placeholder', async () => {
    s.on('GET /predictions/p1', { ...unlocked, authorAvatar: 'data:image/png;base64,AAAA' });
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    expect(w.find('img.avatar').attributes('src')).toBe('data:image/png;base64,AAAA');
    await w.find('img.avatar').trigger('error');
    expect(w.find('img').exists()).toBe(false);
    expect(text('.avatar.placeholder')).toBe('老');
  });

  it.each([
    ['free', { ...free, id: 'p1' }, ['解锁（免费）'], []],
    ['priced', locked, ['金币购买 · 19.9 金币', '银行卡直付'], []],
    ['no price', { ...locked, priceCents: undefined }, ['价格待刷新', '银行卡直付'], ['价格待刷新', '银行卡直付']],
    ['negative price', { ...locked, priceCents: -1 }, ['价格待刷新', '银行卡直付'], ['价格待刷新', '银行卡直付']],
  ])('%s analysis offers the right actions', async (_n, detail, labels, disabled) => {
    s.on('GET /predictions/p1', detail);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    const buttons = w.findAll('.actions button');
    expect(buttons.map((b) => b.text())).toEqual(labels);
    expect(buttons.filter((b) => b.attributes('disabled') !== undefined).map((b) => b.text())).toEqual(disabled);
  });

  it('coupons: the toggle reads with blanks around it and each coupon unlocks', async () => {
    s.on('GET /predictions/unlock-coupons', [
      { couponNo: 'C1', templateName: '', remainingQuantity: 2 },
      { couponNo: 'C2', templateName: '新人券', remainingQuantity: 1 },
    ]);
    s.on('POST /predictions/p1/unlock-with-coupon', unlocked);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    const toggle = w.find('.coupon-toggle');
    expect(toggle.element.textContent).toBe(' 用券解锁（2） ');
    await toggle.trigger('click');
    expect(w.findAll('.coupon').map((b) => b.text())).toEqual(['免费解锁券 ×2', '新人券 ×1']);
    await w.findAll('.coupon')[1].trigger('click');
    await flushPromises();
    expect(s.callsTo('POST /predictions/p1/unlock-with-coupon')[0].body).toEqual({ couponNo: 'C2' });
    expect(text('.action-message')).toBe('已用券解锁，完整分析已展开');
    expect(text('.reason')).toContain('第一行');
  });

  it('buys with gold through the confirmation dialog and shows the reasoning', async () => {
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    await w.find('.gold').trigger('click');
    const dialog = w.find('.modal.purchase');
    expect(dialog.text()).toContain('将花费 19.9 金币 解锁这条分析，确认购买吗？');
    expect(dialog.text()).not.toContain('Stripe');
    expect(dialog.findAll('p.small')).toHaveLength(3);
    s.on('POST /orders', { orderNo: 'O-1' });
    s.on('GET /predictions/p1', unlocked);
    await dialog.find('.confirm').trigger('click');
    await flushPromises();
    expect(w.find('.modal.purchase').exists()).toBe(false);
    expect(text('.action-message')).toBe('购买成功（订单 O-1），完整分析已展开');
    expect(text('.reason')).toContain('第二行');
  });

  it('Esc closes the purchase dialog, then the recharge dialog', async () => {
    s.fail('POST /orders', 106002);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    await w.find('.gold').trigger('click');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(w.find('.modal.purchase').exists()).toBe(false);
    await w.find('.gold').trigger('click');
    await w.find('.confirm').trigger('click');
    await flushPromises();
    expect(w.find('.modal.recharge').exists()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(w.find('.modal.recharge').exists()).toBe(false);
  });

  it('lack of gold opens the recharge dialog with its message', async () => {
    s.fail('POST /orders', 106002);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    await w.find('.gold').trigger('click');
    await w.find('.confirm').trigger('click');
    await flushPromises();
    expect(text('.recharge-message')).toBe('金币余额不足，可充值后购买，或改用银行卡直付。');
    expect(w.find('.preset.primary').text()).toBe('10 金币');
  });

  it('card payment: the bar follows the confirmation; another match stops it and reopening resumes', async () => {
    s.on('POST /orders/content-payments', { payUrl: 'https://checkout.stripe.com/c', payNo: 'PN1' });
    s.fail('POST /orders/content-payments/PN1/confirm', 104029);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    await w.find('.channel').trigger('click');
    expect(w.find('.modal.purchase').text()).toContain('将通过 Stripe 支付等值金额（不扣金币），支付完成后自动解锁。');
    await w.find('.confirm').trigger('click');
    await flushPromises();
    expect(opener.openUrl).toHaveBeenCalledWith('https://checkout.stripe.com/c');
    expect(w.find('.channel-bar.confirming').text()).toBe('已打开支付页。完成支付后回到这里，会自动确认并解锁。');
    await vi.advanceTimersByTimeAsync(2000);
    await flushPromises();
    expect(w.find('.channel-bar.pending .reconfirm').exists()).toBe(true);

    await w.setProps({ matchId: 'm2' });
    await flushPromises();
    expect(w.find('.channel-bar').exists()).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(1);

    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    expect(s.callsTo('POST /orders/content-payments/PN1/confirm')).toHaveLength(2);
    expect(text('.channel-bar.confirming')).toBe('检测到未确认的支付单，正在确认…');
  });

  it('card payment: pay buttons are off while confirming; a hand-off after leaving for another analysis stays with A', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    s.on('POST /orders/content-payments', async () => {
      await gate;
      return { payUrl: 'https://checkout.stripe.com/a', payNo: 'PA' };
    });
    s.fail('POST /orders/content-payments/PA/confirm', 104029);
    s.on('GET /predictions/p2', free);
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    await w.find('.channel').trigger('click');
    await w.find('.confirm').trigger('click');
    // leave A for the free analysis B before the start reply comes
    await w.find('.back').trigger('click');
    await flushPromises();
    await w.findAll('.card')[1].trigger('click');
    await flushPromises();
    release();
    await flushPromises();
    await vi.advanceTimersByTimeAsync(60_000);
    await flushPromises();
    expect(opener.openUrl).toHaveBeenCalledWith('https://checkout.stripe.com/a');
    expect(w.find('.channel-bar').exists()).toBe(false);
    expect(w.find('.action-message').exists()).toBe(false);
    expect(w.find('.free').attributes('disabled')).toBeUndefined();
    expect(s.callsTo('POST /orders/content-payments/PA/confirm')).toHaveLength(0);

    await w.find('.back').trigger('click');
    await flushPromises();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    expect(s.callsTo('POST /orders/content-payments/PA/confirm')).toHaveLength(1);
    expect(text('.channel-bar.confirming')).toBe('检测到未确认的支付单，正在确认…');
    for (const sel of ['.gold', '.channel']) expect(w.find(sel).attributes('disabled')).toBeDefined();
    await vi.advanceTimersByTimeAsync(2000);
    await flushPromises();
    expect(w.find('.channel-bar.pending').exists()).toBe(true);
    expect(w.find('.channel').attributes('disabled')).toBeDefined();
  });

  it('changing the sort while an analysis is open does not reload; going back reloads silently', async () => {
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    const vm = w.vm as unknown as { $: { setupState: { sort: string } } };
    vm.$.setupState.sort = 'HOT';
    await flushPromises();
    expect(s.callsTo('GET /predictions')).toHaveLength(1);
    s.fail('GET /predictions', 500, '失败');
    await w.find('.back').trigger('click');
    await flushPromises();
    expect(s.callsTo('GET /predictions')).toHaveLength(2);
    expect(w.find('.error').exists()).toBe(false);
    expect(w.findAll('.card')).toHaveLength(3);
  });

  it('a failed detail load keeps the detail mode with the back button', async () => {
    s.fail('GET /predictions/p1', 404, '分析已下架');
    await mountPanel();
    await w.findAll('.card')[0].trigger('click');
    await flushPromises();
    expect(text('.error')).toBe('分析已下架');
    expect(w.find('.back').exists()).toBe(true);
  });
});

describe('recharge dialog', () => {
  it('recharges, then 我已支付 captures and closes', async () => {
    s.on('POST /wallet/recharges', { orderNo: 'R1', payUrl: 'https://checkout.stripe.com/r' });
    s.on('POST /wallet/recharges/R1/capture', null);
    await mountPanel();
    await w.find('.recharge-open').trigger('click');
    await w.findAll('.preset')[2].trigger('click');
    await w.find('.pay').trigger('click');
    await flushPromises();
    expect(s.callsTo('POST /wallet/recharges')[0].body).toEqual({ amountCents: 2000, channel: 'STRIPE' });
    expect(text('.recharge-message')).toBe(
      '已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。',
    );
    s.on('GET /gold', { balance: '1,270' });
    await w.find('.paid').trigger('click');
    await flushPromises();
    expect(w.find('.modal.recharge').exists()).toBe(false);
    expect(text('.balance')).toBe('余额 1,270 金币');
  });

  it('an amount typed as 0.4 is refused', async () => {
    await mountPanel();
    await w.find('.recharge-open').trigger('click');
    await w.find('input.amount').setValue('0.4');
    await w.find('.pay').trigger('click');
    await flushPromises();
    expect(text('.recharge-message')).toBe('请输入正整数金额');
    expect(s.callsTo('POST /wallet/recharges')).toHaveLength(0);
  });
});
