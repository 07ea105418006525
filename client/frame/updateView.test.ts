import { describe, expect, it } from 'vitest';
import { progressText, updatePercent } from './updateView';
import type { UpdateState } from './updater';

const base: UpdateState = {
  phase: 'downloading',
  currentVersion: '0.1.2',
  newVersion: '0.1.3',
  notes: null,
  downloaded: 0,
  total: null,
  error: null,
  packageUrl: null,
};

describe('update progress display', () => {
  it.each([
    [{ downloaded: 1572864, total: null }, '已下载 1.5 MB', null],
    [{ downloaded: 1048576, total: 2097152 }, '50%（1.0 MB）', 50],
    [{ downloaded: 3145728, total: 2097152 }, '100%（3.0 MB）', 100],
    [{ downloaded: 10, total: 0 }, '已下载 0.0 MB', null],
  ])('%o → %s', (patch, text, percent) => {
    const s = { ...base, ...patch };
    expect(progressText(s)).toBe(text);
    expect(updatePercent(s)).toBe(percent);
  });

  it('shows the installing text once the package is in', () => {
    expect(progressText({ ...base, phase: 'installing', downloaded: 5, total: 10 })).toBe('安装中…');
  });
});
