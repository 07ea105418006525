// What the shell keeps for the document: its window never leaves the
// document's origin (a page that tries goes to the system browser under the
// opener's rules, or nowhere), and a window whose web process dies comes back
// with a short notice instead of staying blank.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
  DISPLAY,
  SCREENSHOTS,
  TITLE,
  VIEWER,
  assert,
  assertEqual,
  descendantPids,
  hasGpuRenderNode,
  installUrlRecorder,
  sleep,
  start,
  startX,
  stop,
  viewersOn,
  waitFor,
  withSession,
  within,
} from './harness.mjs';
import { homeEnv, makeHome, removeHome } from './viewer-session.mjs';

// Connections the viewer has accepted on its page link socket (a Unix socket
// named ".../link"): its own socket descriptors, looked up in /proc/net/unix. An
// accepted Unix socket lives in the network namespace of the peer that connected,
// so with WebKit's sandbox the web processes' own tables hold them.
function linkPeers(pid) {
  const inodes = new Set();
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = /^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (m) inodes.add(m[1]);
    } catch {
      // closed meanwhile
    }
  }
  const tables = ['/proc/net/unix', ...webProcesses(pid).map((p) => `/proc/${p}/net/unix`)];
  const connected = new Set();
  for (const table of tables) {
    let text = '';
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue; // the process ended meanwhile
    }
    for (const f of text.split('\n').slice(1).map((l) => l.trim().split(/\s+/))) {
      if (f.length >= 8 && f[5] === '03' && inodes.has(f[6]) && f[7].endsWith('/link')) connected.add(f[6]);
    }
  }
  return connected.size;
}

function webProcesses(viewerPid) {
  return descendantPids(viewerPid).filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

export const scenarios = [
  {
    name: 'folders a killed viewer left in the runtime directory go at the next start; a running one keeps its own',
    run: async () => {
      const runtime = process.env.XDG_RUNTIME_DIR;
      assert(runtime && fs.existsSync(runtime), 'the test session has a runtime directory');
      const folder = (withSocketFile) => {
        const dir = fs.mkdtempSync(path.join(runtime, 'zentrovia-viewer-'));
        fs.mkdirSync(path.join(dir, 'webext'));
        fs.writeFileSync(path.join(dir, 'webext', 'libzv-page-link.so'), 'x');
        if (withSocketFile) fs.writeFileSync(path.join(dir, 'link'), '');
        return dir;
      };
      const age = (dir) => fs.utimesSync(dir, new Date(Date.now() - 600000), new Date(Date.now() - 600000));
      const stale = folder(false);
      const staleFile = folder(true); // a socket file nobody listens on any more
      const young = folder(false);
      const live = folder(false);
      const server = net.createServer();
      await new Promise((r) => server.listen(path.join(live, 'link'), r));
      for (const d of [stale, staleFile, live]) age(d);
      const listed = () => fs.readdirSync(runtime).filter((n) => n.startsWith('zentrovia-viewer-'));
      const before = new Set(listed());
      try {
        await withSession({}, async (s) => {
          await s.ready();
          assertEqual(
            [stale, staleFile, young, live].map((d) => fs.existsSync(d)),
            [false, false, true, true],
            'stale, stale with a socket file, young, listening',
          );
          const own = listed().filter((n) => !before.has(n));
          assertEqual(own.length, 1, `the viewer's own folder: ${own}`);
          assert(fs.existsSync(path.join(runtime, own[0], 'link')), 'its socket');
        });
        assertEqual(listed().filter((n) => !before.has(n)), [], 'the viewer took its folder when the session closed it');

        // Ended by a signal (a logout, `kill`), it still leaves nothing behind.
        await startX();
        const home = makeHome();
        const viewer = start(VIEWER, [], { env: homeEnv(home) });
        try {
          await waitFor(() => viewer.output.includes('first paint'), { timeout: 30000, what: 'first paint' });
          const own = listed().filter((n) => !before.has(n));
          assertEqual(own.length, 1, `folder while running: ${own}`);
          viewer.kill('SIGTERM');
          const end = await within(10000, viewer.exited, 'exit after SIGTERM');
          assertEqual([end.code, end.signal], [0, null], 'a clean exit');
          assertEqual(listed().filter((n) => !before.has(n)), [], 'no folder after SIGTERM');
        } finally {
          await stop(viewer);
          removeHome(home);
        }
      } finally {
        server.close();
        for (const d of [stale, staleFile, young, live]) fs.rmSync(d, { recursive: true, force: true });
      }
    },
  },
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
    // Seen on the screen: after a web process ends, WebDriver's session has lost the page.
    name: 'a killed web process reloads its window with a short notice',
    timeoutMs: 90000,
    run: async () => {
      await startX();
      const home = makeHome();
      const shot = path.join(home, 'screen.png');
      delete process.env.WEBKIT_INSPECTOR_SERVER;
      const env = homeEnv(home);
      delete env.MALLOC_ARENA_MAX;
      delete env.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
      delete env.WEBKIT_DISABLE_DMABUF_RENDERER;
      const viewer = start(VIEWER, [], { env });
      // The share of the notice's amber border in the band where it shows (bottom centre).
      const amber = async (geo) => {
        const grab = start('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY } });
        await within(15000, grab.exited, 'screen capture');
        const band = `400x60+${geo.x + geo.width / 2 - 200}+${geo.y + geo.height - 90}`;
        const r = spawnSync(
          'convert',
          // Amber becomes white, everything else black; the mean is amber's share.
          `${shot} -crop ${band} -fuzz 8% -fill #ff00ff -opaque #fbbf24 -fill black +opaque #ff00ff -fill white -opaque #ff00ff -colorspace gray -format %[fx:mean] info:`.split(
            ' ',
          ),
          { encoding: 'utf8' },
        );
        return Number(r.stdout);
      };
      try {
        const geo = await waitFor(
          async () => {
            const tree = start('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY } });
            await within(5000, tree.exited, 'xwininfo');
            const m = tree.output
              .split('\n')
              .map((l) => /^\s+0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(l))
              .find((x) => x && x[1] === TITLE);
            return m ? { width: +m[2], height: +m[3], x: +m[4], y: +m[5] } : null;
          },
          { timeout: 30000, what: 'main window' },
        );
        await waitFor(() => viewer.output.includes('first paint'), { timeout: 30000, what: 'first paint' });
        assert((await amber(geo)) < 0.005, 'no notice before');
        const web = webProcesses(viewer.pid);
        assert(web.length >= 1, 'a web process');
        // WebKit's sandbox: where this machine can make user namespaces, the pages run
        // in namespaces of their own (bubblewrap); where it cannot, the viewer says so.
        const userNs = spawnSync('unshare', ['--user', '--map-root-user', 'true']).status === 0;
        const ns = (pid, kind) => fs.readlinkSync(`/proc/${pid}/ns/${kind}`);
        for (const pid of web) {
          for (const kind of ['pid', 'mnt']) {
            assertEqual(ns(pid, kind) !== ns(viewer.pid, kind), userNs, `web process ${pid} in a ${kind} namespace of its own`);
          }
        }
        assertEqual(viewer.output.includes("pages run without WebKit's sandbox"), !userNs, 'the viewer says when there is none');
        // The viewer's cap on malloc arenas reaches the web process, where the memory grew.
        // Without a GPU render node WebKit is asked to paint on the CPU without compositing, not
        // through software GL; the notice below is then also proof that such a window paints.
        const gpu = hasGpuRenderNode();
        for (const pid of web) {
          const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
          assert(environ.includes('MALLOC_ARENA_MAX=2'), 'web process started with MALLOC_ARENA_MAX=2');
          for (const v of ['WEBKIT_SKIA_ENABLE_CPU_RENDERING=1', 'WEBKIT_DISABLE_DMABUF_RENDERER=1']) {
            assertEqual(environ.includes(v), !gpu, `${v} without a GPU (GPU: ${gpu})`);
          }
        }
        // The web process is connected to the viewer's page link, and so is the one after it.
        assertEqual(linkPeers(viewer.pid), 1, 'page link peers before');
        for (const pid of web) process.kill(pid, 'SIGKILL');
        await waitFor(() => viewer.output.includes('window "main" reloaded'), { timeout: 20000, what: 'reloaded' });
        await waitFor(() => linkPeers(viewer.pid) === 1, { timeout: 10000, what: 'the new web process on the page link' });
        assert(!viewer.output.includes('reload notice:'), viewer.output.slice(-500));
        const shown = await waitFor(async () => ((await amber(geo)) > 0.01 ? true : null), {
          timeout: 15000,
          what: 'notice on the screen',
        });
        assert(shown, 'notice');
        fs.mkdirSync(SCREENSHOTS, { recursive: true });
        fs.copyFileSync(shot, path.join(SCREENSHOTS, 'shell-reloaded.png'));
        await sleep(9000);
        assert((await amber(geo)) < 0.005, 'the notice goes away');
        assertEqual(viewersOn(path.join(home, 'data')).length, 1, 'the viewer still runs');
      } finally {
        if (fs.existsSync(shot)) {
          fs.mkdirSync(SCREENSHOTS, { recursive: true });
          fs.copyFileSync(shot, path.join(SCREENSHOTS, 'shell-reloaded-last.png'));
        }
        await stop(viewer);
        removeHome(home);
      }
    },
  },
];
