// Login and registration form rules.
import type { RegistrationForm } from '../core/types';

export const AVATAR_MAX_BYTES = 2 * 1024 * 1024;
export const AVATAR_TYPES = ['image/jpeg', 'image/png'] as const;

export const REGIONS = [
  { code: 'HK', label: '中国香港' },
  { code: 'MO', label: '中国澳门' },
  { code: 'TW', label: '中国台湾' },
  { code: 'OTHER', label: '其他国家或地区' },
] as const;

/** "" when the file is acceptable, else the error line text. */
export function avatarError(file: { type: string; size: number }): string {
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return '头像仅支持 JPG / PNG';
  if (file.size > AVATAR_MAX_BYTES) return '头像不能超过 2MB';
  return '';
}

export interface RegisterFields {
  username: string;
  nickname: string;
  email: string;
  password: string;
  birthDate: string;
  region: string;
}

export function registrationBody(f: RegisterFields): RegistrationForm {
  const username = f.username.trim();
  return {
    username,
    nickname: f.nickname.trim() || username,
    email: f.email.trim(),
    password: f.password,
    birthDate: f.birthDate,
    residenceRegion: f.region,
  };
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

export const AVATAR_FAILED_PREFIX = '头像上传失败：';
