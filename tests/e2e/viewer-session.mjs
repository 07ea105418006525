// Viewer sessions on a data directory that outlives one viewer run (restarts),
// shared by the board scenarios and the board benchmark.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder, By } from 'selenium-webdriver';
import {
  DISPLAY,
  VIEWER,
  captureWindow,
  freePort,
  invokeIn,
  sleep,
  start,
  startX,
  stop,
  viewersOn,
  waitFor,
  within,
} from './harness.mjs';

function portOpen(port) {
  return fetch(`http://127.0.0.1:${port}/status`).then(
    () => true,
    () => false,
  );
}

/** A home directory with data/cache/config, removed by `dispose`. */
export function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-board-'));
  for (const d of ['data', 'cache', 'config']) fs.mkdirSync(path.join(home, d));
  return home;
}

/**
 * The environment of a viewer that keeps its data, cache and settings under `home`,
 * on the test X server; `extra` adds to it or overrides it.
 */
export function homeEnv(home, extra = {}) {
  return {
    ...process.env,
    DISPLAY,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    ...extra,
  };
}

/** Removes a home directory; the web process may still be flushing its caches. */
export function removeHome(home) {
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.log(`note: could not remove ${home}: ${err.message}`);
  }
}

/**
 * Starts the viewer on `home` through WebKitWebDriver, pointed at the demo service
 * (or, with `demo` null, at the build's compiled API server as a shipped build is).
 * opts.binary: another executable (a private copy); opts.keepViewers: close() ends only
 * the WebDriver session, not viewers that outlive it (a restart after an install).
 */
export async function openViewer(home, demo, opts = {}) {
  await startX();
  const env = homeEnv(home);
  if (demo) env.ZENTRO_API_BASE = demo.apiBase;
  else delete env.ZENTRO_API_BASE;
  const port = await freePort();
  const driverProc = start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env });
  await waitFor(() => portOpen(port), { timeout: 15000, what: 'WebKitWebDriver listening' });
  let driver;
  try {
    driver = await within(
      60000, // as in openSession: start-up waits are generous
      new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'zentrovia-viewer',
          'webkitgtk:browserOptions': { binary: opts.binary ?? VIEWER, args: [] },
        })
        .build(),
      'WebDriver session',
    );
  } catch (err) {
    await stop(driverProc);
    throw new Error(`${err.message}\n--- WebKitWebDriver and viewer output ---\n${driverProc.output.slice(-4000)}`);
  }
  await driver.manage().setTimeouts({ script: 15000, pageLoad: 20000, implicit: 0 });
  const v = {
    driver,
    run: (script, ...args) => driver.executeScript(script, ...args),
    text: (css) =>
      driver.executeScript(
        'const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;',
        css,
      ),
    exists: (css) => driver.executeScript('return !!document.querySelector(arguments[0]);', css),
    count: (css) => driver.executeScript('return document.querySelectorAll(arguments[0]).length;', css),
    click: (css) => driver.findElement(By.css(css)).click(),
    invoke: (cmd, args) => invokeIn(driver, cmd, args),
    /**
     * A real pointer click at the element's centre. Table rows use content-visibility,
     * which WebKitWebDriver's interactability check does not accept for element clicks.
     */
    pointerClick: async (css) => {
      const r = await driver.executeScript(
        'const e = document.querySelector(arguments[0]); if (!e) return null; const b = e.getBoundingClientRect(); return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };',
        css,
      );
      if (!r) throw new Error(`no element ${css}`);
      await driver.actions().move({ x: r.x, y: r.y, origin: 'viewport' }).click().perform();
    },
    screenshot: async (name) => {
      // Let the last change reach the screen first: the capture is of what was painted.
      await driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      );
      await sleep(300);
      return captureWindow(driver, name);
    },
    close: async () => {
      try {
        await within(10000, driver.quit(), 'session quit');
      } catch {
        // already gone (the viewer restarted or ended)
      }
      await stop(driverProc);
      if (opts.keepViewers) return;
      for (const p of viewersOn(env.XDG_DATA_HOME, path.resolve(opts.binary ?? VIEWER))) {
        try {
          process.kill(p.pid, 'SIGKILL');
        } catch {
          // ended meanwhile
        }
      }
    },
  };
  await waitFor(async () => (await v.run('return document.readyState')) === 'complete', { what: 'document loaded' });
  return v;
}

/** Waits until start-up is over; logs out a session left in the keyring by an earlier run. */
export async function toLoginView(v) {
  const state = await waitFor(
    () =>
      v.run("return document.querySelector('.acct-name') ? 'in' : document.querySelector('.card h2') ? 'out' : null"),
    { timeout: 20000, what: 'start-up finished' },
  );
  if (state === 'in') await v.click('.acct button:last-child');
  await waitFor(() => v.text('.card h2'), { timeout: 10000, what: 'login view' });
}

export async function type(v, css, text) {
  const el = await v.driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}

export async function login(v, account = 'demo', password = 'demo12345') {
  await toLoginView(v);
  await type(v, 'input[name="account"]', account);
  await type(v, 'input[name="password"]', password);
  await v.click('button.primary');
  const outcome = await waitFor(async () => (await v.text('.acct-name')) ?? (await v.text('.card .error')), {
    timeout: 15000,
    what: 'login outcome',
  });
  if (outcome !== account) throw new Error(`login failed: ${outcome}`);
}

/** Waits for in-play rows that show prices; returns their ids. */
export async function livePricedRows(v, min = 1) {
  return waitFor(
    async () => {
      const ids = await v.run(`return [...document.querySelectorAll('.trow')]
          .filter((r) => r.querySelector('.status-live') && r.querySelector('.c-odds .odds-line'))
          .map((r) => r.dataset.id);`);
      return ids.length >= min ? ids : null;
    },
    { timeout: 30000, what: 'in-play rows with prices' },
  );
}
