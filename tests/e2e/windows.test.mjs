// Windows at run time: the widget, events between windows, shared local
// storage, the permission set per window, and the process ending with its
// last window.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assert, assertEqual, descendants, invokeIn, linkIn, viewersOn, waitFor, withSession } from './harness.mjs';

async function switchToNew(driver, known) {
  const handle = await waitFor(
    async () => (await driver.getAllWindowHandles()).find((h) => !known.includes(h)),
    { what: 'new window handle' },
  );
  await driver.switchTo().window(handle);
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
    what: 'new window loaded',
  });
  return handle;
}

export const scenarios = [
  {
    name: 'main window cannot be made smaller than 1024 x 700',
    run: () =>
      withSession({}, async (s) => {
        await s.ready();
        await s.driver.manage().window().setRect({ width: 600, height: 400 });
        const small = await s.driver.manage().window().getRect();
        assert(small.width >= 1024 && small.height >= 700, `shrunk to ${small.width}x${small.height}`);
        await s.driver.manage().window().setRect({ width: 1400, height: 900 });
        const big = await s.driver.manage().window().getRect();
        assertEqual([big.width, big.height], [1400, 900], 'grows freely');
      }),
  },
  {
    name: 'widget window: events, shared storage, its permissions, last window ends the process',
    timeoutMs: 150000,
    run: () =>
      withSession({}, async (s) => {
        const d = s.driver;
        await s.ready();
        const main = await d.getWindowHandle();
        await s.run("localStorage.setItem('aa-widget-open', '1')");
        const created = await s.invoke('window:create', {
          label: 'widget',
          url: 'index.html?view=widget',
          title: '小组件 · 实时比分',
          width: 360,
          height: 520,
          alwaysOnTop: true,
          resizable: false,
        });
        assert(created.ok, `window:create: ${created.error}`);
        const again = await s.invoke('window:create', { label: 'widget' });
        assert(!again.ok && again.error.includes('already exists'), `duplicate label: ${again.error}`);
        assertEqual((await s.invoke('window:exists', { label: 'widget' })).value, true, 'widget exists');
        assertEqual((await s.invoke('window:exists', { label: 'nope' })).value, false, 'unknown label');

        const widget = await switchToNew(d, [main]);
        const [viewer] = viewersOn(s.dataHome);
        const webProcesses = descendants(viewer.pid).filter((n) => n.startsWith('WebKitWebProces'));
        assertEqual(webProcesses.length, 1, 'widget shares the main window\'s web process');
        assertEqual(await d.getCurrentUrl(), 'app://localhost/index.html?view=widget', 'widget address');
        assertEqual(await d.getTitle(), 'ZENTROVIA · 实时看盘', 'same document');
        assertEqual(await d.executeScript("return localStorage.getItem('aa-widget-open')"), '1', 'shared storage');
        await d.executeScript(`window.__got = [];
          const prev = window.__zentroDispatch;
          window.__zentroDispatch = (n, p) => { window.__got.push([n, p]); if (prev) prev(n, p); };`);

        // What the widget may and may not do to itself.
        for (const [cmd, args] of [
          ['window:set_always_on_top', { alwaysOnTop: true }],
          ['window:start_dragging', {}],
          ['get_endpoints', {}],
        ]) {
          const r = await invokeIn(d, cmd, args);
          assert(r.ok, `${cmd} from the widget: ${r.error}`);
        }
        for (const [cmd, args] of [
          ['window:set_size', { width: 800, height: 800 }],
          ['window:set_position', { x: 0, y: 0 }],
        ]) {
          const r = await invokeIn(d, cmd, args);
          assert(!r.ok && r.error.includes('not allowed on window "widget"'), `${cmd}: ${JSON.stringify(r)}`);
        }

        // Events from main reach every window's document, payload as JSON text.
        await d.switchTo().window(main);
        const sent = await s.invoke('event:emit', { event: 'live://pins', payload: [101, 202] });
        assert(sent.ok, `emit: ${sent.error}`);
        const badName = await s.invoke('event:emit', { event: 'bad name!', payload: 1 });
        assert(!badName.ok && badName.error.includes('`event`'), `bad event name: ${badName.error}`);
        await d.switchTo().window(widget);
        const got = await waitFor(() => d.executeScript('return window.__got.length ? window.__got : null'), {
          what: 'event in the widget',
        });
        assertEqual(got, [['live://pins', '[101,202]']], 'delivered event');

        // Closing main leaves the process running with the widget alone.
        await d.switchTo().window(main);
        const closed = await s.invoke('window:close', {});
        assert(closed.ok, `close main: ${closed.error}`);
        await waitFor(async () => (await d.getAllWindowHandles()).length === 1, { what: 'main closed' });
        await d.switchTo().window(widget);
        assertEqual(viewersOn(s.dataHome).length, 1, 'viewer still running');
        const info = await invokeIn(d, 'window:exists', { label: 'main' });
        assertEqual([info.ok, info.value], [true, false], 'main gone, widget answers');

        // The widget closes itself: the last window, so the process ends.
        await invokeIn(d, 'window:close', {}).catch(() => null);
        await waitFor(() => viewersOn(s.dataHome).length === 0, { timeout: 15000, what: 'process ended' });
      }),
  },
  {
    name: 'a window under another label gets nothing',
    run: () =>
      withSession({}, async (s) => {
        const d = s.driver;
        await s.ready();
        const main = await d.getWindowHandle();
        const r = await s.invoke('window:create', { label: 'popup', url: '/orders', width: 400, height: 300 });
        assert(r.ok, `create popup: ${r.error}`);
        const foreign = await s.invoke('window:create', { label: 'evil', url: 'https://evil.example/' });
        assert(!foreign.ok && foreign.error.includes('`url`'), `foreign address: ${foreign.error}`);
        await switchToNew(d, [main]);
        for (const cmd of ['get_endpoints', 'app:info', 'event:emit', 'window:close']) {
          const res = await invokeIn(d, cmd, { event: 'x', payload: 1 });
          assert(!res.ok && res.error.includes('not allowed on window "popup"'), `${cmd}: ${JSON.stringify(res)}`);
        }
        // The page link's relay asks the same question of the same window.
        const viaLink = await linkIn(d, { method: 'GET', path: '/config', body: null, token: null });
        assert(!viaLink.ok && viaLink.error.includes('not allowed on window "popup"'), `link: ${JSON.stringify(viaLink)}`);
      }),
  },
  {
    name: 'local storage survives the end of the process',
    run: async () => {
      const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-e2e-keep-'));
      try {
        await withSession({ dataHome }, async (s) => {
          await s.ready();
          await s.run("localStorage.setItem('aa-pinned-matches', '[7,8]')");
        });
        await withSession({ dataHome }, async (s) => {
          await s.ready();
          assertEqual(await s.run("return localStorage.getItem('aa-pinned-matches')"), '[7,8]', 'kept value');
        });
      } finally {
        fs.rmSync(dataHome, { recursive: true, force: true });
      }
    },
  },
];
