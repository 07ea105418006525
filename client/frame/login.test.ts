import { describe, expect, it } from 'vitest';
import { birthDateProblem, consentHint, fieldProblems, formatDateTyping, padDate, type FormValues } from './login';

const TODAY = new Date(2027, 0, 3);
const register = (over: Partial<FormValues> = {}): FormValues => ({
  mode: 'register',
  account: '',
  password: 'secret1',
  nickname: '小明',
  username: 'alice',
  email: 'a@b.cn',
  birthDate: '1990-05-14',
  ...over,
});

describe('our own field checks', () => {
  it.each([
    [
      { mode: 'login', account: ' ', password: '' },
      { account: '请填写账号（用户名或邮箱）', password: '请填写密码' },
    ],
    [{ mode: 'login', account: 'demo', password: '12345' }, { password: '密码至少 6 位' }],
    [{ mode: 'login', account: 'demo', password: '123456' }, {}],
    [{}, {}],
    [{ nickname: '   ' }, {}], // blanks pass: the user name stands in
    [{ nickname: '' }, { nickname: '请填写昵称' }],
    [{ nickname: '字'.repeat(31) }, { nickname: '昵称最多 30 个字' }],
    [{ username: 'ab' }, { username: '用户名至少 3 个字符' }],
    [{ username: '' }, { username: '请填写用户名' }],
    [{ email: 'a@b' }, { email: '邮箱格式不正确，例如 name@example.com' }],
    [{ email: '' }, { email: '请填写绑定邮箱' }],
    [{ password: '12345' }, { password: '密码至少 6 位' }],
    [{ birthDate: '' }, { birthDate: '请填写出生日期（年-月-日）' }],
    [{ birthDate: '05/14/1990' }, { birthDate: '出生日期应为 年-月-日，例如 1990-05-14' }],
    [{ birthDate: '1990-02-30' }, { birthDate: '出生日期应为 年-月-日，例如 1990-05-14' }],
    [{ birthDate: '2027-01-04' }, { birthDate: '出生日期不能晚于今天' }],
    [{ birthDate: '2027-01-03' }, {}],
  ] as Array<[Partial<FormValues>, Record<string, string>]>)('%j → %j', (over, want) => {
    const v = over.mode === 'login' ? { ...register(), ...over } : register(over);
    expect(fieldProblems(v, TODAY)).toEqual(want);
  });

  it('no message of the web view itself: every text is Chinese', () => {
    const all = fieldProblems(
      { mode: 'register', account: '', password: '1', nickname: '', username: 'a', email: 'x', birthDate: 'x' },
      TODAY,
    );
    expect(Object.values(all)).toHaveLength(5);
    for (const text of Object.values(all)) expect(text).not.toMatch(/Please|Use at least|characters/i);
    expect(birthDateProblem('x', TODAY)).toBe(all.birthDate);
  });
});

describe('the birth date field, 年-月-日', () => {
  it.each([
    ['1990', '1990'],
    ['19900', '1990-0'],
    ['19900514', '1990-05-14'],
    ['199005149', '1990-05-14'],
    ['1990/5/14', '1990-5-14'],
    ['1990年5月14日', '1990-5-14'],
    ['1990-05-14', '1990-05-14'],
    ['1990-0514', '1990-05-14'],
    ['1990-', '1990-'],
  ])('typing %s shows %s', (typed, shown) => expect(formatDateTyping(typed)).toBe(shown));

  it('key by key into the shown text, and back with Backspace', () => {
    let shown = '';
    const seen: string[] = [];
    for (const key of '19900514') seen.push((shown = formatDateTyping(shown + key)));
    expect(seen).toEqual(['1', '19', '199', '1990', '1990-0', '1990-05', '1990-05-1', '1990-05-14']);
    for (const want of ['1990-05-1', '1990-05-', '1990-05', '1990-0', '1990-', '1990']) {
      shown = formatDateTyping(shown.slice(0, -1));
      expect(shown).toBe(want);
    }
  });

  it.each([
    ['1990-5-6', '1990-05-06'],
    ['1990-05-14', '1990-05-14'],
    ['1990-5', '1990-5'],
  ])('leaving %s makes it %s', (typed, done) => expect(padDate(typed)).toBe(done));
});

describe('why the register button is grey', () => {
  it.each([
    [false, false, '请先勾选同意《隐私政策》和《平台服务协议》'],
    [true, false, '请先勾选同意《平台服务协议》'],
    [false, true, '请先勾选同意《隐私政策》'],
    [true, true, ''],
  ])('privacy %s, terms %s: %s', (privacy, terms, text) => expect(consentHint(privacy, terms)).toBe(text));
});
