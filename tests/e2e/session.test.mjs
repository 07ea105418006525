// Two windows on one login with short-lived tokens: the score widget refreshes
// while the main window shows another page, and the main window, back on the
// board, carries on with the widget's record instead of its rotated-away token.
import { By } from 'selenium-webdriver';
import { assert, assertEqual, invokeIn, sleep, startDemo, stop, waitFor, withSession } from './harness.mjs';
import { login, makeHome, openViewer, removeHome, type } from './viewer-session.mjs';
import { WIDGET_BUTTON, switchToNew } from './widget.test.mjs';

// Access tokens live 122 s, so a window refreshes once its token is 2 s old
// (two minutes before expiry): every board load after that needs a fresh one.
const TOKEN_TTL_S = 122;

// Records this document's relayed requests with their reply status, and the
// refresh token each refresh spends.
const RECORDER = `
  const rec = (window.__sess = []);
  const proto = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
  const post = proto.postMessage;
  proto.postMessage = function (m) {
    const p = post.call(this, m);
    if (m.cmd === 'api_request') {
      const a = JSON.parse(m.args);
      const e = { path: a.path, rt: a.path === '/auth/refresh' ? JSON.parse(a.body).refreshToken : null, status: null };
      rec.push(e);
      p.then((r) => { e.status = (typeof r === 'string' ? JSON.parse(r) : r).status; }, () => { e.status = -1; });
    }
    return p;
  };
  // The same for what goes through the page link.
  const link = window.__zentroLink;
  if (link) {
    window.__zentroLink = {
      open: () => link.open(),
      request(method, path, body, token) {
        const e = { path, rt: path === '/auth/refresh' ? JSON.parse(body).refreshToken : null, status: null };
        rec.push(e);
        const p = link.request(method, path, body, token);
        p.then((r) => { e.status = r.status; }, () => { e.status = -1; });
        return p;
      },
    };
  }`;

async function storedRecord(driver) {
  const r = await invokeIn(driver, 'token_load', { account: 'session' });
  assert(r.ok && typeof r.value === 'string', `stored session: ${JSON.stringify(r)}`);
  return JSON.parse(r.value);
}

const navButton = (d, text) => d.findElement(By.xpath(`//nav[@class='nav']/button[normalize-space()='${text}']`));

export const scenarios = [
  {
    name: 'the widget refreshes while the main window is on another page; the main window stays logged in',
    timeoutMs: 120000,
    run: async () => {
      const demo = await startDemo(['--token-ttl', String(TOKEN_TTL_S)]);
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        const d = v.driver;
        await login(v);
        const main = await d.getWindowHandle();

        // ---- main window off the board; the widget's first load needs a refresh -----------
        await navButton(d, '设置').click();
        await waitFor(async () => !(await v.exists('.board')), { what: 'board gone' });
        await sleep(2500); // the main window's last token is now due for a refresh
        // What the main window last stored (its board may have refreshed before it went).
        const first = await storedRecord(d);
        assertEqual(first.account, 'demo', 'stored at login');
        await v.click(WIDGET_BUTTON);
        await switchToNew(d, [main]);
        await waitFor(() => v.count('.widget-row'), { timeout: 20000, what: 'widget rows from its own load' });
        assertEqual(await v.text('.widget-error'), null, 'the widget loaded without an error');
        await d.switchTo().window(main);
        const second = await storedRecord(d);
        assert(second.refreshToken !== first.refreshToken, 'the widget refreshed and stored the new record');
        assert(second.expiresAt > first.expiresAt, 'the stored record is the newer one');

        // ---- back on the board: the main window carries on ------------------------------------
        await v.run(RECORDER);
        await navButton(d, '看盘').click();
        await waitFor(() => v.count('.trow'), { timeout: 20000, what: 'board rows' });
        // One more board refresh (every 5 s), which needs a fresh token by then.
        await sleep(6000);
        assertEqual(await v.text('.acct-name'), 'demo', 'still logged in');
        assertEqual(await v.exists('.card h2'), false, 'no login view');
        const calls = await v.run('return window.__sess');
        assert(calls.length > 0, 'the board made requests');
        const rejected = calls.filter((c) => c.status === 401 || c.status === 403);
        assertEqual(rejected, [], 'no request of the main window was rejected');
        const spent = calls.filter((c) => c.path === '/auth/refresh').map((c) => c.rt);
        assert(!spent.includes(first.refreshToken), 'the rotated-away refresh token was never sent');
        assert(spent.length >= 1, `the main window refreshed on its own afterwards: ${spent.length}`);
        const last = await storedRecord(d);
        assertEqual(last.account, 'demo', 'still stored');

        // ---- and the widget is still logged in as well ----------------------------------------
        const handles = await d.getAllWindowHandles();
        await d.switchTo().window(handles.find((h) => h !== main));
        assert(await v.exists('.widget'), 'the widget still shows its view');
        assertEqual(await v.text('.widget-error'), null, 'no error in the widget');
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
  {
    name: 'without a Secret Service the login goes ahead and the frame says it will not be remembered',
    timeoutMs: 60000,
    run: () =>
      // A session bus that is not there: no credential store at all.
      withSession({ demo: true, env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/zv-bus' } }, async (s) => {
        const d = s.driver;
        const text = (css) =>
          s.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
        const startError = await waitFor(() => text('.card .error'), { timeout: 20000, what: 'login view' });
        assert(startError.startsWith('读取已保存的会话失败：keyring load: '), `start-up: ${startError}`);
        const v = { driver: d };
        await type(v, 'input[name="account"]', 'demo');
        await type(v, 'input[name="password"]', 'demo12345');
        await d.findElement(By.css('button.primary')).click();
        await waitFor(() => text('.acct-name'), { timeout: 15000, what: 'logged in' });
        await waitFor(() => s.run("return document.querySelectorAll('.trow').length"), {
          timeout: 20000,
          what: 'board rows with the in-memory session',
        });
        const notice = await text('.store-notice');
        assert(
          notice && notice.startsWith('本次登录未能保存到系统钥匙串，重启程序后需要重新登录。'),
          `notice: ${notice}`,
        );
        const cause = await text('.store-notice small');
        assert(cause.startsWith('keyring store: ') && cause.length > 'keyring store: '.length, `cause: ${cause}`);
        assertEqual(await text('.card h2'), null, 'no login view');
        await s.screenshot('session-not-remembered');
      }),
  },
];
