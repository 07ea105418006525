// The update flow: one instance per document. Only the main window starts it.
import { appInfo, log, openUrl, restartProcess, updater, type DownloadEvent, type UpdateHandle } from '../host';

export type UpdatePhase =
  'idle' | 'checking' | 'available' | 'uptodate' | 'downloading' | 'installing' | 'ready' | 'error' | 'forced';

export interface UpdateState {
  phase: UpdatePhase;
  currentVersion: string;
  newVersion: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  error: string | null;
  /** Set when a system package installed the viewer: where the release's .deb is. */
  packageUrl: string | null;
}

/** What the updater needs from its surroundings (replaced in tests). */
export interface UpdaterDeps {
  check(): Promise<UpdateHandle | null>;
  relaunch(): Promise<void>;
  getVersion(): Promise<string>;
  fetchPolicy(): Promise<{ minVersion?: string | null } | null>;
  /** Null when the viewer can replace itself, else the .deb of `version` (a package install). */
  packageUrl(version: string, manifest: unknown): Promise<string | null>;
  /** Opens the .deb in the system browser. */
  openPackage(url: string): Promise<void>;
}

/** The .deb the manifest names for this platform, or the one release.sh publishes beside the executable. */
export function debUrl(updateBase: string, version: string, manifest: unknown): string {
  const entry = (manifest as { platforms?: Record<string, { deb?: unknown }> } | null)?.platforms?.['linux-x86_64'];
  if (entry && typeof entry.deb === 'string' && /^https?:\/\//.test(entry.deb)) return entry.deb;
  return `${updateBase.replace(/\/+$/, '')}/packages/zentrovia-viewer_${version}_amd64.deb`;
}

export const FIRST_CHECK_DELAY_MS = 15000;
export const CHECK_TIMEOUT_MS = 20000;

/** Piecewise numeric comparison: "12abc" reads 12, a missing piece is 0. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const pa = String(a).split('.');
  const pb = String(b).split('.');
  const n = Math.max(pa.length, pb.length);
  for (let i = 0; i < n; i++) {
    const x = leadingInt(pa[i]);
    const y = leadingInt(pb[i]);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

function leadingInt(piece: string | undefined): number {
  const m = /^\d+/.exec(piece ?? '');
  return m ? parseInt(m[0], 10) : 0;
}

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

export function createUpdater(deps: UpdaterDeps) {
  let state: UpdateState = {
    phase: 'idle',
    currentVersion: '',
    newVersion: null,
    notes: null,
    downloaded: 0,
    total: null,
    error: null,
    packageUrl: null,
  };
  let handle: UpdateHandle | null = null;
  let started = false;
  const subscribers: Array<(s: UpdateState) => void> = [];

  const getState = (): UpdateState => ({ ...state });

  function patchState(patch: Partial<UpdateState>): void {
    state = { ...state, ...patch };
    for (const fn of [...subscribers]) fn({ ...state });
  }

  function subscribe(listener: (s: UpdateState) => void): () => void {
    subscribers.push(listener);
    listener({ ...state });
    return () => {
      const i = subscribers.indexOf(listener);
      if (i >= 0) subscribers.splice(i, 1);
    };
  }

  function adoptUpdate(next: UpdateHandle | null): void {
    if (handle && handle !== next) handle.close().catch(() => undefined);
    handle = next;
  }

  async function runCheck(silent: boolean): Promise<UpdateHandle | null> {
    if (!silent) patchState({ phase: 'checking', error: null });
    try {
      const found = await deps.check();
      if (found) {
        adoptUpdate(found);
        const packageUrl = await deps.packageUrl(found.version, found.rawJson).catch(() => null);
        patchState({
          phase: 'available',
          newVersion: found.version,
          notes: found.body ?? null,
          downloaded: 0,
          total: null,
          error: null,
          packageUrl,
        });
        return found;
      }
      adoptUpdate(null);
      if (silent) patchState({ phase: 'idle' });
      else patchState({ phase: 'uptodate', newVersion: null, notes: null });
      return null;
    } catch (err) {
      const m = messageOf(err);
      if (silent) {
        console.log('[updater] 静默检查失败（忽略）:', m);
        log('warn', `[updater] 静默检查失败（忽略）: ${m}`).catch(() => undefined);
        patchState({ phase: 'idle' });
      } else {
        patchState({ phase: 'error', error: m });
      }
      return null;
    }
  }

  async function delayedCheck(): Promise<void> {
    try {
      const policy = await deps.fetchPolicy();
      const min = policy && typeof policy.minVersion === 'string' ? policy.minVersion : '';
      const cur = state.currentVersion;
      if (min && cur && compareVersions(cur, min) < 0) {
        const u = await runCheck(true);
        const version = u ? u.version : min;
        const packageUrl = u ? state.packageUrl : await deps.packageUrl(version, null).catch(() => null);
        patchState({ phase: 'forced', newVersion: version, packageUrl });
        return;
      }
    } catch {
      // A failing policy request only skips the forced path.
    }
    await runCheck(true);
  }

  function initUpdater(): void {
    if (started) return;
    started = true;
    deps.getVersion().then(
      (v) => patchState({ currentVersion: v }),
      () => undefined,
    );
    setTimeout(() => {
      void delayedCheck();
    }, FIRST_CHECK_DELAY_MS);
  }

  const checkNow = () => runCheck(false);

  async function downloadAndInstall(options: { relaunch?: boolean } = {}): Promise<void> {
    if (state.phase === 'downloading' || state.phase === 'installing') return;
    if (!handle && state.phase !== 'forced') await runCheck(false);
    // A package install cannot replace its own file: nothing is downloaded here,
    // the browser gets the release's .deb for the package manager.
    if (state.packageUrl) {
      await deps.openPackage(state.packageUrl).catch((err: unknown) => patchState({ error: messageOf(err) }));
      return;
    }
    if (!handle) await runCheck(false);
    const h = handle;
    if (!h) return;
    patchState({ phase: 'downloading', downloaded: 0, total: null, error: null });
    try {
      await h.downloadAndInstall((e: DownloadEvent) => {
        if (e.event === 'Started') patchState({ total: e.data?.contentLength ?? null });
        else if (e.event === 'Progress') patchState({ downloaded: state.downloaded + e.data.chunkLength });
        else if (e.event === 'Finished') patchState({ phase: 'installing' });
      });
      adoptUpdate(null);
      patchState({ phase: 'ready' });
      if (options.relaunch !== false) await deps.relaunch();
    } catch (err) {
      patchState({ phase: 'error', error: messageOf(err) });
    }
  }

  const relaunchApp = () => deps.relaunch();

  function dismiss(): void {
    if (state.phase === 'available' || state.phase === 'error' || state.phase === 'uptodate') {
      patchState({ phase: 'idle', newVersion: null, notes: null, error: null });
    }
  }

  return { getState, subscribe, initUpdater, checkNow, downloadAndInstall, relaunchApp, dismiss };
}

async function fetchPolicyFromServer(): Promise<{ minVersion?: string | null } | null> {
  const info = await appInfo();
  const base = info.updateBase.replace(/\/+$/, '');
  const res = await fetch(`${base}/policy.json`, { cache: 'no-store' });
  if (!res.ok) return null;
  return (await res.json()) as { minVersion?: string | null };
}

const instance = createUpdater({
  check: () => updater.check({ timeout: CHECK_TIMEOUT_MS }),
  relaunch: () => restartProcess(),
  getVersion: async () => (await appInfo()).version,
  fetchPolicy: fetchPolicyFromServer,
  packageUrl: async (version, manifest) => {
    const info = await appInfo();
    return info.selfUpdate === false ? debUrl(info.updateBase, version, manifest) : null;
  },
  openPackage: (url) => openUrl(url),
});

export const { getState, subscribe, initUpdater, checkNow, downloadAndInstall, relaunchApp, dismiss } = instance;
