import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

const session = vi.hoisted(() => ({
  login: vi.fn(),
  register: vi.fn(),
  uploadAvatar: vi.fn(),
}));
vi.mock('../core/session', () => session);

import LoginView from './LoginView.vue';
import { frameNotice } from './notice';

function pickFile(w: ReturnType<typeof mount>, file: File) {
  const input = w.find('input[type="file"]');
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true });
  return input.trigger('change');
}

const sized = (name: string, type: string, size: number) => new File([new Uint8Array(size)], name, { type });

describe('LoginView', () => {
  beforeEach(() => {
    frameNotice.value = '';
    for (const f of Object.values(session)) f.mockReset();
    URL.createObjectURL = vi.fn(() => 'blob:preview');
    URL.revokeObjectURL = vi.fn();
  });
  afterEach(() => vi.restoreAllMocks());

  it('logs in with the trimmed account; a failure shows the message and keeps the values', async () => {
    session.login.mockRejectedValueOnce(new Error('账号或密码错误'));
    const w = mount(LoginView);
    expect(w.find('h2').text()).toBe('登录');
    await w.find('input[name="account"]').setValue('  demo ');
    await w.find('input[name="password"]').setValue(' demo12345');
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(session.login).toHaveBeenCalledWith('demo', ' demo12345');
    expect(w.find('.error').text()).toBe('账号或密码错误');
    expect((w.find('input[name="account"]').element as HTMLInputElement).value).toBe('  demo ');
    expect(w.find('button.primary').text()).toBe('登录');
  });

  it('keeps the register button disabled until both consents are ticked; login mode enables it', async () => {
    const w = mount(LoginView);
    await w.find('a.switch').trigger('click');
    expect(w.find('h2').text()).toBe('注册');
    const button = () => w.find('button.primary').element as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    await w.find('input[name="privacy"]').setValue(true);
    expect(button().disabled).toBe(true);
    await w.find('input[name="terms"]').setValue(true);
    expect(button().disabled).toBe(false);
    await w.find('input[name="terms"]').setValue(false);
    await w.find('a.switch').trigger('click');
    expect(button().disabled).toBe(false);
  });

  it('refuses a GIF and an oversized PNG, keeping the accepted avatar', async () => {
    const w = mount(LoginView);
    await w.find('a.switch').trigger('click');
    await pickFile(w, sized('a.png', 'image/png', 2097152));
    expect(w.find('img.avatar').attributes('src')).toBe('blob:preview');
    await pickFile(w, sized('b.gif', 'image/gif', 10));
    expect(w.find('.error').text()).toBe('头像仅支持 JPG / PNG');
    await pickFile(w, sized('c.png', 'image/png', 3 * 1024 * 1024));
    expect(w.find('.error').text()).toBe('头像不能超过 2MB');
    expect(w.find('img.avatar').exists()).toBe(true);
  });

  it('registers, uploads the avatar, and hands an upload failure to the frame', async () => {
    session.register.mockResolvedValueOnce({ account: 'a@b.cn' });
    session.uploadAvatar.mockRejectedValueOnce(new Error('文件过大'));
    const w = mount(LoginView);
    await w.find('a.switch').trigger('click');
    await pickFile(w, sized('a.jpg', 'image/jpeg', 100));
    await w.find('input[name="nickname"]').setValue('   ');
    await w.find('input[name="username"]').setValue(' alice ');
    await w.find('input[name="email"]').setValue('a@b.cn');
    await w.find('input[name="new-password"]').setValue('secret1');
    await w.find('input[name="birthDate"]').setValue('1990-05-06');
    await w.find('select.region').setValue('MO');
    await w.find('input[name="privacy"]').setValue(true);
    await w.find('input[name="terms"]').setValue(true);
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(session.register).toHaveBeenCalledWith({
      username: 'alice',
      nickname: 'alice',
      email: 'a@b.cn',
      password: 'secret1',
      birthDate: '1990-05-06',
      residenceRegion: 'MO',
    });
    expect(session.uploadAvatar).toHaveBeenCalledTimes(1);
    expect(frameNotice.value).toBe('头像上传失败：文件过大');
    expect(w.find('button.primary').text()).toBe('注册并登录');
  });

  it('ignores a second submission while busy', async () => {
    let release!: () => void;
    session.login.mockReturnValueOnce(new Promise<void>((r) => (release = r)));
    const w = mount(LoginView);
    await w.find('input[name="account"]').setValue('demo');
    await w.find('input[name="password"]').setValue('demo12345');
    await w.find('form').trigger('submit');
    expect(w.find('button.primary').text()).toBe('请稍候…');
    await w.find('form').trigger('submit');
    release();
    await flushPromises();
    expect(session.login).toHaveBeenCalledTimes(1);
  });

  it('says next to the grey register button which consent is missing', async () => {
    const w = mount(LoginView);
    expect(w.find('.submit-why').exists()).toBe(false);
    await w.find('a.switch').trigger('click');
    const why = () => (w.find('.submit-why').exists() ? w.find('.submit-why').text() : null);
    expect(why()).toBe('请先勾选同意《隐私政策》和《平台服务协议》');
    expect(w.find('button.primary').attributes('aria-describedby')).toBe('submit-why');
    await w.find('input[name="privacy"]').setValue(true);
    expect(why()).toBe('请先勾选同意《平台服务协议》');
    await w.find('input[name="terms"]').setValue(true);
    expect(why()).toBeNull();
  });

  it('has a Chinese file button with the chosen name and a 年-月-日 date field', async () => {
    const w = mount(LoginView);
    await w.find('a.switch').trigger('click');
    expect(w.find('.avatar-btn .file-button').text()).toBe('选择头像');
    expect(w.find('.avatar-btn .file-name').text()).toBe('未选择文件');
    await pickFile(w, sized('我的头像.png', 'image/png', 100));
    expect(w.find('.avatar-btn .file-name').text()).toBe('我的头像.png');

    const date = w.find<HTMLInputElement>('input[name="birthDate"]');
    expect([date.attributes('type'), date.attributes('placeholder')]).toEqual(['text', '年-月-日']);
    await date.setValue('19900514');
    expect(date.element.value).toBe('1990-05-14');
    await date.setValue('1990/5/6');
    await date.trigger('blur');
    expect(date.element.value).toBe('1990-05-06');
  });

  it('checks the fields itself, in Chinese, beside each field, and sends nothing until they pass', async () => {
    session.register.mockResolvedValue({ account: 'a@b.cn' });
    const w = mount(LoginView, { attachTo: document.body });
    expect(w.find('form').attributes('novalidate')).toBeDefined();
    await w.find('a.switch').trigger('click');
    await w.find('input[name="nickname"]').setValue('小明');
    await w.find('input[name="username"]').setValue('al');
    await w.find('input[name="email"]').setValue('a@b');
    await w.find('input[name="new-password"]').setValue('12345');
    await w.find('input[name="privacy"]').setValue(true);
    await w.find('input[name="terms"]').setValue(true);
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(session.register).not.toHaveBeenCalled();
    expect(w.findAll('.field-error').map((e) => e.text())).toEqual([
      '用户名至少 3 个字符',
      '邮箱格式不正确，例如 name@example.com',
      '密码至少 6 位',
      '请填写出生日期（年-月-日）',
    ]);
    expect(document.activeElement).toBe(w.find('input[name="username"]').element);
    expect(w.find('input[name="username"]').attributes('aria-invalid')).toBe('true');

    // Fixed while typing; the form goes once all pass.
    await w.find('input[name="username"]').setValue('alice');
    await w.find('input[name="email"]').setValue('a@b.cn');
    await w.find('input[name="new-password"]').setValue('secret1');
    await w.find('input[name="birthDate"]').setValue('1990-5-14');
    expect(w.findAll('.field-error').map((e) => e.text())).toEqual(['出生日期应为 年-月-日，例如 1990-05-14']);
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.findAll('.field-error')).toHaveLength(0);
    expect(session.register).toHaveBeenCalledWith(
      expect.objectContaining({ username: 'alice', birthDate: '1990-05-14' }),
    );
    w.unmount();
  });
});
