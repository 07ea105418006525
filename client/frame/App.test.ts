import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

const fake = vi.hoisted(() => {
  type S = { account: string } | null;
  const listeners: Array<(s: S) => void> = [];
  const state = { current: null as S, loadError: null as Error | null, stored: null as S };
  const handlers = new Map<string, (p: unknown) => void>();
  return {
    listeners,
    state,
    handlers,
    session: {
      getSession: () => state.current,
      onSessionChange: (l: (s: S) => void) => {
        listeners.push(l);
        return () => undefined;
      },
      getStoreFailure: () => null,
      onStoreFailureChange: () => () => undefined,
      loadSession: async () => {
        if (state.loadError) throw state.loadError;
        state.current = state.stored;
        if (state.stored) listeners.forEach((l) => l(state.current));
        return state.current;
      },
      logout: async () => {
        state.current = null;
        listeners.forEach((l) => l(null));
      },
      adoptSession: (s: S) => {
        state.current = s;
        listeners.forEach((l) => l(s));
      },
      getAccessToken: async () => (state.current ? 'tok' : null),
      login: vi.fn(),
      register: vi.fn(),
      uploadAvatar: vi.fn(),
    },
    host: {
      emitted: [] as Array<[string, unknown]>,
      emit: vi.fn(async (name: string, p: unknown) => void fake.host.emitted.push([name, p])),
      NOTIFICATION_CLICKED_EVENT: 'notification://clicked',
      listen: async (name: string, fn: (p: unknown) => void) => {
        handlers.set(name, fn);
        return () => undefined;
      },
      windows: {
        exists: vi.fn(async () => false),
        setFocus: vi.fn(async () => undefined),
        create: vi.fn(async () => undefined),
        close: vi.fn(async () => undefined),
        startDragging: vi.fn(async () => undefined),
      },
    },
    api: vi.fn(async (_m: string, _p: string, _o?: unknown): Promise<unknown> => null),
  };
});
vi.mock('../core/session', () => fake.session);
vi.mock('../host', () => fake.host);
vi.mock('../core/api', () => ({ api: fake.api }));
vi.mock('./updater', () => ({
  initUpdater: vi.fn(),
  subscribe: vi.fn(),
  dismiss: vi.fn(),
  downloadAndInstall: vi.fn(),
}));
vi.mock('../board/BoardView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return {
    default: dc({
      props: ['selectId'],
      setup: (p) => () => hh('div', { class: 'stub-board' }, String(p.selectId ?? '')),
    }),
  };
});
vi.mock('./SettingsView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ setup: () => () => hh('div', { class: 'stub-settings' }) }) };
});
vi.mock('../deferred', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { OrdersPanel: dc({ setup: () => () => hh('div', { class: 'stub-orders' }) }) };
});
vi.mock('../widget/WidgetView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ setup: () => () => hh('div', { class: 'stub-widget' }) }) };
});

import App from './App.vue';

describe('App', () => {
  beforeEach(() => {
    fake.state.current = null;
    fake.state.stored = null;
    fake.state.loadError = null;
    fake.handlers.clear();
    fake.host.emitted.length = 0;
    localStorage.clear();
    vi.clearAllMocks();
  });

  it('shows the login view with the cause when reading the stored session fails', async () => {
    fake.state.loadError = new Error('keyring load: locked');
    const w = mount(App);
    expect(w.text()).toContain('正在恢复会话…');
    await flushPromises();
    expect(w.find('.card h2').text()).toBe('登录');
    expect(w.find('.card .error').text()).toBe('读取已保存的会话失败：keyring load: locked');
    expect(w.find('.nav').exists()).toBe(false);
    // the rest of start-up still runs
    expect(fake.handlers.has('widget://select')).toBe(true);
  });

  it('with a session shows navigation and account; widget://select switches to the board with the match', async () => {
    fake.state.stored = { account: 'demo' };
    const w = mount(App);
    await flushPromises();
    expect(w.findAll('.nav button').map((b) => b.text())).toEqual(['看盘', '订单', '设置']);
    expect(w.find('.acct-name').text()).toBe('demo');
    await w.findAll('.nav button')[1].trigger('click');
    await flushPromises(); // pages other than the board load on first use
    expect(w.find('.stub-orders').exists()).toBe(true);
    expect(w.find('.stub-board').exists()).toBe(false);
    await w.findAll('.nav button')[2].trigger('click');
    await flushPromises();
    expect(w.find('.stub-settings').exists()).toBe(true);
    expect(w.findAll('.nav button')[2].classes()).toContain('primary');
    fake.handlers.get('widget://select')!('42');
    await flushPromises();
    expect(w.find('.stub-board').text()).toBe('42');
    expect(fake.host.windows.setFocus).toHaveBeenCalled();
    // A click on a goal's desktop notification does the same for its match.
    await w.findAll('.nav button')[1].trigger('click');
    fake.handlers.get('notification://clicked')!({ tag: 'goal:7:1:0', matchId: '7' });
    await flushPromises();
    expect(w.find('.stub-board').text()).toBe('7');
  });

  it('logging out on the settings page and in again returns to settings', async () => {
    fake.state.stored = { account: 'demo' };
    const w = mount(App);
    await flushPromises();
    await w.findAll('.nav button')[2].trigger('click');
    await w.findAll('.acct button')[1].trigger('click');
    await flushPromises();
    expect(w.find('.card').exists()).toBe(true);
    fake.state.current = { account: 'demo' };
    fake.listeners.forEach((l) => l(fake.state.current));
    await flushPromises();
    expect(w.find('.stub-settings').exists()).toBe(true);
  });

  it('reopens the widget at start when it was open, and reports a failed creation', async () => {
    localStorage.setItem('aa-widget-open', '1');
    fake.host.windows.create.mockRejectedValueOnce('label exists');
    const w = mount(App);
    await flushPromises();
    expect(fake.host.windows.create).toHaveBeenCalledWith(
      expect.objectContaining({ label: 'widget', url: 'index.html?view=widget', y: 96 }),
    );
    expect(w.find('.widget-error').text()).toBe('小组件创建失败：label exists');
  });

  it("an e-mail login shows the account's nickname in the top bar, a user name login the name typed", async () => {
    fake.state.stored = { account: 'me@example.com' };
    fake.api.mockImplementation(async () => ({ nickname: '小明', email: 'me@example.com' }));
    const w = mount(App);
    await flushPromises();
    expect(fake.api).toHaveBeenCalledWith('GET', '/users/me', { token: 'tok' });
    expect(w.find('.acct-name').text()).toBe('小明');
    expect(w.find('.acct-name').attributes('title')).toBe('me@example.com');
    w.unmount();

    fake.api.mockReset();
    fake.state.current = null;
    fake.state.stored = { account: 'demo' };
    const again = mount(App);
    await flushPromises();
    expect(again.find('.acct-name').text()).toBe('demo');
    expect(fake.api.mock.calls.filter(([, path]) => path === '/users/me')).toEqual([]);
  });

  describe('in the widget window', () => {
    beforeEach(() => window.history.replaceState(null, '', '/?view=widget'));
    afterEach(() => window.history.replaceState(null, '', '/'));
    const record = { account: 'demo', accessToken: 'a1', refreshToken: 'r1', expiresAt: Date.now() + 3600_000 };

    it('before the login it asks the main window, shows the widget once the login arrives, and the logout', async () => {
      const w = mount(App);
      await flushPromises();
      expect(w.text()).toContain('请先在主窗口登录');
      expect(fake.host.emitted).toContainEqual(['session://request', null]);
      fake.handlers.get('session://changed')!({ from: 'main', session: record });
      await flushPromises();
      expect(w.find('.stub-widget').exists()).toBe(true);
      fake.handlers.get('session://changed')!({ from: 'main', session: null });
      await flushPromises();
      expect(w.find('.stub-widget').exists()).toBe(false);
      expect(w.text()).toContain('请先在主窗口登录');
    });

    it('without a login it still has its ✕, which keeps it closed at the next start', async () => {
      localStorage.setItem('aa-widget-open', '1');
      const w = mount(App);
      await flushPromises();
      await w.find('button[title="关闭"]').trigger('click');
      await flushPromises();
      expect(localStorage.getItem('aa-widget-open')).toBe('0');
      expect(fake.host.windows.close).toHaveBeenCalledTimes(1);
    });
  });
});
