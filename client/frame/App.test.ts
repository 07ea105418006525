import { beforeEach, describe, expect, it, vi } from 'vitest';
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
      login: vi.fn(),
      register: vi.fn(),
      uploadAvatar: vi.fn(),
    },
    host: {
      NOTIFICATION_CLICKED_EVENT: 'notification://clicked',
      listen: async (name: string, fn: (p: unknown) => void) => {
        handlers.set(name, fn);
        return () => undefined;
      },
      windows: {
        exists: vi.fn(async () => false),
        setFocus: vi.fn(async () => undefined),
        create: vi.fn(async () => undefined),
      },
    },
  };
});
vi.mock('../core/session', () => fake.session);
vi.mock('../host', () => fake.host);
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
vi.mock('../detail', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { OrdersPanel: dc({ setup: () => () => hh('div', { class: 'stub-orders' }) }) };
});
vi.mock('./WidgetView.vue', async () => {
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
});
