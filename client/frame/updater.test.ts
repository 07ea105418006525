import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../host', () => ({
  appInfo: vi.fn(),
  log: vi.fn(() => Promise.resolve()),
  openUrl: vi.fn(),
  restartProcess: vi.fn(),
  updater: { check: vi.fn() },
}));

import type { DownloadEvent, UpdateHandle } from '../host';
import {
  compareVersions,
  createUpdater,
  debUrl,
  FIRST_CHECK_DELAY_MS,
  type UpdaterDeps,
  type UpdateState,
} from './updater';

function fakeHandle(
  version: string,
  events: DownloadEvent[] = [],
  fail?: string,
): UpdateHandle & { closed: number; downloads: number } {
  const h = {
    version,
    body: `notes ${version}`,
    date: null,
    currentVersion: '0.1.2',
    rawJson: {},
    closed: 0,
    downloads: 0,
    async downloadAndInstall(onEvent?: (e: DownloadEvent) => void) {
      h.downloads++;
      await Promise.resolve();
      for (const e of events) onEvent?.(e);
      if (fail) throw new Error(fail);
    },
    async close() {
      h.closed++;
    },
  };
  return h;
}

function setup(over: Partial<UpdaterDeps> = {}) {
  const deps: UpdaterDeps = {
    check: vi.fn(async () => null),
    relaunch: vi.fn(async () => undefined),
    getVersion: vi.fn(async () => '0.1.2'),
    fetchPolicy: vi.fn(async () => null),
    packageUrl: vi.fn(async () => null),
    openPackage: vi.fn(async () => undefined),
    ...over,
  };
  const u = createUpdater(deps);
  const seen: UpdateState[] = [];
  u.subscribe((s) => seen.push(s));
  return { u, deps, seen };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe('compareVersions', () => {
  it.each([
    ['0.1.2', '0.1.10', -1],
    ['0.1.2', '0.1.2', 0],
    ['0.1', '0.1.0', 0],
    ['0.1.2', '0.2', -1],
    ['1.0.0', '0.9.9', 1],
    ['12abc.0', '12.0', 0],
    ['x.1', '0.1', 0],
    ['0.1.3', '0.1.2', 1],
  ])('%s vs %s → %i', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want);
  });
});

describe('update flow', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('checks silently 15 s after init, once per document', async () => {
    const h = fakeHandle('0.1.3');
    const { u, deps } = setup({ check: vi.fn(async () => h) });
    u.initUpdater();
    u.initUpdater();
    await flush();
    expect(u.getState().currentVersion).toBe('0.1.2');
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(deps.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.check).toHaveBeenCalledTimes(1);
    expect(u.getState()).toMatchObject({ phase: 'available', newVersion: '0.1.3', notes: 'notes 0.1.3' });
  });

  it.each([
    ['0.1.10', 'forced'],
    ['0.1.2', 'idle'],
    ['0.1', 'idle'],
    ['', 'idle'],
  ])('policy minVersion %s → %s (no update offered)', async (minVersion, phase) => {
    const { u } = setup({ fetchPolicy: vi.fn(async () => ({ minVersion })) });
    u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(u.getState().phase).toBe(phase);
    if (phase === 'forced') expect(u.getState().newVersion).toBe('0.1.10');
  });

  it('forced with an offered update carries the offered version, and the gate button downloads and restarts', async () => {
    const h = fakeHandle('0.1.11', [{ event: 'Finished' }]);
    const { u, deps } = setup({
      check: vi.fn(async () => h),
      fetchPolicy: vi.fn(async () => ({ minVersion: '0.1.10' })),
    });
    u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(u.getState()).toMatchObject({ phase: 'forced', newVersion: '0.1.11' });
    u.dismiss();
    expect(u.getState().phase).toBe('forced');
    await u.downloadAndInstall();
    expect(deps.check).toHaveBeenCalledTimes(1); // the held handle is reused
    expect(u.getState().phase).toBe('ready');
    expect(deps.relaunch).toHaveBeenCalledTimes(1);
  });

  it('forced without an update: the gate button runs a visible check that ends in uptodate', async () => {
    const { u, deps } = setup({ fetchPolicy: vi.fn(async () => ({ minVersion: '9.0.0' })) });
    u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(u.getState()).toMatchObject({ phase: 'forced', newVersion: '9.0.0' });
    await u.downloadAndInstall();
    expect(u.getState().phase).toBe('uptodate');
    expect(deps.relaunch).not.toHaveBeenCalled();
  });

  it('a version that could not be read skips the forced path; a failing policy falls through to the silent check', async () => {
    const a = setup({
      getVersion: vi.fn(async () => Promise.reject(new Error('no'))),
      fetchPolicy: vi.fn(async () => ({ minVersion: '9.0.0' })),
    });
    a.u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(a.u.getState().phase).toBe('idle');
    expect(a.deps.check).toHaveBeenCalledTimes(1);

    const b = setup({ fetchPolicy: vi.fn(async () => Promise.reject(new SyntaxError('bad json'))) });
    b.u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(b.deps.check).toHaveBeenCalledTimes(1);
  });

  it('a silent failure stays idle and writes the console line; a visible one shows the error', async () => {
    const spy = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const { u } = setup({ check: vi.fn(async () => Promise.reject(new Error('manifest: timeout'))) });
    u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    expect(u.getState()).toMatchObject({ phase: 'idle', error: null });
    expect(spy).toHaveBeenCalledWith('[updater] 静默检查失败（忽略）:', 'manifest: timeout');
    await u.checkNow();
    expect(u.getState()).toMatchObject({ phase: 'error', error: 'manifest: timeout' });
    spy.mockRestore();
  });

  it('tracks progress, ends ready without restart when asked, and never runs two downloads', async () => {
    const h = fakeHandle('0.1.3', [
      { event: 'Started', data: { contentLength: 2048 } },
      { event: 'Progress', data: { chunkLength: 1024 } },
      { event: 'Progress', data: { chunkLength: 1024 } },
      { event: 'Finished' },
    ]);
    const { u, deps, seen } = setup({ check: vi.fn(async () => h) });
    await u.checkNow();
    const first = u.downloadAndInstall({ relaunch: false });
    const second = u.downloadAndInstall({ relaunch: false });
    await Promise.all([first, second]);
    expect(h.downloads).toBe(1);
    expect(seen.map((s) => s.phase)).toEqual(
      expect.arrayContaining(['checking', 'available', 'downloading', 'installing', 'ready']),
    );
    expect(seen.some((s) => s.phase === 'downloading' && s.downloaded === 2048 && s.total === 2048)).toBe(true);
    expect(deps.relaunch).not.toHaveBeenCalled();
    // Ready: dismiss does nothing, and the handle is released.
    u.dismiss();
    expect(u.getState().phase).toBe('ready');
  });

  it('a failed download shows the error; dismiss clears available, error and uptodate only', async () => {
    const h = fakeHandle('0.1.3', [{ event: 'Started', data: {} }], 'signature: does not match the package');
    const { u } = setup({ check: vi.fn(async () => h) });
    await u.downloadAndInstall();
    expect(u.getState()).toMatchObject({ phase: 'error', error: 'signature: does not match the package' });
    u.dismiss();
    expect(u.getState()).toMatchObject({ phase: 'idle', newVersion: null, error: null });
  });

  it('a new check closes the handle it replaces', async () => {
    const h1 = fakeHandle('0.1.3');
    const h2 = fakeHandle('0.1.4');
    const check = vi.fn().mockResolvedValueOnce(h1).mockResolvedValueOnce(h2).mockResolvedValueOnce(null);
    const { u } = setup({ check });
    await u.checkNow();
    await u.checkNow();
    expect(h1.closed).toBe(1);
    await u.checkNow();
    expect(h2.closed).toBe(1);
    expect(u.getState().phase).toBe('uptodate');
  });
});

describe('a package install', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const packaged = (version: string) =>
    `http://127.0.0.1:8787/update/viewer-cn/packages/zentrovia-viewer_${version}_amd64.deb`;

  it('offers the .deb instead of downloading: nothing is fetched, the browser gets the package', async () => {
    const h = fakeHandle('0.2.0');
    const { u, deps } = setup({ check: vi.fn(async () => h), packageUrl: vi.fn(async (v: string) => packaged(v)) });
    await u.checkNow();
    expect(u.getState()).toMatchObject({ phase: 'available', newVersion: '0.2.0', packageUrl: packaged('0.2.0') });
    await u.downloadAndInstall();
    expect(h.downloads).toBe(0);
    expect(deps.relaunch).not.toHaveBeenCalled();
    expect(deps.openPackage).toHaveBeenCalledWith(packaged('0.2.0'));
    expect(u.getState().phase).toBe('available');
  });

  it.each([
    ['with an offered update', true],
    ['without one', false],
  ])('the forced gate names the package %s', async (_what, offered) => {
    const h = fakeHandle('0.3.0');
    const { u, deps } = setup({
      check: vi.fn(async () => (offered ? h : null)),
      fetchPolicy: vi.fn(async () => ({ minVersion: '0.2.0' })),
      packageUrl: vi.fn(async (v: string) => packaged(v)),
    });
    u.initUpdater();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS);
    await flush();
    const want = offered ? '0.3.0' : '0.2.0';
    expect(u.getState()).toMatchObject({ phase: 'forced', newVersion: want, packageUrl: packaged(want) });
    await u.downloadAndInstall();
    expect(h.downloads).toBe(0);
    expect(deps.openPackage).toHaveBeenCalledWith(packaged(want));
    expect(u.getState().phase).toBe('forced');
  });

  it('a self-updating viewer downloads as before', async () => {
    const h = fakeHandle('0.2.0');
    const { u, deps } = setup({ check: vi.fn(async () => h) });
    await u.checkNow();
    expect(u.getState().packageUrl).toBeNull();
    await u.downloadAndInstall({ relaunch: false });
    expect(h.downloads).toBe(1);
    expect(deps.openPackage).not.toHaveBeenCalled();
  });

  it.each([
    [{ platforms: { 'linux-x86_64': { deb: 'https://dl.example/v.deb' } } }, 'https://dl.example/v.deb'],
    [{ platforms: { 'linux-x86_64': { deb: 'javascript:alert(1)' } } }, packaged('0.2.0')],
    [{ platforms: {} }, packaged('0.2.0')],
    [null, packaged('0.2.0')],
  ])('the .deb of %j', (manifest, want) => {
    expect(debUrl('http://127.0.0.1:8787/update/viewer-cn/', '0.2.0', manifest)).toBe(want);
  });
});
