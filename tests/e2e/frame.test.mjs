// The frame's own views in the real window, as a new user meets them: the
// registration form's Chinese checks, file button and 年-月-日 date, the top bar
// naming the nickname, 订单 without orders, 设置 in plain Chinese, and the board's
// keys after the key help was opened with its button.
import { By, Key } from 'selenium-webdriver';
import { assert, assertEqual, waitFor, withSession } from './harness.mjs';

const keys = (s, ...k) =>
  s.driver
    .actions()
    .sendKeys(...k)
    .perform();

async function type(s, css, text) {
  const el = await s.driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}

const text = (s, css) =>
  s.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;', css);
const texts = (s, css) =>
  s.run('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', css);
/** A capture of what the window shows once the last change has been painted. */
async function shot(s, name) {
  await s.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));',
  );
  return s.screenshot(name);
}

const nav = (s, label) => s.driver.findElement(By.xpath(`//nav[@class='nav']/button[normalize-space()='${label}']`));

export const scenarios = [
  {
    name: 'registration checks in Chinese, the nickname in the top bar, 订单 and 设置 explain themselves, keys after the key help',
    timeoutMs: 120000,
    run: () =>
      withSession({ demo: true }, async (s) => {
        await waitFor(() => text(s, '.card h2'), { timeout: 20000, what: 'login view' });
        await shot(s, 'frame-login');
        await s.driver.findElement(By.css('a.switch')).click();
        assertEqual(await text(s, '.card h2'), '注册', 'register mode');

        // ---- before anything is typed: why the button is grey, the file button ------------
        assertEqual(
          await text(s, '.submit-why'),
          '请先勾选同意《隐私政策》和《平台服务协议》',
          'why the button is grey',
        );
        await s.run("document.querySelector('.submit-why').scrollIntoView({ block: 'end' })");
        await shot(s, 'frame-register-empty');
        assertEqual(
          await texts(s, '.avatar-btn .file-button, .avatar-btn .file-name'),
          ['选择头像', '未选择文件'],
          'Chinese file button',
        );
        const fileInput = await s.run(
          "const st = getComputedStyle(document.querySelector('input[type=file]')); return [st.opacity, st.position];",
        );
        assertEqual(fileInput, ['0', 'absolute'], 'the native file control is not drawn');

        // ---- the date field is ours: digits become 年-月-日 -----------------------------------
        await type(s, 'input[name="birthDate"]', '19900514');
        assertEqual(await s.run("return document.querySelector('input[name=birthDate]').value"), '1990-05-14', 'date');
        assertEqual(
          await s.run("return document.querySelector('input[name=birthDate]').placeholder"),
          '年-月-日',
          'date placeholder',
        );

        // ---- our own checks instead of the web view's ------------------------------------------
        const user = `fr${Date.now() % 1e8}`;
        await type(s, 'input[name="nickname"]', '新用户');
        await type(s, 'input[name="username"]', 'ab');
        await type(s, 'input[name="email"]', 'nobody@');
        await type(s, 'input[name="new-password"]', '123');
        await s.driver.findElement(By.css('input[name="privacy"]')).click();
        assertEqual(await text(s, '.submit-why'), '请先勾选同意《平台服务协议》', 'one consent left');
        await s.driver.findElement(By.css('input[name="terms"]')).click();
        assertEqual(await text(s, '.submit-why'), null, 'no hint once both are ticked');
        await s.driver.findElement(By.css('button.primary')).click();
        const problems = await waitFor(
          async () => ((await texts(s, '.field-error')).length ? texts(s, '.field-error') : null),
          {
            what: 'field checks',
          },
        );
        assertEqual(
          problems,
          ['用户名至少 3 个字符', '邮箱格式不正确，例如 name@example.com', '密码至少 6 位'],
          'field checks in Chinese',
        );
        assertEqual(await s.run('return document.activeElement.name'), 'username', 'focus on the first field to fix');
        assertEqual(await text(s, '.card h2'), '注册', 'nothing sent');
        await shot(s, 'frame-register-checks');

        await type(s, 'input[name="username"]', user);
        await type(s, 'input[name="email"]', `${user}@example.com`);
        await type(s, 'input[name="new-password"]', 'secret123');
        assertEqual(await texts(s, '.field-error'), [], 'fixed while typing');
        await shot(s, 'frame-register');
        await s.driver.findElement(By.css('button.primary')).click();

        // ---- logged in with the e-mail address; the top bar names the nickname ------------------
        await waitFor(async () => (await text(s, '.acct-name')) === '新用户', {
          timeout: 20000,
          what: 'nickname in the top bar',
        });
        assertEqual(
          await s.run("return document.querySelector('.acct-name').title"),
          `${user}@example.com`,
          'account in the tooltip',
        );

        // ---- 订单 of a new account ----------------------------------------------------------------
        await nav(s, '订单').click();
        await waitFor(() => text(s, '.note'), { timeout: 15000, what: 'orders page' });
        assertEqual(
          await text(s, '.note'),
          '暂无订单。购买分析后，订单会列在这里，可查看状态与申请退款。',
          'empty orders',
        );
        await shot(s, 'frame-orders-empty');

        // ---- 设置 --------------------------------------------------------------------------------
        await nav(s, '设置').click();
        await waitFor(() => text(s, '.settings'), { what: 'settings page' });
        const page = await text(s, '.settings');
        for (const jargon of ['agent', 'minisign', '无需素材']) assert(!page.includes(jargon), `设置 says "${jargon}"`);
        await shot(s, 'frame-settings');
        await s.run("const e = document.querySelector('.settings'); e.scrollTop = e.scrollHeight;");
        await shot(s, 'frame-settings-update');

        // ---- the key help opened with its button, then ↓ and Enter --------------------------------
        await nav(s, '看盘').click();
        await waitFor(async () => (await s.run("return document.querySelectorAll('.trow').length")) >= 2, {
          timeout: 20000,
          what: 'board rows',
        });
        await s.driver.findElement(By.css('.key-help-button')).click();
        await waitFor(() => s.run("return !!document.querySelector('.key-help')"), { what: 'key help' });
        await keys(s, Key.ESCAPE);
        await waitFor(async () => !(await s.run("return !!document.querySelector('.key-help')")), { what: 'closed' });
        await keys(s, Key.ARROW_DOWN, Key.ARROW_DOWN);
        const cursor = await waitFor(
          () => s.run("const r = document.querySelector('.trow.cursor'); return r && r.dataset.id;"),
          {
            what: 'cursor row',
          },
        );
        await keys(s, Key.ENTER);
        await waitFor(
          () => s.run('return !!document.querySelector(`.trow.active[data-id="${arguments[0]}"]`)', cursor),
          {
            what: 'Enter opened the cursor row',
          },
        );
        assertEqual(
          await s.run("return !!document.querySelector('.key-help')"),
          false,
          'Enter did not reopen the help',
        );
      }),
  },
];
