// Desktop notifications of goals in the real viewer against the demo service:
// none while the main window is in front; one (not one per window) while the
// widget has the focus, with the goal's text; and, with a real notification
// server on the session bus (dunst), the icon travels with it and a click on
// it raises the main window and selects the match.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DISPLAY, assert, assertEqual, sleep, start, startDemo, stop, waitFor, within } from './harness.mjs';
import { livePricedRows, login, makeHome, openViewer, removeHome } from './viewer-session.mjs';
import { WIDGET_BUTTON, control, switchToNew } from './widget.test.mjs';

const recorded = async (v) => {
  const r = await v.invoke('notification:recorded', {});
  assert(r.ok, `notification:recorded: ${r.error}`);
  return r.value;
};
const mainState = async (v) => {
  const r = await v.invoke('window:state', { label: 'main' });
  assert(r.ok, `window:state: ${r.error}`);
  return r.value;
};
/**
 * Logs in, pins an in-play match (notifications follow the alert scope "pinned"),
 * opens the widget, gives it the focus and comes back to the main document.
 */
async function prepare(v) {
  const d = v.driver;
  await login(v);
  const ids = await livePricedRows(v, 2);
  await v.run(
    "localStorage.setItem('aa-goal-alert', JSON.stringify({ sound: false, voice: false, scope: 'pinned', notify: true }))",
  );
  const target = ids[0];
  await v.run("document.querySelector(`.trow[data-id='${arguments[0]}']`).scrollIntoView({ block: 'center' })", target);
  await v.pointerClick(`.trow[data-id="${target}"] .pin-btn`);
  const main = await d.getWindowHandle();
  return { ids, target, main };
}

async function focusWidget(v, main) {
  const d = v.driver;
  await v.click(WIDGET_BUTTON);
  const widget = await switchToNew(d, [main]);
  await waitFor(() => v.text('.widget .badge'), { what: 'widget view' });
  await d.switchTo().window(main);
  const r = await v.invoke('window:set_focus', { label: 'widget' });
  assert(r.ok, `focus the widget: ${r.error}`);
  await waitFor(async () => !(await mainState(v)).focused, { what: 'main window loses the focus' });
  return widget;
}

/** Scores a goal for the home side of `target`; returns what the main window's toast shows of it. */
async function goal(v, demo, target) {
  const names = await v.run(
    `const r = document.querySelector(".trow[data-id='" + arguments[0] + "']");
     return { home: r.querySelector('.c-home').textContent.trim(), away: r.querySelector('.c-away').textContent.trim() };`,
    target,
  );
  await control(demo, 'POST', `/__test/matches/${target}/goal`, { side: 'home' });
  const toast = await waitFor(
    () =>
      v.run(
        `const t = [...document.querySelectorAll('.goal-toast')].map((e) => ({
           team: e.querySelector('.team').textContent.trim(), score: e.querySelector('.score').textContent.trim(),
           line: e.querySelector('.muted').textContent.trim() }))
           .filter((x) => x.team === arguments[0] && x.line.startsWith(arguments[0] + ' vs ' + arguments[1]));
         return t.at(-1) ?? null;`,
        names.home,
        names.away,
      ),
    { timeout: 8000, what: `goal toast of ${names.home} vs ${names.away}` },
  );
  const [home, away] = toast.score.split(' : ').map(Number);
  return { team: names.home, home, away, body: toast.line };
}

export const scenarios = [
  {
    name: 'none while the main window is in front; one with the goal text while the widget has the focus',
    timeoutMs: 150000,
    run: async () => {
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      let v = null;
      try {
        v = await openViewer(home, demo);
        const { target, main } = await prepare(v);
        const front = await mainState(v);
        assertEqual(front, { exists: true, focused: true, minimized: false }, 'main window in front at first');
        const hadFocus = await v.run('return document.hasFocus()');

        // ---- in front: the toast, no notification --------------------------------------
        await goal(v, demo, target);
        await sleep(1500);
        assertEqual(await recorded(v), [], 'no notification while the main window is in front');
        await v.run("document.querySelectorAll('.goal-toast .close').forEach((b) => b.click())");

        // ---- behind the widget: exactly one, from the main window --------------------------
        await focusWidget(v, main);
        const docFocus = await v.run('return document.hasFocus()');
        if (process.env.ZENTRO_E2E_VERBOSE) {
          console.log(`     document.hasFocus() in main: in front ${hadFocus}, behind the widget ${docFocus}`);
        }
        const g = await goal(v, demo, target);
        const shown = await waitFor(async () => ((await recorded(v)).length ? recorded(v) : null), {
          timeout: 5000,
          what: 'notification recorded',
        });
        // The widget hears of the goal too ("goal://scored"), and must not add its own.
        await sleep(3000);
        const all = await recorded(v);
        assertEqual(all.length, 1, `exactly one notification: ${JSON.stringify(all)}`);
        assertEqual(
          all[0],
          {
            window: 'main',
            tag: `goal:${target}:${g.home}:${g.away}`,
            title: `⚽ ${g.team} 进球 ${g.home}:${g.away}`,
            body: g.body,
            matchId: target,
          },
          'the notification',
        );
        assert(shown.length === 1, 'one at first sight too');
      } finally {
        if (v) await v.close();
        await stop(demo.child);
        removeHome(home);
      }
    },
  },
  {
    name: 'through a real notification server: shown with the icon, a click raises main and selects the match',
    timeoutMs: 150000,
    run: async () => {
      assert(process.env.DBUS_SESSION_BUS_ADDRESS, 'runs inside a D-Bus session (tests/e2e under the test session)');
      const demo = await startDemo();
      assert(demo, 'demo service is built');
      const home = makeHome();
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-dunst-'));
      const log = path.join(dir, 'shown.log');
      fs.writeFileSync(
        path.join(dir, 'record.sh'),
        `#!/bin/sh\nprintf '%s\\t%s\\t%s\\t%s\\n' "$DUNST_APP_NAME" "$DUNST_SUMMARY" "$DUNST_BODY" "$DUNST_DESKTOP_ENTRY" >> '${log}'\n`,
        { mode: 0o755 },
      );
      fs.writeFileSync(
        path.join(dir, 'dunstrc'),
        `[global]\n    font = Monospace 8\n[record]\n    summary = "*"\n    script = ${dir}/record.sh\n`,
      );
      let v = null;
      let dunst = null;
      let monitor = null;
      try {
        v = await openViewer(home, demo);
        dunst = start('dunst', ['-config', path.join(dir, 'dunstrc')], { env: { ...process.env, DISPLAY } });
        // Waits for the name without activating it (the bus's own dunst would have no display).
        assert(
          await spawnOk('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.Notifications']),
          `dunst on the session bus: ${dunst.output}`,
        );
        // To a file: the call carries the icon's pixels, more than a pipe's capture keeps.
        const bus = path.join(dir, 'notify-calls.txt');
        monitor = start('sh', [
          '-c',
          `exec stdbuf -oL dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" > '${bus}'`,
        ]);
        const { ids, target, main } = await prepare(v);
        await focusWidget(v, main);
        // Another match selected, so the click's selection shows.
        const other = ids.find((id) => id !== target);
        await v.run(
          "document.querySelector(`.trow[data-id='${arguments[0]}']`).scrollIntoView({ block: 'center' })",
          other,
        );
        await v.pointerClick(`.trow[data-id="${other}"] .c-league`);
        await waitFor(() => v.count(`.trow.active[data-id="${other}"]`), { what: 'other match selected' });
        await v.invoke('window:set_focus', { label: 'widget' });
        await waitFor(async () => !(await mainState(v)).focused, { what: 'main window behind the widget' });

        const g = await goal(v, demo, target);
        const line = await waitFor(() => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').trim() : null), {
          timeout: 8000,
          what: 'dunst shows the notification',
        });
        assertEqual(line.split('\n').length, 1, `one notification on the desktop: ${line}`);
        assertEqual(
          line.split('\t'),
          ['ZENTROVIA', `⚽ ${g.team} 进球 ${g.home}:${g.away}`, g.body, 'com.zentrovia.viewer'],
          'what dunst shows',
        );
        // The icon: its themed name and the 128 px image itself.
        const call = await waitFor(
          () => {
            const text = fs.readFileSync(bus, 'utf8');
            return text.includes('image-data') ? text : null;
          },
          { what: 'the Notify call on the bus' },
        );
        assert(call.includes('string "com.zentrovia.viewer"'), `icon name sent: ${call.slice(0, 1500)}`);
        assert(/string "image-data"\s*variant\s*struct \{\s*int32 128\s*int32 128/.test(call), 'icon image sent');

        // A click on it (dunst's default action): main comes forward with the match selected.
        assert(await spawnOk('dunstctl', ['action', '0']), 'dunstctl action');
        await waitFor(async () => (await mainState(v)).focused, { timeout: 8000, what: 'main window raised' });
        await waitFor(() => v.count(`.trow.active[data-id="${target}"]`), { timeout: 8000, what: 'match selected' });
        assertEqual(await v.count('.trow.active'), 1, 'one selected row');
      } finally {
        if (v) await v.close();
        if (monitor) await stop(monitor);
        if (dunst) await stop(dunst);
        await stop(demo.child);
        removeHome(home);
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
];

function spawnOk(cmd, args) {
  const child = spawn(cmd, args, { env: { ...process.env, DISPLAY }, stdio: 'ignore' });
  return within(10000, new Promise((r) => child.once('exit', (code) => r(code === 0))), cmd).catch(() => false);
}
