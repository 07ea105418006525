// Entry-view rules: the score widget window and where it opens.
import type { WindowOptions } from '../host';

export const WIDGET_OPEN_KEY = 'aa-widget-open';
export const WIDGET_LABEL = 'widget';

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
