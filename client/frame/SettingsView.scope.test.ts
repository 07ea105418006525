import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';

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

describe('SettingsView alert scope', () => {
  it('says beside 提醒范围 that toasts come for every match and the scope decides sound, speech and notifications', () => {
    const w = mount(SettingsView);
    const row = w.findAll('.row').find((r) => r.text().startsWith('提醒范围'));
    expect(row).toBeDefined();
    const note = row!.find('.scope-note');
    expect(note.text()).toBe(
      '看盘列表里每场比赛的进球都会弹出进球提示条；提醒范围只决定哪些场次同时响提示音、语音播报和发桌面通知。',
    );
    // Beside the selector, in the same row.
    expect(row!.find('select').exists()).toBe(true);
    w.unmount();
  });
});
