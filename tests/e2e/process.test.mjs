// The URL opener (through a real desktop handler), one instance per data
// directory, and restart.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  VIEWER,
  assert,
  assertEqual,
  installUrlRecorder,
  sleep,
  start,
  viewersOn,
  waitFor,
  within,
  withSession,
  xWindows,
} from './harness.mjs';

export const scenarios = [
  {
    name: 'opener opens allowed addresses in the system handler and refuses the rest; links follow the click rule',
    run: () =>
      withSession({}, async (s) => {
        const opened = installUrlRecorder(s);
        await s.ready();
        const allowed = 'https://checkout.stripe.com/c/pay/cs_test_1';
        const ok = await s.invoke('opener:open_url', { url: allowed });
        assert(ok.ok, `allowed address: ${ok.error}`);
        await waitFor(() => opened().includes(allowed), { what: 'handler received the address' });

        for (const url of [
          'https://checkout.stripe.com.evil.example/',
          'https://www.paypal.com@evil.example/',
          'http://checkout.stripe.com/',
          'https://www.zentrovia.test/',
        ]) {
          const r = await s.invoke('opener:open_url', { url });
          assert(!r.ok && r.error.startsWith('opener: not allowed'), `${url}: ${JSON.stringify(r)}`);
        }
        const noApp = await s.invoke('opener:open_url', { url: allowed, with: 'no-such-browser' });
        assert(!noApp.ok && noApp.error.includes('no-such-browser'), `with: ${noApp.error}`);

        // Link clicks: target=_blank goes to the opener; a refused address is dropped silently.
        await s.run(`
          for (const [id, href, target] of [
            ['blank-ok', 'https://pay.stripe.com/link', '_blank'],
            ['blank-refused', 'http://checkout.stripe.com/plain', '_blank'],
            ['blank-mail', 'mailto:help@zentrovia.example', '_blank'],
          ]) {
            const a = document.createElement('a');
            a.id = id; a.href = href; a.target = target; a.textContent = id;
            a.style.display = 'block'; a.style.position = 'relative'; a.style.zIndex = '9999';
            document.body.prepend(a);
          }`);
        const before = await s.driver.getCurrentUrl();
        for (const id of ['blank-refused', 'blank-mail', 'blank-ok']) {
          await s.driver.findElement({ id }).click();
        }
        await waitFor(() => opened().includes('https://pay.stripe.com/link'), { what: 'link opened' });
        await sleep(300);
        assertEqual(opened(), [allowed, 'https://pay.stripe.com/link'], 'addresses handed to the system');
        assertEqual(await s.driver.getCurrentUrl(), before, 'window did not navigate');
        assertEqual((await s.driver.getAllWindowHandles()).length, 1, 'no new window');
      }),
  },
  {
    name: 'a second start on the same data directory hands over to the running instance',
    run: () =>
      withSession({}, async (s) => {
        await s.ready();
        const first = viewersOn(s.dataHome);
        assertEqual(first.length, 1, 'one viewer');
        const env = { ...s.env };
        delete env.WEBKIT_INSPECTOR_SERVER;
        const second = start(VIEWER, [], { env });
        const { code } = await within(15000, second.exited, 'second start');
        assertEqual(code, 0, 'second start exits with 0');
        assertEqual(
          viewersOn(s.dataHome).map((v) => v.pid),
          first.map((v) => v.pid),
          'first instance kept',
        );
        const titles = (await xWindows()).filter((w) => w.title === 'ZENTROVIA · 实时看盘');
        assertEqual(titles.length, 1, 'one main window');
        assertEqual(await s.driver.getTitle(), 'ZENTROVIA · 实时看盘', 'first still answers');

        // Another data directory is another instance.
        const otherHome = path.join(s.home, 'other');
        fs.mkdirSync(otherHome);
        const other = start(VIEWER, [], { env: { ...env, XDG_DATA_HOME: otherHome } });
        await waitFor(async () => (await xWindows()).filter((w) => w.title === 'ZENTROVIA · 实时看盘').length === 2, {
          what: 'second window of another data dir',
          timeout: 15000,
        });
        assertEqual(other.exitCode, null, 'other instance keeps running');
        other.kill('SIGTERM');
        await within(10000, other.exited, 'other instance ends');
      }),
  },
  {
    name: 'app_restart ends the process with 0 and leaves one new instance without arguments',
    run: () =>
      withSession({ wrapExit: true, args: ['--from-test'] }, async (s) => {
        await s.ready();
        const [old] = viewersOn(s.dataHome);
        assert(old && old.argv.includes('--from-test'), `old instance with its argument: ${JSON.stringify(old)}`);
        // The reply may never arrive: the page goes away with the process.
        await within(5000, s.invoke('app_restart'), 'app_restart call').catch(() => null);
        const code = await waitFor(() => fs.existsSync(s.exitFile) && fs.readFileSync(s.exitFile, 'utf8').trim(), {
          timeout: 20000,
          what: 'old instance exit',
        });
        assertEqual(code, '0', 'exit code of the old instance');
        const fresh = await waitFor(
          () => {
            const v = viewersOn(s.dataHome);
            return v.length === 1 && v[0].pid !== old.pid ? v[0] : null;
          },
          { timeout: 20000, what: 'one new instance' },
        );
        assertEqual(fresh.argv, [VIEWER], 'started without arguments');
        await waitFor(async () => (await xWindows()).some((w) => w.title === 'ZENTROVIA · 实时看盘'), {
          timeout: 15000,
          what: 'new main window',
        });
        await sleep(1000);
        assertEqual(viewersOn(s.dataHome).length, 1, 'still exactly one instance');
      }),
  },
];

scenarios.push({
  name: 'without a display the process stops with the fatal message and opens nothing',
  run: async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-e2e-nodisplay-'));
    try {
      const env = { ...process.env, XDG_DATA_HOME: home };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const child = start(VIEWER, [], { env });
      const { code } = await within(15000, child.exited, 'viewer without display');
      assert(code !== 0, `exit code ${code}`);
      assert(
        /^error while running zentrovia viewer: \S/m.test(child.output),
        `fatal message, got: ${child.output.slice(0, 300)}`,
      );
      assertEqual(viewersOn(home).length, 0, 'nothing left running');
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  },
});
