// The board in the real window against the demo service: registration with an
// avatar, login, live matches with prices, a forced goal, pins across a restart
// of the viewer, the polling fallback when the feed drops, and the idle pause.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { By, Key } from 'selenium-webdriver';
import { assert, assertEqual, sleep, startDemo, stop, waitFor, within } from './harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome, toLoginView, type } from './viewer-session.mjs';

/** Runs `fn(viewer, demo, home)` with a fresh demo service and data directory. */
export async function withBoard(fn) {
  const demo = await startDemo();
  assert(demo, 'demo service is built');
  const home = makeHome();
  const opened = [];
  const open = async () => {
    const v = await openViewer(home, demo);
    opened.push(v);
    return v;
  };
  try {
    return await fn(open, demo);
  } finally {
    // Leave no session in the shared keyring for the scenarios that follow.
    const last = opened.at(-1);
    if (last) {
      await within(
        5000,
        last.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
          window.webkit.messageHandlers.ipc.postMessage({ cmd: 'token_clear', args: '{"account":"session"}' }).then(done, done);`),
        'session cleared',
      ).catch(() => undefined);
    }
    for (const v of opened) await v.close();
    await stop(demo.child);
    removeHome(home);
  }
}

export async function control(demo, method, p, body) {
  const res = await fetch(`${demo.base}${p}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  assert(res.ok && json.code === 0, `${p}: ${res.status} ${JSON.stringify(json)}`);
  return json.data;
}

/** A 32×32 PNG, made here so no sample file is needed. */
function writePng(file) {
  const w = 32;
  const h = 32;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) raw.set([56, 189 - y * 3, 248 - x * 4], y * (w * 3 + 1) + 1 + x * 3);
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  fs.writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk('IHDR', ihdr),
      chunk('IDAT', zlib.deflateSync(raw)),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

export const scenarios = [
  {
    name: 'register with an avatar, land on the board with in-play prices and a hover card',
    timeoutMs: 150000,
    run: () =>
      withBoard(async (open, demo) => {
        const v = await open();
        await toLoginView(v);
        await v.screenshot('login');
        await v.click('a.switch');
        assertEqual(await v.text('.card h2'), '注册', 'register heading');
        const png = path.join(os.tmpdir(), `zv-avatar-${process.pid}.png`);
        writePng(png);
        await v.driver.findElement(By.css('input[type="file"]')).sendKeys(png);
        await waitFor(() => v.run("return !!document.querySelector('img.avatar')"), { what: 'avatar preview' });
        const user = `e2e${Date.now() % 1e8}`;
        await type(v, 'input[name="nickname"]', '测试用户');
        await type(v, 'input[name="username"]', user);
        await type(v, 'input[name="email"]', `${user}@example.com`);
        await type(v, 'input[name="new-password"]', 'secret123');
        await v.run(
          `const el = document.querySelector('input[name="birthDate"]');
           el.value = '1990-05-06'; el.dispatchEvent(new Event('input', { bubbles: true }));`,
        );
        await v.click('input[name="privacy"]');
        await v.click('input[name="terms"]');
        await v.screenshot('register');
        await v.click('button.primary');
        const outcome = await waitFor(async () => (await v.text('.acct-name')) ?? (await v.text('.card .error')), {
          timeout: 20000,
          what: 'registration outcome',
        });
        assert([`${user}@example.com`, '测试用户'].includes(outcome), `registration outcome: ${outcome}`);
        // Logged in as the e-mail address, which stays in the tooltip; the top bar names the nickname.
        await waitFor(async () => (await v.text('.acct-name')) === '测试用户', { what: 'nickname in the top bar' });
        assertEqual(
          await v.run("return document.querySelector('.acct-name').title"),
          `${user}@example.com`,
          'logged in as the e-mail address',
        );
        await sleep(1500);
        assertEqual(await v.count('.frame-notice'), 0, 'no avatar upload failure shown');
        // The service holds the avatar of the new account.
        const auth = await fetch(`${demo.apiBase}/auth/login`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ account: `${user}@example.com`, password: 'secret123' }),
        }).then((r) => r.json());
        const me = await fetch(`${demo.apiBase}/users/me`, {
          headers: { authorization: `Bearer ${auth.data.accessToken}` },
        }).then((r) => r.json());
        assertEqual([me.data.nickname, typeof me.data.avatarUrl], ['测试用户', 'string'], 'profile with avatar');
        assertEqual(
          await v.run("return [...document.querySelectorAll('.nav button')].map((b) => b.textContent.trim())"),
          ['看盘', '订单', '设置'],
          'navigation',
        );
        const ids = await livePricedRows(v, 3);
        assert(ids.length >= 3, 'several in-play rows with prices');
        await v.screenshot('board');
        const row = await v.driver.findElement(By.css(`.trow[data-id="${ids[1]}"] .c-away`));
        await v.driver.actions().move({ origin: row }).perform();
        await waitFor(() => v.text('.hover-card .hc-head'), { timeout: 10000, what: 'hover card' });
        assert(/^历史对阵（最近 \d+ 场）$/.test(await v.text('.hover-card .hc-head')), 'hover card head');
        await v.screenshot('hover-card');
        fs.rmSync(png, { force: true });
      }),
  },
  {
    name: 'log in with the demo account; a forced goal shows the banner and the row mark within 2 s',
    timeoutMs: 120000,
    run: () =>
      withBoard(async (open, demo) => {
        const v = await open();
        await login(v);
        const ids = await livePricedRows(v, 2);
        const id = ids[0];
        // Feed subscriptions are made after the first reload; let them connect.
        await sleep(2000);
        const t0 = Date.now();
        await control(demo, 'POST', `/__test/matches/${id}/goal`, { side: 'home' });
        await waitFor(
          () =>
            v.run(
              "return !!document.querySelector('.goal-toast') && !!document.querySelector(`.trow.flash-goal[data-id='${arguments[0]}']`)",
              id,
            ),
          { timeout: 2000, interval: 50, what: 'goal banner and row mark' },
        );
        const took = Date.now() - t0;
        assert(took <= 2000, `goal shown after ${took} ms`);
        const toast = await v.text('.goal-toast');
        assert(toast.includes('进球') && toast.includes('⚽'), `toast text: ${toast}`);
        await v.screenshot('goal');
      }),
  },
  {
    name: 'a pin survives a restart of the viewer and sorts first',
    timeoutMs: 150000,
    run: () =>
      withBoard(async (open) => {
        let v = await open();
        await login(v);
        await livePricedRows(v, 2);
        // A row further down that is on screen without scrolling.
        const last = await v.run("return document.querySelectorAll('.trow')[5].dataset.id;");
        await v.pointerClick(`.trow[data-id="${last}"] .pin-btn`);
        await waitFor(async () => (await v.run("return document.querySelector('.trow').dataset.id")) === last, {
          what: 'pinned row first',
        });
        assertEqual(
          await v.run("return localStorage.getItem('aa-pinned-matches')"),
          JSON.stringify([last]),
          'stored pins',
        );
        await v.close();
        v = await open();
        // The session comes back from the credential store, the pin from local storage.
        await waitFor(async () => (await v.text('.acct-name')) === 'demo', {
          timeout: 20000,
          what: 'session restored',
        });
        await waitFor(
          async () => (await v.run("const r = document.querySelector('.trow'); return r && r.dataset.id")) === last,
          { timeout: 30000, what: 'pinned row first after restart' },
        );
        assertEqual(await v.text(`.trow[data-id="${last}"] .pin-btn`), '📌', 'pin glyph');
        assert((await v.text('.clear-pins')).includes('取消置顶 (1)'), 'clear-pins button');
        await v.click('.clear-pins');
        await v.click('.acct button:last-child');
      }),
  },
  {
    name: 'dropping the feed turns the status to the polling fallback and back',
    timeoutMs: 120000,
    run: () =>
      withBoard(async (open, demo) => {
        const v = await open();
        await login(v);
        const ids = await livePricedRows(v, 1);
        await v.pointerClick(`.trow[data-id="${ids[0]}"] .c-home`);
        await waitFor(async () => (await v.text('.live-status')) === '● 实时已连接', {
          timeout: 20000,
          what: 'feed connected',
        });
        await v.screenshot('board-selected');
        const seen = [];
        await control(demo, 'POST', '/__test/feed/drop');
        await waitFor(
          async () => {
            seen.push(await v.text('.live-status'));
            return seen.at(-1) === '● 实时已连接（轮询兜底）';
          },
          { timeout: 8000, interval: 50, what: 'polling fallback label' },
        );
        assert((await v.run("return document.querySelector('.live-status').classList.contains('on')")) === true, 'on');
        await waitFor(async () => (await v.text('.live-status')) === '● 实时已连接', {
          timeout: 20000,
          what: 'feed back',
        });
      }),
  },
  {
    name: 'the idle banner appears after the (test-build) idle timeout and a key resumes',
    timeoutMs: 120000,
    run: () =>
      withBoard(async (open) => {
        const v = await open();
        const info = await v.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
          window.webkit.messageHandlers.ipc.postMessage({ cmd: 'app:info', args: '{}' }).then((r) => done(JSON.parse(r)), (e) => done(String(e)));`);
        assert(info && info.automation === true, `automation build reported: ${JSON.stringify(info)}`);
        await v.run("localStorage.setItem('aa-test-idle-ms', '2000')");
        await login(v);
        await livePricedRows(v, 1);
        // No input from here on: the 15 s check sets the pause once 2 s have passed.
        await waitFor(() => v.text('.idle-banner'), { timeout: 25000, interval: 250, what: 'idle banner' });
        assertEqual(
          await v.text('.idle-banner'),
          '长时间未操作，已暂停自动刷新 · 点击此处或按任意键恢复',
          'banner text',
        );
        await v.screenshot('idle');
        await v.driver.actions().sendKeys(Key.SHIFT).perform();
        await waitFor(async () => (await v.count('.idle-banner')) === 0, { timeout: 5000, what: 'banner gone' });
        await v.run("localStorage.removeItem('aa-test-idle-ms')");
        await v.click('.acct button:last-child');
      }),
  },
];
