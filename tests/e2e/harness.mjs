// End-to-end harness: a private X server, the real viewer driven through
// WebKitWebDriver, and (when it is built) the demo service on loopback.
// Scenarios get a fresh data directory per session. Everything is bounded in time.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';

export const BUILD = path.resolve(process.env.ZENTRO_BUILD ?? 'build/test');
export const VIEWER = path.join(BUILD, 'zentrovia-viewer');
// The demo service's own CMake folder holds its binary; older layouts put it at the top.
export const DEMO =
  [path.join(BUILD, 'demo-service', 'zentrovia-demo-service'), path.join(BUILD, 'zentrovia-demo-service')].find((p) =>
    fs.existsSync(p),
  ) ?? path.join(BUILD, 'demo-service', 'zentrovia-demo-service');
export const SCREENSHOTS = path.resolve(BUILD, '..', 'screenshots');
export const TITLE = 'ZENTROVIA · 实时看盘';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Rejects when `promise` takes longer than `ms`. */
export function within(ms, promise, what = 'operation') {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/** Polls `fn` until it returns a truthy value; returns that value. */
export async function waitFor(fn, { timeout = 10000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) throw new Error(`${what} not reached within ${timeout} ms (last: ${String(last)})`);
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host: '127.0.0.1' });
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// ---- processes ---------------------------------------------------------------

const children = new Set();

/** Starts a child process that is killed when the harness ends. */
export function start(cmd, args, opts = {}) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
  child.output = '';
  const collect = (d) => {
    child.output += d.toString();
    if (child.output.length > 200000) child.output = child.output.slice(-100000);
  };
  child.stdout?.on('data', collect);
  child.stderr?.on('data', collect);
  // A tool that is not installed fails the scenario that needs it, not the whole run.
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => {
      child.output += `\n${cmd}: ${error.message}`;
      resolve({ code: null, signal: null, error });
    });
  });
  children.add(child);
  child.exited.then(() => children.delete(child));
  return child;
}

export async function stop(child, ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const done = await Promise.race([child.exited, sleep(ms).then(() => null)]);
  if (!done) {
    child.kill('SIGKILL');
    await child.exited;
  }
}

export async function stopAll() {
  await Promise.all([...children].map((c) => stop(c)));
}

/** Executable names of a process's descendants (web and network processes). */
export function descendants(rootPid) {
  return processTree(rootPid).map((p) => p.name);
}

export function descendantPids(rootPid) {
  return processTree(rootPid).map((p) => p.pid);
}

function processTree(rootPid) {
  const parent = new Map();
  const name = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      name.set(Number(pid), stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')));
    } catch {
      // ended meanwhile
    }
  }
  const found = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!found.has(pid) && found.has(ppid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  found.delete(rootPid);
  return [...found].map((pid) => ({ pid, name: name.get(pid) }));
}

/** Processes whose environment holds `entry` ("NAME=value"). */
export function pidsWithEnv(entry) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(entry)) found.push(Number(pid));
    } catch {
      // gone or not ours
    }
  }
  return found;
}

/** Viewer processes running on a data directory (found through /proc). */
export function viewersOn(dataHome, exePath = VIEWER) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const exe = fs.readlinkSync(`/proc/${pid}/exe`);
      if (exe !== exePath) continue;
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!env.includes(`XDG_DATA_HOME=${dataHome}`)) continue;
      const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
      found.push({ pid: Number(pid), argv });
    } catch {
      // gone or not ours
    }
  }
  return found;
}

// ---- X server ------------------------------------------------------------------

let xserver = null;
export let DISPLAY = null;

/** Starts Xvfb on a free display (once). */
export async function startX() {
  if (xserver) return DISPLAY;
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  children.add(child);
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const display = await within(
    15000,
    new Promise((resolve, reject) => {
      let buf = '';
      child.stdio[3].on('data', (d) => {
        buf += d.toString();
        if (buf.includes('\n')) resolve(`:${buf.trim()}`);
      });
      child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    }),
    'Xvfb start',
  );
  xserver = child;
  DISPLAY = display;
  return display;
}

/** Top-level windows on the X server with their titles (xwininfo). */
export async function xWindows() {
  const child = start('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY } });
  await within(5000, child.exited, 'xwininfo');
  return child.output
    .split('\n')
    .map((l) => /^\s+0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+/.exec(l))
    .filter(Boolean)
    .map((m) => ({ title: m[1], width: Number(m[2]), height: Number(m[3]) }));
}

/** Whether this machine has a GPU render node (/dev/dri/renderD*): read here on its own, not through the viewer. */
export function hasGpuRenderNode() {
  try {
    return fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return false; // no /dev/dri: no GPU
  }
}

/**
 * Saves what the X server shows of the driven window as SCREENSHOTS/<name>.png.
 * WebDriver's own screenshot waits for a composited frame, and a viewer on a
 * machine without a GPU paints without compositing: it would wait for good.
 * The screen is also what a user sees, windows above it included.
 */
export async function captureWindow(driver, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  const r = await driver.manage().window().getRect();
  const grab = start('import', ['-window', 'root', '-crop', `${r.width}x${r.height}+${r.x}+${r.y}`, '+repage', file], {
    env: { ...process.env, DISPLAY },
  });
  const { code } = await within(15000, grab.exited, 'screen capture');
  assert(code === 0, `screen capture of ${name} failed: ${grab.output}`);
  return file;
}

// ---- demo service ----------------------------------------------------------------

/**
 * Starts the demo service on a free loopback port; `extraArgs` go after the usual ones.
 * Its world depends on the time it starts: ZENTRO_E2E_DEMO_ARGS="--start <ISO time>"
 * replays the world a failed run met (capture and kick-off times in its messages say when).
 */
export async function startDemo(extraArgs = []) {
  if (!fs.existsSync(DEMO)) return null;
  const port = await freePort();
  const child = start(DEMO, [
    '--port',
    String(port),
    '--seed',
    '7',
    '--test-controls',
    '--db',
    ':memory:',
    ...extraArgs,
    ...(process.env.ZENTRO_E2E_DEMO_ARGS?.split(' ').filter(Boolean) ?? []),
  ]);
  await waitFor(() => portOpen(port), { timeout: 45000, what: 'demo service listening' });
  const base = `http://127.0.0.1:${port}`;
  return { child, port, base, apiBase: `${base}/api/prognova` };
}

// ---- sessions ----------------------------------------------------------------------

/**
 * Opens a WebDriver session on the real viewer with a fresh data directory.
 * opts.demo: start the demo service (when built) and point the viewer at it.
 * opts.env: extra environment for the viewer.
 * opts.wrapExit: start the viewer through a wrapper that records its exit code.
 * opts.args: command-line arguments for the viewer (it takes none of its own).
 */
/** Removes the viewer's stored session from the Secret Service, if any. */
export function clearStoredSession() {
  spawnSync('secret-tool', ['clear', 'service', 'com.zentrovia.viewer.cn', 'account', 'session'], {
    stdio: 'ignore',
    timeout: 10000,
  });
}

export async function openSession(opts = {}) {
  await startX();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-e2e-'));
  // opts.dataHome: reuse a data directory (kept by the caller) instead of a fresh one.
  const dataHome = opts.dataHome ?? path.join(home, 'data');
  // The credential store is shared by the whole run: a fresh session starts
  // logged out, whatever an earlier scenario left behind.
  if (!opts.dataHome && !opts.keepStoredSession) clearStoredSession();
  const cacheHome = path.join(home, 'cache');
  const configHome = path.join(home, 'config');
  for (const d of [dataHome, cacheHome, configHome]) fs.mkdirSync(d, { recursive: true });
  const demo = opts.demo ? await startDemo() : null;
  const env = {
    ...process.env,
    DISPLAY,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: cacheHome,
    XDG_CONFIG_HOME: configHome,
    ...(demo ? { ZENTRO_API_BASE: demo.apiBase } : {}),
    ...(opts.env ?? {}),
  };
  let binary = VIEWER;
  const exitFile = path.join(home, 'exit-code');
  if (opts.wrapExit) {
    binary = path.join(home, 'viewer-wrapper.sh');
    fs.writeFileSync(
      binary,
      `#!/bin/bash\n"${VIEWER}" "$@" &\npid=$!\ntrap 'kill -TERM $pid' TERM INT\nwait $pid\nrc=$?\necho $rc > "${exitFile}"\nexit $rc\n`,
      { mode: 0o755 },
    );
  }
  const port = await freePort();
  const driverProc = start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env });
  await waitFor(() => portOpen(port), { timeout: 15000, what: 'WebKitWebDriver listening' });
  // Start-up waits are generous: a loaded machine starts slowly, and speed is the benchmarks' job.
  const driver = await within(
    60000,
    new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'zentrovia-viewer',
        'webkitgtk:browserOptions': { binary, args: opts.args ?? [] },
      })
      .build(),
    'WebDriver session',
  );
  await driver.manage().setTimeouts({ script: 15000, pageLoad: 20000, implicit: 0 });

  const session = {
    driver,
    home,
    dataHome,
    env,
    demo,
    exitFile,
    /** Calls a host command or shell operation from the page: {ok, value} or {ok:false, error}. */
    invoke: (cmd, args = {}) => invokeIn(driver, cmd, args),
    /** What the viewer (and WebKitWebDriver) printed so far. */
    output: () => driverProc.output,
    /** Runs a script in the page and returns its result. */
    run: (script, ...args) => driver.executeScript(script, ...args),
    screenshot: (name) => captureWindow(driver, name),
    /** Waits until the document has loaded in the current window. */
    ready: () =>
      waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
        timeout: 15000,
        what: 'document loaded',
      }),
    close: async () => {
      try {
        await within(10000, driver.quit(), 'session quit');
      } catch {
        // the viewer may already be gone (restart scenarios)
      }
      await stop(driverProc);
      // Everything this session started carries its private folder in the
      // environment: the viewer, its web and network processes, handlers.
      const ours = () => pidsWithEnv(`XDG_CACHE_HOME=${cacheHome}`);
      // Give the viewer's web and network processes a moment to end on their
      // own: the network process writes the last local-storage changes then.
      const webkitAlive = () =>
        ours().some((pid) => {
          try {
            const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8');
            return comm.startsWith('WebKit') || comm.startsWith('zentrovia');
          } catch {
            return false;
          }
        });
      await waitFor(() => !webkitAlive(), { timeout: 5000, what: 'viewer processes ended' }).catch(() => null);
      for (const pid of ours()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already ended
        }
      }
      await waitFor(() => ours().length === 0, { timeout: 5000, what: 'session processes ended' }).catch(() => null);
      if (demo) await stop(demo.child);
      // Web processes may still be finishing writes to the cache.
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
  return session;
}

export async function invokeIn(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     const ipc = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
     if (!ipc) { done({ ok: false, error: 'no bridge' }); return; }
     ipc.postMessage({ cmd, args: JSON.stringify(args) }).then(
       (reply) => {
         const value = typeof reply === 'string' ? JSON.parse(reply) : reply;
         done({ ok: true, value: value === undefined ? null : value,
                keys: value && typeof value === 'object' ? Object.keys(value) : null });
       },
       (err) => done({ ok: false, error: String(err && err.message !== undefined ? err.message : err) }));`,
    cmd,
    args,
  );
}

/** The same request through the page link the host's web process extension gives the page. */
export function linkIn(driver, args) {
  return driver.executeAsyncScript(
    `const [a, done] = arguments;
     const link = window.__zentroLink;
     if (!link || !link.open()) { done({ ok: false, error: 'no page link' }); return; }
     link.request(a.method, a.path, a.body, a.token).then(
       (value) => done({ ok: true, value, keys: Object.keys(value) }),
       (err) => done({ ok: false, error: String(err && err.message) }));`,
    args,
  );
}

// ---- assertions ------------------------------------------------------------------------

export function assert(cond, message) {
  if (!cond) throw new Error(`assertion failed: ${message}`);
}

function stable(v) {
  if (Array.isArray(v)) return v.map(stable);
  if (v && typeof v === 'object') {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .map((k) => [k, stable(v[k])]),
    );
  }
  return v;
}

/** Deep equality (object key order ignored). */
export function assertEqual(actual, expected, message) {
  const a = JSON.stringify(stable(actual));
  const e = JSON.stringify(stable(expected));
  if (a !== e) throw new Error(`${message}: expected ${e}, got ${a}`);
}

/** Runs `fn(session)` on a fresh session and always closes it. */
export async function withSession(opts, fn) {
  const s = await openSession(opts);
  try {
    return await fn(s);
  } catch (err) {
    // The viewer's own output (console lines, log:write) helps with the why.
    const tail = s.output().slice(-3000).trim();
    if (tail && err instanceof Error) err.message += `\n--- viewer output (last lines) ---\n${tail}`;
    throw err;
  } finally {
    await s.close();
  }
}

// A desktop entry that handles http/https addresses by appending them to a file;
// returns a reader of the addresses opened so far.
export function installUrlRecorder(s) {
  const log = path.join(s.home, 'opened.txt');
  const script = path.join(s.home, 'record-url.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${log}"\n`, { mode: 0o755 });
  const apps = path.join(s.dataHome, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'zv-url-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=URL recorder\nExec=${script} %u\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;\nNoDisplay=true\n',
  );
  fs.writeFileSync(
    path.join(s.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=zv-url-recorder.desktop\nx-scheme-handler/http=zv-url-recorder.desktop\n',
  );
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}
