// The only module that touches the host bridge. Everything else imports the
// typed wrappers below; tests replace this module with vi.mock.
import type { WindowEventName, WindowEvents } from '../core/events';

/** Reply of `api_request` and `upload_avatar`. */
export interface RelayReply {
  status: number;
  body: string;
  retryAfter: number | null;
}

/** Reply of `get_endpoints`. */
export interface Endpoints {
  apiBase: string;
  wsBase: string;
}

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  updateBase: string;
  /** False when a system package installed the executable: it cannot replace itself. */
  selfUpdate?: boolean;
}

interface IpcHandler {
  postMessage(message: { cmd: string; args: string }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcHandler } };
    /** Called by the host for every event it delivers to this window. */
    __zentroDispatch?: (name: string, payload: string) => void;
  }
}

function bridge(): IpcHandler {
  const ipc = window.webkit?.messageHandlers?.ipc;
  if (!ipc) throw new Error('host bridge unavailable');
  return ipc;
}

/**
 * Calls a host command or shell operation. Resolves with the JSON result,
 * rejects with an Error whose message is the host's failure text.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  // args travels as JSON text: a structured value holding a function would
  // leave the bridge's promise pending forever.
  const reply = await bridge().postMessage({ cmd, args: JSON.stringify(args) });
  // The host answers with the result's JSON text (keeps the field order).
  return (typeof reply === 'string' ? JSON.parse(reply) : reply) as T;
}

// ---- events between windows -------------------------------------------------

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();

function dispatch(name: string, payload: string): void {
  const set = handlers.get(name);
  if (!set) return;
  let value: unknown = null;
  try {
    value = JSON.parse(payload);
  } catch {
    value = null;
  }
  for (const h of [...set]) {
    try {
      h(value);
    } catch (err) {
      console.error(err);
    }
  }
}

if (typeof window !== 'undefined') window.__zentroDispatch = dispatch;

/** Sends an event to every window (listeners in other documents receive it). */
export function emit<K extends WindowEventName>(event: K, payload: WindowEvents[K]): Promise<void> {
  return invoke<void>('event:emit', { event, payload });
}

/** Listens for an event; resolves to the function that stops listening. */
export async function listen<K extends WindowEventName>(
  event: K,
  handler: (payload: WindowEvents[K]) => void,
): Promise<() => void> {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const h = handler as Handler;
  set.add(h);
  return () => {
    set?.delete(h);
  };
}

// ---- windows ----------------------------------------------------------------

export interface WindowOptions {
  label: string;
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  x?: number;
  y?: number;
  alwaysOnTop?: boolean;
  resizable?: boolean;
  decorations?: boolean;
  skipTaskbar?: boolean;
  focus?: boolean;
}

export interface WindowState {
  exists: boolean;
  focused: boolean;
  minimized: boolean;
}

export const windows = {
  create: (opts: WindowOptions) => invoke<void>('window:create', { ...opts }),
  close: (label?: string) => invoke<void>('window:close', label ? { label } : {}),
  setAlwaysOnTop: (alwaysOnTop: boolean, label?: string) =>
    invoke<void>('window:set_always_on_top', label ? { label, alwaysOnTop } : { alwaysOnTop }),
  setFocus: (label?: string) => invoke<void>('window:set_focus', label ? { label } : {}),
  startDragging: () => invoke<void>('window:start_dragging', {}),
  exists: (label: string) => invoke<boolean>('window:exists', { label }),
  /** Whether the window is in front of the user, as the desktop sees it. */
  state: (label?: string) => invoke<WindowState>('window:state', label ? { label } : {}),
  /** Label of the window this document runs in. */
  current: (): string => {
    const view = new URLSearchParams(window.location.search).get('view');
    return view === 'widget' ? 'widget' : 'main';
  },
};

// ---- other shell operations ---------------------------------------------------

export const openUrl = (url: string, openWith?: string) =>
  invoke<void>('opener:open_url', openWith ? { url, with: openWith } : { url });

export const appInfo = () => invoke<AppInfo>('app:info', {});

export const restartProcess = () => invoke<void>('process:restart', {});

export const log = (level: 'info' | 'warn' | 'error', message: string) =>
  invoke<void>('log:write', { level, message });

// ---- program commands ---------------------------------------------------------

export const getEndpoints = () => invoke<Endpoints>('get_endpoints', {});

interface PageLink {
  open(): boolean;
  request(method: string, path: string, body: string | null, token: string | null): Promise<RelayReply>;
}

// Set by the host's web process extension on the document's own pages: the
// same relay as `api_request`, without the trip through the UI process.
const pageLink = (): PageLink | undefined => (window as { __zentroLink?: PageLink }).__zentroLink;
// Failures of requests that never reached the relay: the link could not send,
// or the host did not know the page yet (a window still being set up).
const kNotRelayed = new Set(['relay link unavailable', 'relay link: page not known']);

export async function apiRequest(args: {
  method: string;
  path: string;
  body?: string | null;
  token?: string | null;
}): Promise<RelayReply> {
  const link = pageLink();
  if (link?.open()) {
    try {
      return await link.request(args.method, args.path, args.body ?? null, args.token ?? null);
    } catch (err) {
      // Only a request that never left may take the other way: one that was
      // sent may have reached the service.
      if (!(err instanceof Error) || !kNotRelayed.has(err.message)) throw err;
    }
  }
  return invoke<RelayReply>('api_request', { ...args });
}

export const uploadAvatarCmd = (args: { bytesBase64: string; filename: string; mime: string; token: string }) =>
  invoke<RelayReply>('upload_avatar', { ...args });

export const tokenStore = (account: string, secret: string) => invoke<null>('token_store', { account, secret });
export const tokenLoad = (account: string) => invoke<string | null>('token_load', { account });
export const tokenClear = (account: string) => invoke<null>('token_clear', { account });
export const appRestart = () => invoke<null>('app_restart', {});

// ---- updater --------------------------------------------------------------------

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: Record<string, never> };

export interface UpdateHandle {
  version: string;
  body: string | null;
  date: string | null;
  currentVersion: string;
  rawJson: unknown;
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
  close(): Promise<void>;
}

interface CheckReply {
  rid: number;
  version: string;
  body?: string | null;
  date?: string | null;
  currentVersion: string;
  rawJson?: unknown;
}

/** Progress events of a running download arrive as this host event. */
export const UPDATER_PROGRESS_EVENT = 'updater://progress' satisfies WindowEventName;

export const updater = {
  async check(options: { timeout?: number } = {}): Promise<UpdateHandle | null> {
    const reply = await invoke<CheckReply | null>('updater:check', { timeout: options.timeout ?? 20000 });
    if (!reply) return null;
    const rid = reply.rid;
    return {
      version: reply.version,
      body: reply.body ?? null,
      date: reply.date ?? null,
      currentVersion: reply.currentVersion,
      rawJson: reply.rawJson ?? null,
      async downloadAndInstall(onEvent) {
        const stop = await listen(UPDATER_PROGRESS_EVENT, (p) => {
          if (p && p.rid === rid && onEvent) onEvent({ event: p.event, data: p.data } as DownloadEvent);
        });
        try {
          await invoke<void>('updater:download_and_install', { rid });
        } finally {
          stop();
        }
      },
      close: () => invoke<void>('updater:close', { rid }),
    };
  },
};

// ---- desktop notifications ------------------------------------------------------

export interface DesktopNotification { tag: string; title: string; body: string; matchId?: string }
export const notify = (n: DesktopNotification) => invoke<null>('notification:show', { ...n });
export const NOTIFICATION_CLICKED_EVENT = 'notification://clicked' satisfies WindowEventName;
