import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

const handlers = new Map<string, (p: unknown) => void>();
const host = vi.hoisted(() => ({
  emit: vi.fn(async () => undefined),
  close: vi.fn(async () => undefined),
  setAlwaysOnTop: vi.fn(async () => Promise.reject(new Error('refused'))),
}));

vi.mock('../host', () => ({
  emit: host.emit,
  listen: vi.fn(async (name: string, h: (p: unknown) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  }),
  windows: { close: host.close, setAlwaysOnTop: host.setAlwaysOnTop, startDragging: vi.fn(async () => undefined) },
}));
vi.mock('../core/api', () => ({ api: vi.fn(async () => ({ records: [] })) }));
vi.mock('../core/session', () => ({ getAccessToken: vi.fn(async () => 'tok') }));

import WidgetView from './WidgetView.vue';

const tick = (ids: string[]) => ({
  matches: ids.map((id) => ({
    id,
    homeTeamName: `Home ${id}`,
    awayTeamName: `Away ${id}`,
    homeTeamNameI18n: null,
    awayTeamNameI18n: `客${id}`,
    status: 'IN_PLAY',
    statusShort: '1H',
    elapsed: 12,
    score: JSON.stringify({ fulltime: { home: 1, away: 0 } }),
    kickoffTime: '2026-12-14T10:00:00',
  })),
  odds: {},
  ts: Date.now(),
});

describe('WidgetView', () => {
  beforeEach(() => {
    localStorage.clear();
    handlers.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('renders ticks, pins first, selects on click, and survives a refused always-on-top', async () => {
    localStorage.setItem('aa-pinned-matches', JSON.stringify(['b']));
    const w = mount(WidgetView);
    await flushPromises();
    expect(w.text()).toContain('暂无置顶或进行中场次');
    expect(w.find('.badge').text()).toBe('主窗实时');
    handlers.get('live://tick')!(tick(['a', 'b']));
    await flushPromises();
    const rows = w.findAll('.widget-row');
    expect(rows.map((r) => r.find('.name.home').text())).toEqual(['Home b', 'Home a']);
    expect(rows[0].classes()).toContain('pinned');
    expect(rows[0].text()).toContain('1 : 0');
    expect(rows[0].text()).toContain('客b');
    expect(rows[0].text()).toContain("12'");
    await rows[1].trigger('click');
    expect(host.emit).toHaveBeenCalledWith('widget://select', 'a');
    await w.find('button[title="窗口置顶"]').trigger('click');
    await flushPromises();
    expect(w.find('button[title="窗口置顶"]').text()).toBe('📍');
    w.unmount();
  });

  it('✕ stores "0" and closes; unmount removes every listener and timer', async () => {
    localStorage.setItem('aa-widget-open', '1');
    const w = mount(WidgetView);
    await flushPromises();
    await w.find('button[title="关闭"]').trigger('click');
    await flushPromises();
    expect(localStorage.getItem('aa-widget-open')).toBe('0');
    expect(host.close).toHaveBeenCalled();
    w.unmount();
    expect(handlers.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('turns to "自刷新" when the ticks stop', async () => {
    const w = mount(WidgetView);
    await flushPromises();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(w.find('.badge').text()).toBe('自刷新');
    handlers.get('live://tick')!(tick([]));
    await flushPromises();
    expect(w.find('.badge').text()).toBe('主窗实时');
    w.unmount();
  });
});
