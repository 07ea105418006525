// Entry-view rules: the score widget window and where it opens.
import type { WindowOptions } from '../host';

export const WIDGET_OPEN_KEY = 'aa-widget-open';
export const WIDGET_LABEL = 'widget';
export const NO_LOGIN_TEXT = '请先在主窗口登录';

export function widgetX(availWidth: number | null | undefined): number {
  const w = typeof availWidth === 'number' && availWidth > 0 ? availWidth : 1440;
  return Math.max(8, w - 396);
}

export function widgetWindowOptions(availWidth: number | null | undefined): WindowOptions {
  return {
    label: WIDGET_LABEL,
    url: 'index.html?view=widget',
    title: '小组件 · 实时比分',
    width: 380,
    height: 480,
    minWidth: 300,
    minHeight: 240,
    x: widgetX(availWidth),
    y: 96,
    alwaysOnTop: true,
    resizable: true,
  };
}

export function isWidgetMode(search: string): boolean {
  return new URLSearchParams(search).get('view') === 'widget';
}

export interface OpenWidgetDeps {
  exists: (label: string) => Promise<boolean>;
  focus: (label: string) => Promise<unknown>;
  create: (opts: WindowOptions) => Promise<unknown>;
  storage: Pick<Storage, 'setItem'> | null;
  availWidth: number | null | undefined;
}

function detailOf(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

function remember(storage: Pick<Storage, 'setItem'> | null): void {
  try {
    storage?.setItem(WIDGET_OPEN_KEY, '1');
  } catch {
    /* the widget just will not reopen by itself next time */
  }
}

/** Focuses the widget window or creates it; resolves to the error line text ("" on success). */
export async function openWidget(deps: OpenWidgetDeps): Promise<string> {
  try {
    if (await deps.exists(WIDGET_LABEL)) {
      await deps.focus(WIDGET_LABEL);
      remember(deps.storage);
      return '';
    }
    remember(deps.storage);
    try {
      await deps.create(widgetWindowOptions(deps.availWidth));
    } catch (e) {
      return `小组件创建失败：${detailOf(e)}`;
    }
    return '';
  } catch (e) {
    return e instanceof Error ? e.message : detailOf(e);
  }
}

export function shouldReopenWidget(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(WIDGET_OPEN_KEY) === '1';
  } catch {
    return false;
  }
}

/**
 * The widget's own ✕: remembered as closed, so the next start does not reopen
 * it, then the window closes. Neither step's failure stops the other.
 */
export async function closeWidgetWindow(
  storage: Pick<Storage, 'setItem'> | null,
  close: () => Promise<unknown>,
): Promise<void> {
  try {
    storage?.setItem(WIDGET_OPEN_KEY, '0');
  } catch {
    // storage full or denied: the widget may reopen next start
  }
  try {
    await close();
  } catch {
    // nothing to do
  }
}

/**
 * The widget's page is hidden only when its window goes away while the
 * program runs: its ✕, or the window manager's close, which has no ✕ of ours
 * to pass through. The program ending (quit, restart, a signal) hides no page,
 * so a widget left open is reopened at the next start. Resolves nothing;
 * returns the function that stops listening.
 */
export function rememberCloseOnHide(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  storage: () => Pick<Storage, 'setItem'> | null,
): () => void {
  const onHide = () => {
    try {
      storage()?.setItem(WIDGET_OPEN_KEY, '0');
    } catch {
      // storage gone with the page: it may reopen next start
    }
  };
  target.addEventListener('pagehide', onHide);
  return () => target.removeEventListener('pagehide', onHide);
}
