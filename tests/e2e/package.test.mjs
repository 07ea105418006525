// The Debian package of this build: cpack makes it, it is unpacked into a
// throwaway root, its files are where a desktop looks for them and pass the
// system's desktop-entry and AppStream validators, and the
// installed executable starts and shows its window (with its class and icon)
// under the test X server.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  BUILD,
  DISPLAY,
  TITLE,
  assert,
  assertEqual,
  start,
  startX,
  stop,
  waitFor,
  within,
  xWindows,
} from './harness.mjs';
import { homeEnv, makeHome, removeHome } from './viewer-session.mjs';

const APP_ID = 'com.zentrovia.viewer';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 300000, ...opts });
  assert(r.status === 0, `${cmd} ${args.join(' ')}: ${r.status}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

/** Width and height from a PNG's header. */
function pngSize(file) {
  const b = fs.readFileSync(file);
  assert(b.toString('latin1', 1, 4) === 'PNG', `${file} is a PNG`);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

function desktopEntry(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const m = /^([A-Za-z[\]_]+)=(.*)$/.exec(line);
    if (m) out[m[1]] = m[2];
  }
  return out;
}

export const scenarios = [
  {
    name: 'cpack makes a .deb that unpacks into the usual places and whose executable shows its window',
    timeoutMs: 360000,
    run: async () => {
      const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-pkg-'));
      const home = makeHome();
      let viewer = null;
      try {
        run('cpack', ['-G', 'DEB', '-B', path.join(tmp, 'out')], { cwd: BUILD });
        const debs = fs.readdirSync(path.join(tmp, 'out')).filter((f) => f.endsWith('.deb'));
        assertEqual(debs.length, 1, `one package: ${debs}`);
        const deb = path.join(tmp, 'out', debs[0]);
        const depends = run('dpkg-deb', ['-f', deb, 'Depends']);
        for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsecret-1-0', 'libcurl4']) {
          assert(depends.includes(lib), `Depends names ${lib}: ${depends}`);
        }
        const root = path.join(tmp, 'root');
        run('dpkg-deb', ['-x', deb, root]);
        const usr = path.join(root, 'usr');

        const exe = path.join(usr, 'bin', 'zentrovia-viewer');
        assert(fs.statSync(exe).mode & 0o111, 'the executable is executable');
        for (const size of ICON_SIZES) {
          const png = path.join(usr, 'share/icons/hicolor', `${size}x${size}`, 'apps', `${APP_ID}.png`);
          assertEqual(pngSize(png), [size, size], `icon ${size} px`);
        }
        assert(
          fs
            .readFileSync(path.join(usr, 'share/icons/hicolor/scalable/apps', `${APP_ID}.svg`), 'utf8')
            .includes('<svg'),
          'scalable icon',
        );
        // The target system's own validators judge what the package installs.
        const entryFile = path.join(usr, 'share/applications', `${APP_ID}.desktop`);
        const metaFile = path.join(usr, 'share/metainfo', `${APP_ID}.metainfo.xml`);
        const validators = [
          ['desktop-file-validate', [entryFile]],
          ['appstreamcli', ['validate', '--no-net', metaFile]],
        ];
        for (const [cmd, args] of validators) {
          const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 60000 });
          assert(!r.error, `${cmd} is installed (scripts/bootstrap.sh): ${r.error?.message}`);
          assertEqual(r.status, 0, `${cmd} accepts ${path.basename(args.at(-1))}:\n${r.stdout}${r.stderr}`);
        }
        const entry = desktopEntry(fs.readFileSync(entryFile, 'utf8'));
        assertEqual(
          [entry.Type, entry.Name, entry['Name[zh_CN]'], entry.Exec, entry.Icon, entry.Terminal],
          ['Application', 'ZENTROVIA 实时看盘', 'ZENTROVIA 实时看盘', 'zentrovia-viewer', APP_ID, 'false'],
          'desktop entry',
        );
        assert(/^Network;/.test(entry.Categories ?? ''), `categories: ${entry.Categories}`);
        const meta = fs.readFileSync(metaFile, 'utf8');
        assert(meta.includes(`<id>${APP_ID}</id>`), 'metainfo id');
        assert(meta.includes(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`), 'metainfo launchable');
        assert(/<release version="\d+\.\d+\.\d+"/.test(meta), 'metainfo release version filled in');

        // ---- the installed executable: its window, class and icon --------------------------
        await startX();
        // Not under WebDriver: the viewer opens its main window by itself.
        delete process.env.WEBKIT_INSPECTOR_SERVER;
        viewer = start(exe, [], {
          env: homeEnv(home, { XDG_DATA_DIRS: `${path.join(usr, 'share')}:/usr/share` }),
        });
        await waitFor(
          async () => (await xWindows()).some((w) => w.title === TITLE && w.width === 1280 && w.height === 820),
          { timeout: 30000, what: `the installed viewer's window (${viewer.output.slice(-500)})` },
        );
        const tree = start('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY } });
        await within(5000, tree.exited, 'xwininfo');
        const id = tree.output
          .split('\n')
          .map((l) => /^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+1280x820\+/.exec(l))
          .find((m) => m && m[2] === TITLE)?.[1];
        assert(id, 'window id');
        // The first icon's width and height (the pixels follow).
        const xprop = start(
          'xprop',
          ['-id', id, '-len', '64', '-f', '_NET_WM_ICON', '32c', 'WM_CLASS', '_NET_WM_ICON'],
          {
            env: { ...process.env, DISPLAY },
          },
        );
        await within(5000, xprop.exited, 'xprop');
        const cls = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/.exec(xprop.output);
        assert(cls, `WM_CLASS: ${xprop.output.slice(0, 300)}`);
        assertEqual(
          [cls[1], cls[2]],
          [entry.StartupWMClass, entry.StartupWMClass],
          'window class matches StartupWMClass',
        );
        assert(/_NET_WM_ICON\(CARDINAL\) = 16, 16/.test(xprop.output), `window icon: ${xprop.output.slice(0, 300)}`);
      } finally {
        if (viewer) await stop(viewer);
        removeHome(home);
        fs.rmSync(tmp, { recursive: true, force: true });
      }
    },
  },
];
