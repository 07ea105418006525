// The frame over the real session module: a login whose record the credential
// store refuses still gets in, and the frame says it will not be remembered.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import type { RelayReply } from '../host';

const host = vi.hoisted(() => ({
  apiRequest: vi.fn(),
  getEndpoints: vi.fn(),
  tokenStore: vi.fn(),
  tokenLoad: vi.fn(),
  tokenClear: vi.fn(),
  invoke: vi.fn(),
  emit: async () => undefined,
  listen: async () => () => undefined,
  NOTIFICATION_CLICKED_EVENT: 'notification://clicked',
  windows: { exists: async () => false, setFocus: async () => undefined, create: async () => undefined },
}));
vi.mock('../host', () => host);
vi.mock('./updater', () => ({
  initUpdater: vi.fn(),
  subscribe: vi.fn(),
  dismiss: vi.fn(),
  downloadAndInstall: vi.fn(),
}));
vi.mock('../board/BoardView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ props: ['selectId'], setup: () => () => hh('div', { class: 'stub-board' }) }) };
});
vi.mock('./SettingsView.vue', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { default: dc({ setup: () => () => hh('div', { class: 'stub-settings' }) }) };
});
vi.mock('../deferred', async () => {
  const { defineComponent: dc, h: hh } = await import('vue');
  return { OrdersPanel: dc({ setup: () => () => hh('div', { class: 'stub-orders' }) }) };
});

import App from './App.vue';
import { getSession, logout, refreshSession } from '../core/session';

const ok = (data: unknown): RelayReply => ({
  status: 200,
  body: JSON.stringify({ code: 0, message: '', data }),
  retryAfter: null,
});

async function logIn(w: ReturnType<typeof mount>) {
  await w.find('input[name="account"]').setValue('demo');
  await w.find('input[name="password"]').setValue('demo12345');
  await w.find('form').trigger('submit');
  await flushPromises();
}

describe('a login the credential store refuses', () => {
  beforeEach(async () => {
    for (const f of [host.apiRequest, host.tokenStore, host.tokenLoad, host.tokenClear]) f.mockReset();
    host.tokenLoad.mockResolvedValue(null);
    host.tokenClear.mockResolvedValue(null);
    host.apiRequest.mockResolvedValue(ok(null));
    if (getSession()) await logout();
  });

  it.each([
    [
      'no default collection',
      'keyring store: Object does not exist at path “/org/freedesktop/secrets/collection/login”',
    ],
    ['a locked store', 'keyring store: Cannot create an item in a locked collection'],
    ['no Secret Service', 'keyring store: The name org.freedesktop.secrets was not provided by any .service files'],
  ])('(%s) logs in, shows the notice with the cause, and the next stored record clears it', async (_n, cause) => {
    host.tokenStore.mockRejectedValueOnce(new Error(cause));
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt', expiresIn: 600 }));
    const w = mount(App);
    await flushPromises();
    await logIn(w);

    expect(w.find('.card').exists()).toBe(false);
    expect(w.find('.stub-board').exists()).toBe(true);
    expect(w.find('.acct-name').text()).toBe('demo');
    const notice = w.find('.store-notice');
    expect(notice.exists()).toBe(true);
    expect(notice.text()).toContain('重启程序后需要重新登录');
    expect(notice.find('small').text()).toBe(cause);

    host.tokenStore.mockResolvedValueOnce(null);
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at2', refreshToken: 'rt2', expiresIn: 600 }));
    await refreshSession();
    await flushPromises();
    expect(w.find('.store-notice').exists()).toBe(false);
    expect(w.find('.stub-board').exists()).toBe(true);
    w.unmount();
  });

  it('shows no notice when the login is stored, and none on the login view after logging out', async () => {
    host.tokenStore.mockResolvedValueOnce(null);
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt', expiresIn: 600 }));
    const w = mount(App);
    await flushPromises();
    await logIn(w);
    expect(w.find('.stub-board').exists()).toBe(true);
    expect(w.find('.store-notice').exists()).toBe(false);

    host.tokenStore.mockRejectedValueOnce(new Error('keyring store: locked'));
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at2', refreshToken: 'rt2', expiresIn: 600 }));
    await refreshSession();
    await flushPromises();
    expect(w.find('.store-notice small').text()).toBe('keyring store: locked');

    await w.findAll('.acct button')[1].trigger('click');
    await flushPromises();
    expect(w.find('.card h2').text()).toBe('登录');
    expect(w.find('.store-notice').exists()).toBe(false);
    w.unmount();
  });
});
