import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

const host = vi.hoisted(() => ({
  close: vi.fn(async () => undefined),
  setAlwaysOnTop: vi.fn(async () => undefined),
  startDragging: vi.fn(async () => undefined),
}));
vi.mock('../host', () => ({ windows: host }));

import WidgetSignedOut from '../frame/WidgetSignedOut.vue';
import WidgetWindow from './WidgetWindow.vue';

describe("the widget window's title bar", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.clearAllMocks();
  });

  it('signed out: the title, no on-top toggle, ✕ stores "0" and closes', async () => {
    localStorage.setItem('aa-widget-open', '1');
    const w = mount(WidgetSignedOut);
    expect(w.find('.widget.signed-out > .widget-head .title').text()).toBe('⚽ 实时比分');
    expect(w.find('.boot').text()).toBe('请先在主窗口登录');
    expect(w.find('button[title="窗口置顶"]').exists()).toBe(false);
    expect(w.find('.widget-head').classes()).not.toContain('dim');
    await w.find('button[title="关闭"]').trigger('click');
    await flushPromises();
    expect(localStorage.getItem('aa-widget-open')).toBe('0');
    expect(host.close).toHaveBeenCalledTimes(1);
  });

  it('drags the window from the bar but not from its buttons, and toggles on-top', async () => {
    const w = mount(WidgetWindow, {
      props: { topToggle: true },
      slots: { head: '<span class="badge">b</span>', default: '<p class="body">x</p>' },
    });
    expect(w.find('.title + .badge').exists()).toBe(true);
    expect(w.find('.widget > .widget-head + .body').exists()).toBe(true);
    await w.find('.widget-head').trigger('mousedown', { button: 0 });
    await w.find('.widget-head').trigger('mousedown', { button: 2 });
    await w.find('button[title="窗口置顶"]').trigger('mousedown', { button: 0 });
    expect(host.startDragging).toHaveBeenCalledTimes(1);
    const top = w.find('button[title="窗口置顶"]');
    expect([top.text(), top.attributes('aria-pressed')]).toEqual(['📌', 'true']);
    await top.trigger('click');
    await flushPromises();
    expect(host.setAlwaysOnTop).toHaveBeenCalledWith(false);
    expect([top.text(), top.attributes('aria-pressed')]).toEqual(['📍', 'false']);
  });
});
