// Paid analyses, gold and refunds in the real window against the demo service:
// a gold purchase, a card payment confirmed automatically after the checkout
// page was paid, a recharge captured with 我已支付, and a full refund of an
// order whose match was postponed.
//
// The viewer's URL opener only admits the deployment's checkout address
// (the demo service on 127.0.0.1:8787), so these scenarios run their own demo
// service on that port. The checkout page itself is never opened in a
// browser: a desktop handler records the address, and the test presses the
// page's button by posting to the demo service.
import fs from 'node:fs';
import net from 'node:net';
import { By } from 'selenium-webdriver';
import { DEMO, assert, assertEqual, installUrlRecorder, sleep, start, stop, waitFor, withSession } from './harness.mjs';

const CHECKOUT_PORT = 8787;
const text = (s, css) =>
  s.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
const texts = (s, css) =>
  s.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', css);
const click = (s, css) =>
  s.run(
    'const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false; e.click(); return true;',
    css,
  );
/** Clicks the first element matching `css` whose text is `label`. */
const clickText = (s, css, label) =>
  s.run(
    `const e = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1]);
     if (!e) return false; e.click(); return true;`,
    css,
    label,
  );

function portFree(port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

async function startCheckoutDemo() {
  assert(fs.existsSync(DEMO), `demo service built at ${DEMO}`);
  await waitFor(() => portFree(CHECKOUT_PORT), {
    timeout: 20000,
    what: `port ${CHECKOUT_PORT} free for the demo service`,
  });
  const child = start(DEMO, [
    '--port',
    String(CHECKOUT_PORT),
    '--seed',
    '11',
    '--test-controls',
    '--db',
    ':memory:',
    '--refund-review-ms',
    '1500',
  ]);
  const base = `http://127.0.0.1:${CHECKOUT_PORT}`;
  await waitFor(
    () =>
      fetch(`${base}/api/prognova/gold`).then(
        () => true,
        () => false,
      ),
    { timeout: 15000, what: 'demo service listening' },
  );
  return { child, base, apiBase: `${base}/api/prognova` };
}

async function post(demo, p, body) {
  const r = await fetch(`${demo.base}${p}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const t = await r.text();
  let json = null;
  try {
    json = JSON.parse(t);
  } catch {
    // checkout pages answer HTML
  }
  return { status: r.status, text: t, json };
}

async function addAnalysis(demo, matchId, fields) {
  const r = await post(demo, '/__test/commerce/predictions', { matchId, ...fields });
  assert(r.status === 200 && r.json?.code === 0, `analysis added: ${r.text}`);
  return r.json.data;
}

// The credential store outlives a session (one keyring for the whole run), and
// every demo service issues its own tokens: start logged out and leave nothing behind.
async function forgetSession(s) {
  const r = await s.invoke('token_clear', { account: 'session' });
  assert(r.ok, `session cleared: ${r.error}`);
}

async function login(s) {
  await s.ready();
  await forgetSession(s);
  await s.driver.navigate().refresh();
  await s.ready();
  await waitFor(() => s.run('return !!document.querySelector(\'input[name="account"]\')'), {
    timeout: 20000,
    what: 'login form',
  });
  for (const [name, value] of [
    ['account', 'demo'],
    ['password', 'demo12345'],
  ]) {
    const el = await s.driver.findElement(By.css(`input[name="${name}"]`));
    await el.clear();
    await el.sendKeys(value);
  }
  await s.driver.findElement(By.css('button.primary')).click();
  await waitFor(() => text(s, '.acct-name'), { timeout: 15000, what: 'logged in' });
}

/** Selects the not-started match that kicks off last in the list (sales stay open); returns its id. */
async function selectUpcoming(s) {
  assert(await clickText(s, '.filter-bar .tab', '未开赛'), 'tab 未开赛 present');
  return waitFor(
    () =>
      s.run(`const r = [...document.querySelectorAll('.trow[data-id]')].at(-1);
             if (!r) return null; r.click(); return r.dataset.id;`),
    { timeout: 30000, what: 'a not-started match row' },
  );
}

async function openAnalysisTab(s) {
  assert(await clickText(s, '.detail-tabs button', '分析'), 'tab 分析 present');
  await waitFor(() => s.run("return document.querySelectorAll('.analysis .card').length > 0"), {
    timeout: 15000,
    what: 'analysis cards',
  });
}

/** Opens the list card whose price reads `price`. */
async function openCard(s, price) {
  const ok = await s.run(
    `const c = [...document.querySelectorAll('.analysis .card')].find((x) => x.querySelector('.price')?.textContent.trim() === arguments[0]);
     if (!c) return false; c.click(); return true;`,
    price,
  );
  assert(ok, `card priced ${price}`);
  await waitFor(() => s.run("return !!document.querySelector('.analysis .detail')"), { what: 'analysis opened' });
}

/** Screenshot of what is painted: two frames and a short pause after the last change. */
async function shot(s, name) {
  await s.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  await sleep(300);
  return s.screenshot(name);
}

const goldOf = (label) =>
  Number(
    String(label ?? '')
      .replace(/^余额\s*/, '')
      .replace(/\s*金币$/, '')
      .replace(/,/g, ''),
  );

async function balance(s) {
  const v = await waitFor(() => text(s, '.analysis .balance'), { what: 'balance label' });
  return goldOf(v);
}

export const scenarios = [
  {
    name: 'gold purchase and card payment unlock analyses; a recharge is captured',
    timeoutMs: 180000,
    run: async () => {
      const demo = await startCheckoutDemo();
      try {
        await withSession({ env: { ZENTRO_API_BASE: demo.apiBase } }, async (s) => {
          try {
            const opened = installUrlRecorder(s);
            await login(s);
            const matchId = await selectUpcoming(s);
            const goldReason = '【结论】金币购买测试：主队控球占优，看好小胜。';
            const cardReason = '【结论】银行卡直付测试：客队防线轮换，看好大球。';
            await addAnalysis(demo, matchId, { priceCents: 1990, reason: goldReason, selectionLabel: '主胜' });
            await addAnalysis(demo, matchId, { priceCents: 990, reason: cardReason, selectionLabel: '大球' });
            await openAnalysisTab(s);
            const prices = await texts(s, '.analysis .card .price');
            assert(prices.includes('19.9 金币') && prices.includes('9.9 金币'), `list prices: ${prices}`);
            await shot(s, 'commerce-analysis-list');

            // Gold: the confirmation dialog with its disclosures, then the reasoning.
            const before = await balance(s);
            await openCard(s, '19.9 金币');
            await waitFor(() => click(s, '.analysis .actions .gold'), { what: 'gold button enabled' });
            await waitFor(() => text(s, '.modal.purchase'), { what: 'purchase dialog' });
            assert(
              (await text(s, '.modal.purchase')).includes('将花费 19.9 金币 解锁这条分析，确认购买吗？'),
              'dialog price',
            );
            assertEqual((await texts(s, '.modal.purchase p.small')).length, 3, 'gold dialog disclosures');
            await shot(s, 'commerce-purchase-dialog');
            assert(await click(s, '.modal.purchase .confirm'), 'confirm purchase');
            await waitFor(async () => (await text(s, '.analysis .reason')) === goldReason, {
              timeout: 15000,
              what: 'reasoning after the gold purchase',
            });
            const bought = await text(s, '.analysis .action-message');
            assert(/^购买成功（订单 \S+），完整分析已展开$/.test(bought), `purchase message: ${bought}`);
            await waitFor(async () => Math.abs((await balance(s)) - (before - 19.9)) < 1e-6, {
              what: `balance ${before} less 19.9`,
            });
            await shot(s, 'commerce-unlocked');

            // Card: the checkout address goes to the system handler; paying it there unlocks by itself.
            assert(await click(s, '.analysis .back'), 'back to the list');
            await waitFor(() => s.run("return document.querySelectorAll('.analysis .card').length > 0"), {
              what: 'list again',
            });
            await openCard(s, '9.9 金币');
            await waitFor(() => click(s, '.analysis .actions .channel'), { what: 'card button enabled' });
            await waitFor(() => text(s, '.modal.purchase'), { what: 'card dialog' });
            assert(
              (await text(s, '.modal.purchase')).includes(
                '将通过 Stripe 支付等值金额（不扣金币），支付完成后自动解锁。',
              ),
              'card dialog note',
            );
            assert(await click(s, '.modal.purchase .confirm'), 'confirm card payment');
            const payUrl = await waitFor(() => opened().find((u) => u.includes('/checkout/')), {
              timeout: 15000,
              what: 'checkout address handed to the system handler',
            });
            assert(payUrl.startsWith(`${demo.base}/checkout/`), `checkout address ${payUrl}`);
            // The address reaches the opener before the view has drawn the bar for it.
            assertEqual(
              await waitFor(() => text(s, '.analysis .channel-bar'), { what: 'payment bar' }),
              '已打开支付页。完成支付后回到这里，会自动确认并解锁。',
              'payment bar after the hand-off',
            );
            const payNo = decodeURIComponent(new URL(payUrl).pathname.split('/')[2]);
            const paid = await post(demo, `/checkout/${encodeURIComponent(payNo)}/pay`);
            assertEqual(paid.status, 200, 'checkout paid');
            await waitFor(async () => (await text(s, '.analysis .reason')) === cardReason, {
              timeout: 30000,
              what: 'reasoning after the automatic confirmation',
            });
            assertEqual(
              await text(s, '.analysis .action-message'),
              '支付已确认，完整分析已展开',
              'confirmation message',
            );
            assertEqual(await text(s, '.analysis .channel-bar'), null, 'payment bar gone');
            const afterCard = await balance(s);
            assert(Math.abs(afterCard - (before - 19.9)) < 1e-6, `card payment takes no gold: ${afterCard}`);

            // Recharge: 20 gold paid on the checkout page, then 我已支付.
            assert(await click(s, '.analysis .back'), 'back to the list');
            await waitFor(() => click(s, '.analysis .recharge-open'), { what: 'recharge button' });
            assert(await clickText(s, '.modal.recharge .preset', '20 金币'), 'preset 20');
            assert(await click(s, '.modal.recharge .pay'), '前往支付');
            const rechargeUrl = await waitFor(() => opened().filter((u) => u.includes('/checkout/'))[1], {
              timeout: 15000,
              what: 'recharge checkout address',
            });
            await waitFor(
              async () =>
                (await text(s, '.modal.recharge .recharge-message')) ===
                '已打开支付页。完成支付后回到这里点「我已支付」确认到账（到账数量以入账为准）。',
              { what: 'recharge hand-off message' },
            );
            // Pressed before paying: the channel has not confirmed the money yet.
            assert(await click(s, '.modal.recharge .paid'), '我已支付 before paying');
            await waitFor(
              async () =>
                (await text(s, '.modal.recharge .recharge-message')) ===
                '渠道尚未确认收款；若已支付请稍后再点一次（不会重复入账）。',
              { what: 'capture refused before payment' },
            );
            const orderNo = decodeURIComponent(new URL(rechargeUrl).pathname.split('/')[2]);
            assertEqual(
              (await post(demo, `/checkout/${encodeURIComponent(orderNo)}/pay`)).status,
              200,
              'recharge paid',
            );
            await waitFor(() => click(s, '.modal.recharge .paid'), { what: '我已支付 enabled' });
            await waitFor(() => s.run("return !document.querySelector('.modal.recharge')"), {
              timeout: 15000,
              what: 'recharge dialog closed',
            });
            await waitFor(async () => Math.abs((await balance(s)) - (afterCard + 20)) < 1e-6, {
              what: `balance ${afterCard} plus 20`,
            });
          } finally {
            await forgetSession(s).catch(() => {});
          }
        });
      } finally {
        await stop(demo.child);
      }
    },
  },
  {
    name: 'a full refund of an order of a postponed match goes from 审核中 to 已退款',
    timeoutMs: 150000,
    run: async () => {
      const demo = await startCheckoutDemo();
      try {
        await withSession({ env: { ZENTRO_API_BASE: demo.apiBase } }, async (s) => {
          try {
            await login(s);
            const matchId = await selectUpcoming(s);
            const reason = '【结论】退款测试：看好主队不败。';
            await addAnalysis(demo, matchId, { priceCents: 1200, reason });
            await openAnalysisTab(s);
            await openCard(s, '12 金币');
            await waitFor(() => click(s, '.analysis .actions .gold'), { what: 'gold button enabled' });
            await waitFor(() => click(s, '.modal.purchase .confirm'), { what: 'confirm purchase' });
            await waitFor(async () => (await text(s, '.analysis .reason')) === reason, {
              timeout: 15000,
              what: 'bought',
            });
            const orderNo = /订单 (\S+)）/.exec(await text(s, '.analysis .action-message'))?.[1];
            assert(orderNo, 'order number in the purchase message');

            const postponed = await post(demo, '/__test/commerce/matches', { id: matchId, state: 'POSTPONED' });
            assert(postponed.json?.code === 0, `match postponed: ${postponed.text}`);

            assert(await clickText(s, '.nav button', '订单'), 'page 订单');
            const card = `[data-order="${orderNo}"]`;
            const windowText = await waitFor(() => text(s, `${card} .window .amber`), {
              timeout: 20000,
              what: 'the order with its refund window',
            });
            assert(/^比赛延期 · \d+ 天内可申请全额退款$/.test(windowText), `window text: ${windowText}`);
            assertEqual(await text(s, `${card} .price`), '12 金币', 'order price');
            await shot(s, 'commerce-orders');

            assert(await click(s, `${card} .apply`), '申请全额退款');
            assertEqual(
              await text(s, `${card} .confirm-box > div`),
              '将为该订单申请全额退款 12 金币，提交后等待审核。确认申请？',
              'confirmation box',
            );
            assert(await click(s, `${card} .confirm-box .confirm`), '确认申请');
            await waitFor(async () => (await text(s, '.orders .message')) === '退款申请已提交，等待审核', {
              what: 'submitted message',
            });
            await waitFor(async () => (await text(s, `${card} .application .badge`)) === '审核中', {
              what: 'application under review',
            });
            assertEqual(await text(s, `${card} .apply`), null, 'no second application offered');

            // The review runs on the service; 刷新 shows its progress.
            await waitFor(
              async () => {
                await click(s, '.orders .refresh');
                await sleep(1500);
                return (await text(s, `${card} .application .badge`)) === '已退款';
              },
              { timeout: 45000, interval: 500, what: 'application executed' },
            );
            assertEqual(await text(s, `${card} .apply`), null, 'no refund offered once refunded');
            await shot(s, 'commerce-orders-refunded');
          } finally {
            await forgetSession(s).catch(() => {});
          }
        });
      } finally {
        await stop(demo.child);
      }
    },
  },
];
