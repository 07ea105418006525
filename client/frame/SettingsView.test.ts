import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

vi.mock('../host', () => ({
  appInfo: vi.fn(async () => ({
    name: 'ZENTROVIA',
    version: '0.1.2',
    identifier: 'com.zentrovia.viewer',
    updateBase: '',
  })),
  appRestart: vi.fn(),
  log: vi.fn(async () => undefined),
  restartProcess: vi.fn(),
  updater: { check: vi.fn(async () => null) },
}));

import SettingsView from './SettingsView.vue';

const KEY = 'aa-goal-alert';

describe('SettingsView', () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('shows defaults when nothing is stored, and the page texts in order', () => {
    const w = mount(SettingsView);
    const boxes = w.findAll('input[type="checkbox"]');
    expect((boxes[0].element as HTMLInputElement).checked).toBe(true);
    expect((boxes[1].element as HTMLInputElement).checked).toBe(false);
    expect((w.find('select').element as HTMLSelectElement).value).toBe('pinned');
    const text = w.text();
    const order = [
      '进球提醒',
      '提示音（进球时响一声合成哨声）',
      '语音播报',
      '提醒范围',
      '小组件自动接管',
      '保存提醒设置',
      '软件更新',
    ];
    let at = -1;
    for (const t of order) {
      const i = text.indexOf(t);
      expect(i, t).toBeGreaterThan(at);
      at = i;
    }
    w.unmount();
  });

  it('speaks plain Chinese: no tool names or developer jargon on the page', async () => {
    const w = mount(SettingsView);
    await flushPromises();
    const text = w.text();
    expect(text).toContain('更新包下载后先校验数字签名');
    for (const jargon of [/agent/i, /minisign/i, /无需素材/]) expect(text).not.toMatch(jargon);
    w.unmount();
  });

  it('an unknown stored scope shows as pinned and saves as pinned; edits count only after saving', async () => {
    localStorage.setItem(KEY, JSON.stringify({ sound: false, voice: true, scope: 'everything' }));
    const w = mount(SettingsView);
    expect((w.find('select').element as HTMLSelectElement).value).toBe('pinned');
    await w.findAll('input[type="checkbox"]')[0].setValue(true);
    expect(JSON.parse(localStorage.getItem(KEY)!).sound).toBe(false);
    await w.find('button.primary').trigger('click');
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ sound: true, voice: true, scope: 'pinned', notify: true });
    w.unmount();
  });

  it('goal alert delay and kick-off reminder: defaults, stored values, saved only with the button', async () => {
    const w = mount(SettingsView);
    const delay = w.find<HTMLSelectElement>('select.goal-delay');
    const remind = w.find<HTMLSelectElement>('select.kickoff-reminder');
    expect(delay.findAll('option').map((o) => o.text())).toEqual([
      '不延迟',
      '5 秒',
      '10 秒',
      '20 秒',
      '30 秒',
      '45 秒',
      '60 秒',
    ]);
    expect(remind.findAll('option').map((o) => o.text())).toEqual([
      '关闭',
      '开赛前 5 分钟',
      '开赛前 10 分钟',
      '开赛前 15 分钟',
    ]);
    expect([delay.element.value, remind.element.value]).toEqual(['0', '5']);
    await delay.setValue('30');
    await remind.setValue('0');
    expect(localStorage.getItem('aa-goal-delay')).toBeNull();
    await w.find('button.primary').trigger('click');
    expect(localStorage.getItem('aa-goal-delay')).toBe('30');
    expect(localStorage.getItem('aa-kickoff-reminder')).toBe('0');
    w.unmount();
    const again = mount(SettingsView);
    expect(again.find<HTMLSelectElement>('select.goal-delay').element.value).toBe('30');
    expect(again.find<HTMLSelectElement>('select.kickoff-reminder').element.value).toBe('0');
    again.unmount();
  });

  it('"已保存" shows for 3 s, and leaving the page cancels its timer', async () => {
    const w = mount(SettingsView);
    await w.find('button.primary').trigger('click');
    expect(w.text()).toContain('已保存');
    await vi.advanceTimersByTimeAsync(2999);
    expect(w.text()).toContain('已保存');
    await vi.advanceTimersByTimeAsync(1);
    expect(w.text()).not.toContain('已保存');

    await w.find('button.primary').trigger('click');
    const before = vi.getTimerCount();
    w.unmount();
    expect(vi.getTimerCount()).toBe(before - 1);
  });
});
