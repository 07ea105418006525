// The entry view's update banner and forced-upgrade gate, fed by a scripted update flow.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

const fake = vi.hoisted(() => {
  type S = { account: string } | null;
  type U = { phase: string; newVersion: string | null; packageUrl?: string | null };
  const state = { stored: null as S, current: null as S };
  const flow = {
    state: { phase: 'idle', newVersion: null } as U,
    listeners: [] as Array<(s: U) => void>,
    push(s: U) {
      flow.state = s;
      flow.listeners.forEach((l) => l({ ...s }));
    },
  };
  return {
    state,
    flow,
    session: {
      getSession: () => state.current,
      onSessionChange: () => () => undefined,
      getStoreFailure: () => null,
      onStoreFailureChange: () => () => undefined,
      loadSession: async () => {
        state.current = state.stored;
        return state.current;
      },
      logout: vi.fn(),
      adoptSession: vi.fn(),
      getAccessToken: async () => null,
      login: vi.fn(),
      register: vi.fn(),
      uploadAvatar: vi.fn(),
    },
    updater: {
      initUpdater: vi.fn(),
      subscribe: vi.fn((l: (s: U) => void) => {
        flow.listeners.push(l);
        l({ ...flow.state });
        return () => undefined;
      }),
      dismiss: vi.fn(),
      downloadAndInstall: vi.fn(),
    },
  };
});
vi.mock('../core/session', () => fake.session);
vi.mock('../host', () => ({
  emit: async () => undefined,
  listen: async () => () => undefined,
  NOTIFICATION_CLICKED_EVENT: 'notification://clicked',
  windows: { exists: async () => false, setFocus: async () => undefined, create: async () => undefined },
}));
vi.mock('./updater', () => fake.updater);
vi.mock('../board/BoardView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ props: ['selectId'], setup: () => () => hh('div', { class: 'stub-board' }) }) };
});
vi.mock('./SettingsView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ setup: () => () => hh('div', { class: 'stub-settings' }) }) };
});

vi.mock('../widget/WidgetView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ setup: () => () => hh('div', { class: 'stub-widget' }) }) };
});

import App from './App.vue';

async function mountApp(opts: { session: boolean; search?: string }) {
  fake.state.stored = opts.session ? { account: 'demo' } : null;
  window.history.replaceState(null, '', `/index.html${opts.search ?? ''}`);
  const w = mount(App);
  await flushPromises();
  return w;
}

const GATE_TEXT = '当前版本过旧（需 ≥ v0.2.0），旧版数据口径已失效。请升级后继续使用。';

describe('App update banner and gate', () => {
  beforeEach(() => {
    fake.state.current = null;
    fake.flow.state = { phase: 'idle', newVersion: null };
    fake.flow.listeners.length = 0;
    vi.clearAllMocks();
    localStorage.clear();
  });

  it('starts the update flow once in the main window, after the session is restored, and never in the widget', async () => {
    let sessionAtStart: unknown = 'not called';
    fake.updater.initUpdater.mockImplementation(() => (sessionAtStart = fake.state.current));
    await mountApp({ session: true });
    expect(fake.updater.initUpdater).toHaveBeenCalledTimes(1);
    expect(sessionAtStart).toEqual({ account: 'demo' });
    expect(fake.updater.subscribe).toHaveBeenCalledTimes(1);
    vi.clearAllMocks();
    fake.updater.initUpdater.mockReset();
    await mountApp({ session: true, search: '?view=widget' });
    expect(fake.updater.initUpdater).not.toHaveBeenCalled();
    expect(fake.updater.subscribe).not.toHaveBeenCalled();
    window.history.replaceState(null, '', '/index.html');
  });

  it('shows the banner only for an available update with a session; its buttons open settings and dismiss', async () => {
    const w = await mountApp({ session: true });
    expect(w.find('.update-banner').exists()).toBe(false);
    fake.flow.push({ phase: 'available', newVersion: '0.1.3' });
    await flushPromises();
    const banner = w.find('.update-banner');
    expect(banner.text()).toMatch(/^新版本 v0\.1\.3 可用/);
    expect(banner.findAll('button').map((b) => b.text())).toEqual(['去设置升级', '收起']);
    expect(w.find('.force-gate').exists()).toBe(false);

    await banner.find('button.primary').trigger('click');
    await flushPromises(); // the settings page loads on first use
    expect(w.find('.stub-settings').exists()).toBe(true);
    expect(w.find('.nav button:nth-child(3)').classes()).toContain('primary');
    await w.findAll('.update-banner button')[1].trigger('click');
    expect(fake.updater.dismiss).toHaveBeenCalledTimes(1);

    // Any other phase hides it, even with a version still set.
    for (const phase of ['downloading', 'ready', 'error', 'idle']) {
      fake.flow.push({ phase, newVersion: '0.1.3' });
      await flushPromises();
      expect(w.find('.update-banner').exists(), phase).toBe(false);
    }
  });

  it('shows no banner without a session', async () => {
    const w = await mountApp({ session: false });
    fake.flow.push({ phase: 'available', newVersion: '0.1.3' });
    await flushPromises();
    expect(w.find('.update-banner').exists()).toBe(false);
    expect(w.find('.card').exists()).toBe(true);
  });

  it.each([
    ['over the login view', false],
    ['over a logged-in page', true],
  ])('draws the gate %s while the phase is forced', async (_, session) => {
    const w = await mountApp({ session });
    fake.flow.push({ phase: 'forced', newVersion: '0.2.0' });
    await flushPromises();
    const gate = w.find('.force-gate');
    expect(gate.find('.force-box h3').text()).toBe('必须升级');
    expect(gate.find('.force-box p').text()).toBe(GATE_TEXT);
    expect(gate.findAll('button').map((b) => b.text())).toEqual(['立即升级']);
    expect(w.find('.update-banner').exists()).toBe(false);
    fake.flow.push({ phase: 'checking', newVersion: '0.2.0' });
    await flushPromises();
    expect(w.find('.force-gate').exists()).toBe(false);
  });

  it('the gate button upgrades once without options, shows 升级中… meanwhile and recovers after a failure', async () => {
    let finish: (err?: Error) => void = () => undefined;
    fake.updater.downloadAndInstall.mockImplementation(
      () => new Promise<void>((resolve, reject) => (finish = (err) => (err ? reject(err) : resolve()))),
    );
    // The rejection reaches Vue's handler; what matters here is the button.
    const w = mount(App, { global: { config: { errorHandler: () => undefined } } });
    await flushPromises();
    fake.flow.push({ phase: 'forced', newVersion: '0.2.0' });
    await flushPromises();

    const button = () => w.find('.force-gate button.primary');
    await button().trigger('click');
    expect(fake.updater.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(fake.updater.downloadAndInstall.mock.calls[0]).toEqual([]);
    expect(button().text()).toBe('升级中…');
    expect(button().attributes('disabled')).toBeDefined();
    await button().trigger('click');
    expect(fake.updater.downloadAndInstall).toHaveBeenCalledTimes(1);

    finish(new Error('network down'));
    await flushPromises();
    expect(button().text()).toBe('立即升级');
    expect(button().attributes('disabled')).toBeUndefined();
    // The gate shows no error of its own.
    expect(w.find('.force-gate').text()).not.toContain('network down');
  });

  it('a package install: the gate says to update with the package manager and its button hands over the .deb', async () => {
    const w = await mountApp({ session: true });
    fake.flow.push({
      phase: 'forced',
      newVersion: '0.2.0',
      packageUrl: 'http://127.0.0.1:8787/update/viewer-cn/packages/x.deb',
    });
    await flushPromises();
    const gate = w.find('.force-gate');
    expect(gate.findAll('.force-box p').map((p) => p.text())).toEqual([
      GATE_TEXT,
      '已通过系统软件包安装，请用软件包管理器更新到 0.2.0',
    ]);
    expect(gate.findAll('button').map((b) => b.text())).toEqual(['下载安装包（.deb）']);
    await gate.find('button').trigger('click');
    expect(fake.updater.downloadAndInstall).toHaveBeenCalledTimes(1);
  });
});
