import { describe, expect, it, vi } from 'vitest';
import {
  isWidgetMode,
  openWidget,
  rememberCloseOnHide,
  shouldReopenWidget,
  widgetWindowOptions,
  widgetX,
} from './frame';
import { avatarError, registrationBody } from './login';

describe('widget window', () => {
  it.each([
    [1920, 1524],
    [300, 8],
    [null, 1044],
    [0, 1044],
  ])('screen %s → x %d', (w, x) => {
    expect(widgetX(w)).toBe(x);
  });

  it('has the fixed settings', () => {
    expect(widgetWindowOptions(1920)).toEqual({
      label: 'widget',
      url: 'index.html?view=widget',
      title: '小组件 · 实时比分',
      width: 380,
      height: 480,
      minWidth: 300,
      minHeight: 240,
      x: 1524,
      y: 96,
      alwaysOnTop: true,
      resizable: true,
    });
  });

  it.each([
    ['?view=widget', true],
    ['?view=main', false],
    ['', false],
  ])('%s is widget mode: %s', (q, out) => {
    expect(isWidgetMode(q)).toBe(out);
  });

  function deps(exists: boolean, create: () => Promise<unknown> = async () => undefined) {
    const store = new Map<string, string>();
    return {
      store,
      d: {
        exists: vi.fn(async () => exists),
        focus: vi.fn(async () => undefined),
        create: vi.fn(create),
        storage: { setItem: (k: string, v: string) => void store.set(k, v) },
        availWidth: 1920,
      },
    };
  }

  it('only focuses an existing widget window', async () => {
    const { d, store } = deps(true);
    expect(await openWidget(d)).toBe('');
    expect(d.focus).toHaveBeenCalledWith('widget');
    expect(d.create).not.toHaveBeenCalled();
    expect(store.get('aa-widget-open')).toBe('1');
  });

  it.each([
    ['text payload', 'label taken', '小组件创建失败：label taken'],
    ['object payload', { code: 3 }, '小组件创建失败：{"code":3}'],
  ])('reports a failed creation (%s) and still remembers the window', async (_n, payload, text) => {
    const { d, store } = deps(false, async () => Promise.reject(payload));
    expect(await openWidget(d)).toBe(text);
    expect(store.get('aa-widget-open')).toBe('1');
  });

  it('reports other failures with their message', async () => {
    const { d } = deps(false);
    d.exists.mockRejectedValueOnce(new Error('window:exists: denied'));
    expect(await openWidget(d)).toBe('window:exists: denied');
  });

  it.each([
    ['1', true],
    ['0', false],
    [null, false],
    ['yes', false],
  ])('reopen when stored %s: %s', (v, out) => {
    expect(shouldReopenWidget({ getItem: () => v })).toBe(out);
  });
});

describe('login form rules', () => {
  it.each([
    [{ type: 'image/gif', size: 10 }, '头像仅支持 JPG / PNG'],
    [{ type: 'image/png', size: 3 * 1024 * 1024 }, '头像不能超过 2MB'],
    [{ type: 'image/png', size: 2097152 }, ''],
    [{ type: 'image/jpeg', size: 2097153 }, '头像不能超过 2MB'],
  ])('%j → %s', (f, out) => {
    expect(avatarError(f)).toBe(out);
  });

  it('trims fields, falls back to the user name for a blank nickname and keeps the password', () => {
    expect(
      registrationBody({
        username: ' alice ',
        nickname: '   ',
        email: ' a@b.cn ',
        password: ' pw 123 ',
        birthDate: '1990-01-02',
        region: 'HK',
      }),
    ).toEqual({
      username: 'alice',
      nickname: 'alice',
      email: 'a@b.cn',
      password: ' pw 123 ',
      birthDate: '1990-01-02',
      residenceRegion: 'HK',
    });
  });
});

describe('the widget closed by the user', () => {
  it('its page hidden (its window went away) stores it as closed; after stop nothing is written', () => {
    const target = new EventTarget();
    const store = new Map<string, string>([['aa-widget-open', '1']]);
    const storage = { setItem: (k: string, v: string) => void store.set(k, v) };
    const stop = rememberCloseOnHide(target as unknown as Window, () => storage);
    target.dispatchEvent(new Event('visibilitychange'));
    expect(store.get('aa-widget-open')).toBe('1');
    target.dispatchEvent(new Event('pagehide'));
    expect(store.get('aa-widget-open')).toBe('0');
    store.set('aa-widget-open', '1');
    stop();
    target.dispatchEvent(new Event('pagehide'));
    expect(store.get('aa-widget-open')).toBe('1');
    // A storage that refuses costs nothing more than the reopening.
    rememberCloseOnHide(target as unknown as Window, () => ({
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    }));
    expect(() => target.dispatchEvent(new Event('pagehide'))).not.toThrow();
  });
});
