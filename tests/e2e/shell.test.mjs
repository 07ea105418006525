// What the shell keeps for the document: its window never leaves the
// document's origin (a page that tries goes to the system browser under the
// opener's rules, or nowhere), and a window whose web process dies comes back
// with a short notice instead of staying blank.
import fs from 'node:fs';
import {
  assert,
  assertEqual,
  descendantPids,
  installUrlRecorder,
  sleep,
  viewersOn,
  waitFor,
  withSession,
} from './harness.mjs';

export const scenarios = [
  {
    name: 'the main frame never navigates away: scripts and plain links go to the opener or nowhere',
    run: () =>
      withSession({}, async (s) => {
        const opened = installUrlRecorder(s);
        await s.ready();
        const home = await s.driver.getCurrentUrl();
        assert(home.startsWith('app://localhost/'), `document address: ${home}`);
        // A script assigning the address: allowed → system browser; refused → nothing.
        await s.run("location.href = 'https://pay.stripe.com/from-script'");
        await waitFor(() => opened().includes('https://pay.stripe.com/from-script'), {
          what: 'script navigation opened',
        });
        await s.run("location.href = 'https://evil.example/steal'");
        await s.run("location.assign('http://127.0.0.2:9/plain')");
        // A plain link (no target) clicked by the user.
        await s.run(`const a = document.createElement('a'); a.id = 'plain'; a.href = 'https://www.paypal.com/plain';
          a.textContent = 'plain'; a.style.cssText = 'display:block;position:relative;z-index:9999';
          document.body.prepend(a);`);
        await s.driver.findElement({ id: 'plain' }).click();
        await waitFor(() => opened().includes('https://www.paypal.com/plain'), { what: 'plain link opened' });
        await sleep(500);
        assertEqual(opened(), ['https://pay.stripe.com/from-script', 'https://www.paypal.com/plain'], 'opened');
        assertEqual(await s.driver.getCurrentUrl(), home, 'still on the document');
        assertEqual(
          await s.run("return document.getElementById('plain') ? 'same page' : 'reloaded'"),
          'same page',
          'page',
        );
      }),
  },
  {
    name: 'a killed web process reloads its window with a short notice',
    run: () =>
      withSession({}, async (s) => {
        await s.ready();
        await s.run("document.body.dataset.before = 'yes'");
        const [viewer] = viewersOn(s.dataHome);
        assert(viewer, 'viewer running');
        const web = descendantPids(viewer.pid).filter((pid) => {
          try {
            return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
          } catch {
            return false;
          }
        });
        assert(web.length >= 1, 'a web process');
        for (const pid of web) process.kill(pid, 'SIGKILL');
        let lastError = '';
        process.on('exit', () => lastError && console.log(`     last WebDriver error: ${lastError}`));
        const notice = await waitFor(
          async () => {
            try {
              return await s.run(
                "const n = document.querySelector('.shell-recovered'); return n ? n.textContent : null",
              );
            } catch (err) {
              lastError = String(err?.message ?? err).slice(0, 300);
              return null;
            }
          },
          { timeout: 20000, what: 'notice after the reload' },
        );
        assertEqual(notice, '页面进程意外退出，已重新载入', 'notice');
        assertEqual(await s.run('return document.body.dataset.before ?? null'), null, 'a fresh document');
        assert(
          await s.run("return !!document.getElementById('app').firstElementChild"),
          'the document drew itself again',
        );
        await waitFor(async () => !(await s.run("return !!document.querySelector('.shell-recovered')")), {
          timeout: 10000,
          what: 'notice gone',
        });
      }),
  },
];
