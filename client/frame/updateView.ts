// Display rules of the software-update section.
import type { UpdateState } from './updater';

export function updatePercent(s: Pick<UpdateState, 'downloaded' | 'total'>): number | null {
  if (typeof s.total !== 'number' || s.total === 0) return null;
  return Math.min(100, Math.round((s.downloaded / s.total) * 100));
}

export const mb = (bytes: number): string => (bytes / 1024 / 1024).toFixed(1);

export function progressText(s: UpdateState): string {
  if (s.phase === 'installing') return '安装中…';
  const p = updatePercent(s);
  if (p !== null) return `${p}%（${mb(s.downloaded)} MB）`;
  return `已下载 ${mb(s.downloaded)} MB`;
}

/** What a package install says instead of downloading. */
export const packagedText = (version: string): string => `已通过系统软件包安装，请用软件包管理器更新到 ${version}`;
