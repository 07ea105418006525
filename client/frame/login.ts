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

// ---- our own field checks (the web view's are English and follow the system locale) ----

export type FieldName = 'account' | 'password' | 'nickname' | 'username' | 'email' | 'birthDate';

export interface FormValues {
  mode: 'login' | 'register';
  account: string;
  password: string;
  nickname: string;
  username: string;
  email: string;
  birthDate: string;
}

export const NICKNAME_MAX = 30;
export const USERNAME_MIN = 3;
export const PASSWORD_MIN = 6;
const EMAIL = /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/;

/**
 * The birth date as typed (digits only, or with separators of any kind) as
 * 年-月-日: at most 4, 2 and 2 digits, the overflow of a part carried on to
 * the next, so typing key by key into the shown text works as well.
 */
export function formatDateTyping(raw: string): string {
  const parts = raw
    .replace(/[/.年月\s]+/g, '-')
    .replace(/[^\d-]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-/, '')
    .split('-');
  const out: string[] = [];
  let carry = '';
  for (const [i, limit] of [4, 2, 2].entries()) {
    const next = parts[i];
    if (next === undefined && carry === '') break;
    const p = carry + (next ?? '');
    out.push(p.slice(0, limit));
    carry = p.slice(limit);
  }
  return out.join('-');
}

/** "1990-5-6" → "1990-05-06"; anything else stays as typed. */
export function padDate(text: string): string {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text.trim());
  return m ? `${m[1]}-${m[2].padStart(2, '0')}-${m[3].padStart(2, '0')}` : text.trim();
}

/** "" for a real calendar date between 1900 and today (an ISO 8601 year-month-day), else why not. */
export function birthDateProblem(text: string, today: Date = new Date()): string {
  if (text.trim() === '') return '请填写出生日期（年-月-日）';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const y = Number(m?.[1]);
  const mo = Number(m?.[2]);
  const d = Number(m?.[3]);
  const date = m ? new Date(Date.UTC(y, mo - 1, d)) : null;
  if (!date || date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d || y < 1900) {
    return '出生日期应为 年-月-日，例如 1990-05-14';
  }
  const todayUtc = Date.UTC(today.getFullYear(), today.getMonth(), today.getDate());
  return date.getTime() > todayUtc ? '出生日期不能晚于今天' : '';
}

/** Each field that breaks its rule, with the text shown beside it, in the form's order. */
export function fieldProblems(v: FormValues, today?: Date): Partial<Record<FieldName, string>> {
  const out: Partial<Record<FieldName, string>> = {};
  const password = (label: string) => {
    if (v.password === '') out.password = `请填写${label}`;
    else if (v.password.length < PASSWORD_MIN) out.password = `${label}至少 ${PASSWORD_MIN} 位`;
  };
  if (v.mode === 'login') {
    if (v.account.trim() === '') out.account = '请填写账号（用户名或邮箱）';
    password('密码');
    return out;
  }
  // A nickname of blanks is allowed: the user name stands in for it.
  if (v.nickname === '') out.nickname = '请填写昵称';
  else if (v.nickname.length > NICKNAME_MAX) out.nickname = `昵称最多 ${NICKNAME_MAX} 个字`;
  if (v.username === '') out.username = '请填写用户名';
  else if (v.username.length < USERNAME_MIN) out.username = `用户名至少 ${USERNAME_MIN} 个字符`;
  if (v.email.trim() === '') out.email = '请填写绑定邮箱';
  else if (!EMAIL.test(v.email.trim())) out.email = '邮箱格式不正确，例如 name@example.com';
  password('密码');
  const date = birthDateProblem(v.birthDate, today);
  if (date) out.birthDate = date;
  return out;
}

/** Why the register button is still greyed out: the consents not yet ticked ("" when none). */
export function consentHint(privacy: boolean, terms: boolean): string {
  const missing = [privacy ? '' : '《隐私政策》', terms ? '' : '《平台服务协议》'].filter(Boolean);
  return missing.length ? `请先勾选同意${missing.join('和')}` : '';
}
