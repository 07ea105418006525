// Self-update in the real window against the demo service's update server: a newer
// release built from this tree and signed with the build's throwaway key is found,
// downloaded, installed over the running executable and brought up by the restart;
// a minimum version above the running one raises the gate; a tampered package is
// refused and leaves the executable as it was.
//
// The updater's endpoint and the policy address are compiled in (the API server of
// the build), so the demo service of these scenarios listens on exactly that port.
// Each scenario runs a private copy of the executable, because installing replaces
// the running file.
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import {
  BUILD,
  DEMO,
  VIEWER,
  assert,
  assertEqual,
  installUrlRecorder,
  start,
  sleep,
  stop,
  waitFor,
  xWindows,
} from './harness.mjs';
import { openViewer as openSession } from './viewer-session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(here, '..', '..');
const MAIN_TITLE = 'ZENTROVIA · 实时看盘';

function cacheValue(name) {
  const text = fs.readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8');
  const m = new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(text);
  return m ? m[1] : '';
}

function run(cmd, args, timeoutMs) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { timeout: timeoutMs, maxBuffer: 1 << 20 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${path.basename(cmd)} failed: ${err.message}\n${stderr}`));
      else resolve(stdout.trim());
    });
  });
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

function portBusy(port) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host: '127.0.0.1' });
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

/** The build's version with the patch number raised: the release the scenarios offer. */
const NEW_VERSION = (() => {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(cacheValue('ZENTRO_VERSION'));
  return m ? `${m[1]}.${m[2]}.${Number(m[3]) + 1}` : '0.1.3';
})();

// The newer release is built once per run (incremental when it exists already).
let packageBuild = null;
function newerBuild() {
  packageBuild ??= run(path.join(here, 'update-package.sh'), [BUILD, NEW_VERSION], 20 * 60 * 1000);
  return packageBuild;
}

/** Publishes the newer build into `dir` with scripts/release.sh; returns the package path. */
async function publish(dir, { minVersion, notes } = {}) {
  const binary = await newerBuild();
  const args = ['--version', NEW_VERSION, '--seckey', path.join(BUILD, 'updater-dev-key', 'key.sec')];
  args.push(
    '--out',
    dir,
    '--binary',
    binary,
    '--base-url',
    `http://${cacheValue('ZENTRO_API_SERVER')}/update/viewer-cn`,
  );
  if (notes) args.push('--notes', notes);
  if (minVersion) args.push('--min-version', minVersion);
  await run(path.join(ROOT, 'scripts', 'release.sh'), args, 60000);
  return path.join(dir, 'packages', `zentrovia-viewer-${NEW_VERSION}-linux-x86_64`);
}

/** The demo service on the build's compiled API server port, serving `updatesDir`. */
async function startUpdateServer(updatesDir) {
  assert(fs.existsSync(DEMO), `demo service built at ${DEMO}`);
  const server = cacheValue('ZENTRO_API_SERVER');
  const m = /^127\.0\.0\.1:(\d+)$/.exec(server);
  assert(m, `the build's API server is a loopback address with a port (got "${server}")`);
  const port = Number(m[1]);
  assert(!(await portBusy(port)), `port ${port} (the build's API server) is free for the update server`);
  const child = start(DEMO, ['--port', String(port), '--seed', '7', '--db', ':memory:', '--updates-dir', updatesDir]);
  await waitFor(() => portBusy(port), { timeout: 15000, what: 'demo service listening' });
  return { child, base: `http://127.0.0.1:${port}` };
}

/** Live processes whose executable is `binary` (also the replaced file, shown "(deleted)"). */
function processesOf(binary) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const exe = fs.readlinkSync(`/proc/${pid}/exe`);
      if (exe === binary || exe === `${binary} (deleted)`) found.push({ pid: Number(pid), replaced: exe !== binary });
    } catch {
      // gone or not ours
    }
  }
  return found;
}

/** Every process started with this data directory: the viewer and its web view helpers. */
function processesOn(dataHome) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`XDG_DATA_HOME=${dataHome}`) && !/WebKitWebDriver$/.test(fs.readlinkSync(`/proc/${pid}/exe`)))
        found.push(Number(pid));
    } catch {
      // gone or not ours
    }
  }
  return found;
}

/** Kills the viewer on `home` with its helpers, and waits until they are gone. */
async function killViewers(home) {
  const dataHome = path.join(home, 'data');
  for (const pid of processesOn(dataHome)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  }
  await waitFor(() => processesOn(dataHome).length === 0, { timeout: 10000, what: 'viewer processes ended' });
}

/** A WebDriver session on `binary` with the data directories under `home`. */
function openViewer(binary, home) {
  return openSession(home, null, { binary, keepViewers: true });
}

/** Start-up over: 'in' with a restored session, 'out' on the login view. */
function startedUp(v) {
  return waitFor(
    () =>
      v.run("return document.querySelector('.acct-name') ? 'in' : document.querySelector('.card h2') ? 'out' : null"),
    { timeout: 20000, what: 'start-up finished' },
  );
}

/** Logs in as the demo service's seeded account (logging out a session left by an earlier run). */
async function login(v) {
  if ((await startedUp(v)) === 'in') await v.click('.acct button:last-child');
  await waitFor(async () => (await v.text('.card h2')) === '登录', { timeout: 15000, what: 'login view' });
  for (const [name, value] of [
    ['account', 'demo'],
    ['password', 'demo12345'],
  ]) {
    const el = await v.driver.findElement(By.css(`input[name="${name}"]`));
    await el.clear();
    await el.sendKeys(value);
  }
  await v.click('.login-form button.primary');
  const outcome = await waitFor(async () => (await v.text('.acct-name')) ?? (await v.text('.card .error')), {
    timeout: 15000,
    what: 'login outcome',
  });
  assertEqual(outcome, 'demo', 'logged in');
}

async function openSettings(v) {
  await v.click('.nav button:nth-child(3)');
  await waitFor(() => v.exists('.settings .update-settings'), { timeout: 5000, what: 'settings page' });
}

/** Waits for the forced-upgrade gate (the quiet check runs 15 s after start) and checks it. */
async function expectGate(v) {
  const gate = await waitFor(
    () =>
      v.run(`const g = document.querySelector('.force-gate');
        if (!g) return null;
        const r = g.getBoundingClientRect();
        const top = document.elementFromPoint(innerWidth / 2, innerHeight - 5);
        return { heading: g.querySelector('.force-box h3').textContent.trim(),
                 text: g.querySelector('.force-box p').textContent.trim(),
                 buttons: [...g.querySelectorAll('button')].map((b) => b.textContent.trim()),
                 covers: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
                 onTop: !!top && g.contains(top) };`),
    { timeout: 30000, what: 'forced-upgrade gate' },
  );
  assertEqual(
    gate,
    {
      heading: '必须升级',
      text: `当前版本过旧（需 ≥ v${NEW_VERSION}），旧版数据口径已失效。请升级后继续使用。`,
      buttons: ['立即升级'],
      covers: true,
      onTop: true,
    },
    'gate',
  );
}

/** Waits until the process `oldPid` has handed over to one running the installed file. */
async function restartedIntoNewFile(w, oldPid) {
  await waitFor(
    () => {
      const ps = processesOf(w.binary);
      return ps.length === 1 && ps[0].pid !== oldPid && !ps[0].replaced;
    },
    { timeout: 30000, what: 'the new version running in place of the old one' },
  );
  await waitFor(async () => (await xWindows()).some((x) => x.title === MAIN_TITLE), {
    timeout: 20000,
    what: 'main window of the restarted program',
  });
}

/** A scenario's world: its own home, release directory, update server and executable copy. */
async function withUpdateWorld(fn) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-update-'));
  for (const d of ['data', 'cache', 'config', 'bin', 'updates']) fs.mkdirSync(path.join(home, d));
  const binary = path.join(home, 'bin', 'zentrovia-viewer');
  fs.copyFileSync(VIEWER, binary);
  fs.chmodSync(binary, 0o755);
  const opened = [];
  let server = null;
  try {
    return await fn({
      home,
      binary,
      updates: path.join(home, 'updates'),
      serve: async () => {
        server = await startUpdateServer(path.join(home, 'updates'));
        return server;
      },
      open: async () => {
        const v = await openViewer(binary, home);
        opened.push(v);
        return v;
      },
    });
  } finally {
    for (const v of opened) await v.close();
    await killViewers(home).catch(() => null);
    if (server) await stop(server.child);
    // The web view's helper processes may still be writing their caches for a moment.
    try {
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (err) {
      console.log(`     (left ${home}: ${err.message})`);
    }
  }
}

/**
 * Makes `dir` read-only as a system package's /usr/bin is for its user: for root a
 * read-only bind mount over it (root may write anywhere else), else the folder's mode.
 * Returns the undo.
 */
async function readOnlyFolder(dir) {
  if (process.getuid?.() === 0) {
    await run('mount', ['--bind', dir, dir], 10000);
    await run('mount', ['-o', 'remount,bind,ro', dir], 10000);
    return () => run('umount', [dir], 10000);
  }
  fs.chmodSync(dir, 0o555);
  return async () => fs.chmodSync(dir, 0o755);
}

export const scenarios = [
  {
    name: 'a signed newer release is offered, installed over the running file and comes up after the restart',
    timeoutMs: 25 * 60 * 1000, // includes building the newer release when it is not built yet
    run: () =>
      withUpdateWorld(async (w) => {
        const notes = '修复若干问题 · e2e release';
        const pkg = await publish(w.updates, { notes });
        const oldHash = sha256(w.binary);
        assert(sha256(pkg) !== oldHash, 'the package differs from the running executable');
        await w.serve();

        const v = await w.open();
        const info = await v.invoke('app:info');
        assert(info.ok, `app:info: ${info.error}`);
        const oldVersion = info.value.version;
        assert(oldVersion !== NEW_VERSION, `the build under test is older than ${NEW_VERSION} (${oldVersion})`);
        await login(v);

        // The quiet check 15 s after start finds the release: the banner.
        await waitFor(() => v.exists('.update-banner'), { timeout: 30000, what: 'update banner' });
        const banner = await v.run(`const b = document.querySelector('.update-banner');
          return { text: b.textContent.replace(/\\s+/g, ' ').trim(), buttons: [...b.querySelectorAll('button')].map((x) => x.textContent.trim()) };`);
        assert(banner.text.startsWith(`新版本 v${NEW_VERSION} 可用`), `banner text: ${banner.text}`);
        assertEqual(banner.buttons, ['去设置升级', '收起'], 'banner buttons');
        await v.click('.update-banner button.primary');
        await waitFor(() => v.exists('.settings .update-settings'), {
          timeout: 5000,
          what: 'settings page from the banner',
        });
        const verLine = async () => ((await v.text('.update-settings .ver')) ?? '').replace(/\s+/g, ' ');
        // The quiet check's offer is already on the page.
        await waitFor(async () => (await verLine()) === `当前版本 v${oldVersion} 发现新版本 v${NEW_VERSION}`, {
          timeout: 5000,
          what: 'offer shown in settings',
        });

        // 收起 hides the offer; a visible check brings it back.
        await v.click('.update-banner button:not(.primary)');
        await waitFor(async () => !(await v.exists('.update-banner')), { timeout: 5000, what: 'banner dismissed' });
        assertEqual(await verLine(), `当前版本 v${oldVersion}`, 'version line after dismissal');
        assert(!(await v.exists('.update-settings .actions button.primary')), 'no install button after dismissal');
        await v.click('.update-settings .actions button:first-child');
        await waitFor(async () => (await v.text('.update-settings .ver .new')) === `发现新版本 v${NEW_VERSION}`, {
          timeout: 25000,
          what: 'new version found',
        });
        assertEqual(await verLine(), `当前版本 v${oldVersion} 发现新版本 v${NEW_VERSION}`, 'version line');
        assertEqual(await v.text('.update-settings .notes'), notes, 'release notes');
        assertEqual(
          await v.text('.update-settings .actions button.primary'),
          `下载并安装 v${NEW_VERSION}`,
          'install button',
        );
        await v.screenshot('update-settings-available');

        const [running] = processesOf(w.binary);
        assert(running && !running.replaced, 'the copy is running');
        await v.click('.update-settings .actions button.primary');
        await waitFor(async () => (await v.text('.update-settings .ok')) === '新版本已安装，重启后生效', {
          timeout: 60000,
          what: 'installed',
        });
        assertEqual(await v.text('.update-settings .actions button.primary'), '立即重启', 'restart button');
        assertEqual(sha256(w.binary), sha256(pkg), 'the executable file is now the package');
        assertEqual(fs.statSync(w.binary).mode & 0o777, 0o755, 'mode of the installed file');
        assertEqual(fs.readdirSync(path.dirname(w.binary)), ['zentrovia-viewer'], 'nothing left beside it');
        assertEqual(processesOf(w.binary), [{ pid: running.pid, replaced: true }], 'the old process runs on');
        await v.screenshot('update-settings-ready');

        // 立即重启: the old process ends and the new file is started in its place.
        await v.click('.update-settings .actions button.primary').catch(() => null);
        await restartedIntoNewFile(w, running.pid);
        await v.close();
        await killViewers(w.home);

        // The same executable and data directory under a new WebDriver session.
        const v2 = await w.open();
        const info2 = await v2.invoke('app:info');
        assertEqual(info2.value?.version, NEW_VERSION, 'version reported by the restarted program');
        assertEqual(await startedUp(v2), 'in', 'the session survives the update');
        await openSettings(v2);
        await waitFor(async () => (await v2.text('.update-settings .ver')) === `当前版本 v${NEW_VERSION}`, {
          timeout: 10000,
          what: 'new version shown',
        });
        await v2.screenshot('update-settings-after-restart');
        await v2.click('.acct button:last-child');
        await waitFor(() => v2.exists('.card h2'), { timeout: 10000, what: 'logged out' });
      }),
  },
  {
    name: 'a minimum version above the running one raises the gate; a tampered package is refused and changes nothing',
    timeoutMs: 25 * 60 * 1000,
    run: () =>
      withUpdateWorld(async (w) => {
        const pkg = await publish(w.updates, { minVersion: NEW_VERSION });
        // One byte changed after signing.
        const bytes = fs.readFileSync(pkg);
        bytes[bytes.length >> 1] ^= 0x01;
        fs.writeFileSync(pkg, bytes);
        const before = sha256(w.binary);
        await w.serve();

        const v = await w.open();
        await startedUp(v);
        await expectGate(v);
        await v.screenshot('update-force-gate');

        const [running] = processesOf(w.binary);
        await v.click('.force-gate button.primary');
        // The gate goes as the upgrade starts and does not come back after the failure.
        await waitFor(async () => !(await v.exists('.force-gate')), { timeout: 10000, what: 'gate gone' });
        await login(v);
        await openSettings(v);
        const err = await waitFor(() => v.text('.update-settings .err'), { timeout: 60000, what: 'update failure' });
        assertEqual(err, '更新失败：signature: does not match the package', 'failure text');
        assert(!(await v.exists('.force-gate')), 'no gate after the failed upgrade');
        assertEqual(sha256(w.binary), before, 'the executable file is unchanged');
        assertEqual(fs.readdirSync(path.dirname(w.binary)), ['zentrovia-viewer'], 'nothing written beside it');
        assertEqual(
          processesOf(w.binary),
          [{ pid: running.pid, replaced: false }],
          'the program runs on, not restarted',
        );
        await v.screenshot('update-failed');
        await v.click('.acct button:last-child');
        await waitFor(() => v.exists('.card h2'), { timeout: 10000, what: 'logged out' });
      }),
  },
  {
    name: "the gate's button installs a signed release and restarts into it at once; the new version is not held back",
    timeoutMs: 25 * 60 * 1000,
    run: () =>
      withUpdateWorld(async (w) => {
        const pkg = await publish(w.updates, { minVersion: NEW_VERSION });
        await w.serve();
        const v = await w.open();
        await expectGate(v);
        const [running] = processesOf(w.binary);
        // No 立即重启 step here: the restart follows the install by itself.
        await v.click('.force-gate button.primary');
        await restartedIntoNewFile(w, running.pid);
        assertEqual(sha256(w.binary), sha256(pkg), 'the executable file is now the package');
        await v.close();
        await killViewers(w.home);

        const v2 = await w.open();
        const info = await v2.invoke('app:info');
        assertEqual(info.value?.version, NEW_VERSION, 'version reported after the forced upgrade');
        // Past the quiet check of the new version: it meets the minimum, so no gate.
        await sleep(18000);
        assert(!(await v2.exists('.force-gate')), 'no gate once the minimum is met');
      }),
  },
  {
    name: 'a package install says to update with the package manager and opens the .deb; nothing is downloaded',
    timeoutMs: 25 * 60 * 1000,
    run: () =>
      withUpdateWorld(async (w) => {
        await publish(w.updates, { minVersion: NEW_VERSION });
        const server = await w.serve();
        const before = sha256(w.binary);
        const opened = installUrlRecorder({
          home: w.home,
          dataHome: path.join(w.home, 'data'),
          env: { XDG_CONFIG_HOME: path.join(w.home, 'config') },
        });
        const undo = await readOnlyFolder(path.dirname(w.binary));
        let v = null;
        try {
          v = await w.open();
          const info = await v.invoke('app:info');
          assertEqual(info.value?.selfUpdate, false, 'app:info on a folder its user cannot write');
          const gate = await waitFor(
            () =>
              v.run(`const g = document.querySelector('.force-gate');
                return g && g.querySelector('.packaged') ? {
                  text: g.querySelector('.packaged').textContent.trim(),
                  buttons: [...g.querySelectorAll('button')].map((b) => b.textContent.trim()) } : null;`),
            { timeout: 30000, what: 'the gate of a package install' },
          );
          assertEqual(
            gate,
            { text: `已通过系统软件包安装，请用软件包管理器更新到 ${NEW_VERSION}`, buttons: ['下载安装包（.deb）'] },
            'gate',
          );
          await v.screenshot('update-package-install-gate');
          await v.click('.force-gate button.primary');
          const deb = `${server.base}/update/viewer-cn/packages/zentrovia-viewer_${NEW_VERSION}_amd64.deb`;
          await waitFor(() => opened().includes(deb), { timeout: 10000, what: `the browser given ${deb}` });
          assert(await v.exists('.force-gate'), 'the gate stays: nothing was installed');
          assertEqual(sha256(w.binary), before, 'the executable file is unchanged');
          assertEqual(fs.readdirSync(path.dirname(w.binary)), ['zentrovia-viewer'], 'nothing written beside it');
        } finally {
          // The running executable keeps its folder busy until it ends.
          await v?.close();
          await killViewers(w.home).catch(() => null);
          await undo();
        }
      }),
  },
];
