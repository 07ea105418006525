// The real window: title, size, the bridge, the content policy.
import { TITLE, assert, assertEqual, waitFor, withSession } from './harness.mjs';

export const scenarios = [
  {
    name: 'main window opens with the document and answers over the bridge',
    run: () =>
      withSession({ demo: true }, async (s) => {
        await s.ready();
        assertEqual(await s.driver.getTitle(), TITLE, 'window title');
        const url = await s.driver.getCurrentUrl();
        assertEqual(url, 'app://localhost/index.html', 'document address');
        await waitFor(() => s.run("return !!document.querySelector('#app .boot.muted, #app > *')"), {
          what: 'document mounted',
        });

        const rect = await s.driver.manage().window().getRect();
        assertEqual([rect.width, rect.height], [1280, 820], 'initial window size');

        const info = await s.invoke('app:info');
        assert(info.ok, `app:info failed: ${info.error}`);
        assertEqual(info.value.name, 'ZENTROVIA', 'product name');
        assertEqual(info.value.version, '0.1.2', 'version');
        assertEqual(info.value.identifier, 'com.zentrovia.viewer', 'identifier');
        assert(/^http:\/\/.+\/update\/viewer-cn$/.test(info.value.updateBase), `update base ${info.value.updateBase}`);

        const ep = await s.invoke('get_endpoints');
        assert(ep.ok, `get_endpoints failed: ${ep.error}`);
        const expectedBase = s.demo ? s.demo.apiBase : 'http://127.0.0.1:8787/api/prognova';
        assertEqual(ep.value.apiBase, expectedBase, 'apiBase follows ZENTRO_API_BASE');
        assert(typeof ep.value.wsBase === 'string' && ep.value.wsBase.length > 0, 'wsBase present');

        const unknown = await s.invoke('no_such_command');
        assertEqual(unknown, { ok: false, error: 'command no_such_command not found' }, 'unknown command');
        const bad = await s.invoke('token_load', {});
        assert(!bad.ok && bad.error.includes('`account`') && bad.error.includes('token_load'), `arg error: ${bad.error}`);
        const refused = await s.invoke('window:set_size', { width: 300, height: 200 });
        assert(!refused.ok && refused.error.includes('not allowed'), `set_size refused: ${refused.error}`);

        await s.screenshot('smoke-main');
      }),
  },
  {
    name: 'content policy blocks inline script and foreign hosts, allows inline style',
    run: () =>
      withSession({}, async (s) => {
        await s.ready();
        const result = await s.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const violations = [];
          const blocked = [];
          document.addEventListener('securitypolicyviolation', (e) => {
            violations.push(e.violatedDirective);
            blocked.push(e.blockedURI);
          });
          // Loopback is allowed only on the API's own port.
          try { new WebSocket('ws://127.0.0.1:8788/ws/feed'); } catch (e) { blocked.push('threw:' + e.name); }
          window.__inlineRan = false;
          const el = document.createElement('script');
          el.textContent = 'window.__inlineRan = true;';
          document.body.appendChild(el);
          const style = document.createElement('div');
          style.setAttribute('style', 'width: 123px');
          document.body.appendChild(style);
          const inlineStyleWidth = style.getBoundingClientRect().width;
          fetch('https://blocked.invalid/x').then(() => 'reached', (e) => 'refused').then((fetchResult) => {
            setTimeout(() => done({ ran: window.__inlineRan, violations, blocked, inlineStyleWidth, fetchResult }), 300);
          });`);
        assertEqual(result.ran, false, 'inline script ran');
        assert(result.violations.some((v) => v.startsWith('script-src')), `violations: ${result.violations}`);
        assert(result.violations.some((v) => v.startsWith('connect-src')), `violations: ${result.violations}`);
        assertEqual(result.fetchResult, 'refused', 'fetch to a host outside connect-src');
        assert(
          result.blocked.some((u) => u.startsWith('ws://127.0.0.1:8788')),
          `a feed on another loopback port is refused: ${result.blocked}`,
        );
        assertEqual(result.inlineStyleWidth, 123, 'inline style attribute applies');

        // Unknown routes of the page land on the skeleton.
        await s.driver.get('app://localhost/orders');
        await s.ready();
        assertEqual(await s.driver.getTitle(), TITLE, 'title on an unknown route');
      }),
  },
];
