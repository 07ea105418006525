import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayReply } from '../host';
import type { SessionRecord } from './types';

// Only what an upload reaches: the stored session it starts from and the host's upload command.
const host = vi.hoisted(() => ({ tokenLoad: vi.fn(), invoke: vi.fn() }));
vi.mock('../host', () => host);

let s: typeof import('./session');
let av: typeof import('./avatar');
let a: typeof import('./api');

const NOW = Date.parse('2026-01-01T00:00:00Z');
// A session far from expiry: the upload uses its token as it is.
const record: SessionRecord = {
  account: 'li@example.com',
  accessToken: 'at',
  refreshToken: 'rt',
  expiresAt: NOW + 600_000,
};
const ok = (data: unknown): RelayReply => ({
  status: 200,
  body: JSON.stringify({ code: 0, message: '', data }),
  retryAfter: null,
});
const fail = (status: number, code: number, message = ''): RelayReply => ({
  status,
  body: JSON.stringify({ code, message, data: null }),
  retryAfter: null,
});

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  for (const f of Object.values(host)) f.mockReset();
  vi.resetModules();
  a = await import('./api');
  s = await import('./session');
  av = await import('./avatar');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('uploadAvatar', () => {
  beforeEach(async () => {
    host.tokenLoad.mockResolvedValueOnce(JSON.stringify(record));
    await s.loadSession();
  });

  it('sends the bytes as padded base64 with the file name and type', async () => {
    host.invoke.mockResolvedValueOnce(ok({ avatarUrl: 'http://127.0.0.1:8787/a/1.png' }));
    const file = new File([new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x00])], 'me.jpg', { type: 'image/jpeg' });
    expect(await av.uploadAvatar(file)).toBe('http://127.0.0.1:8787/a/1.png');
    expect(host.invoke).toHaveBeenCalledWith('upload_avatar', {
      bytesBase64: '/9j/4AA=',
      filename: 'me.jpg',
      mime: 'image/jpeg',
      token: 'at',
    });
  });

  it('falls back to avatar.png and image/png, and to "" without a URL', async () => {
    host.invoke.mockResolvedValueOnce(ok({}));
    expect(await av.uploadAvatar(new Blob([new Uint8Array([1, 2, 3])]))).toBe('');
    expect(host.invoke).toHaveBeenCalledWith('upload_avatar', {
      bytesBase64: 'AQID',
      filename: 'avatar.png',
      mime: 'image/png',
      token: 'at',
    });
  });

  it('encodes large files exactly', async () => {
    const bytes = new Uint8Array(200_000).map((_, i) => (i * 7) % 256);
    host.invoke.mockResolvedValueOnce(ok({ avatarUrl: 'u' }));
    await av.uploadAvatar(new File([bytes], 'big.png', { type: 'image/png' }));
    expect(host.invoke.mock.calls[0][1].bytesBase64).toBe(Buffer.from(bytes).toString('base64'));
  });

  it.each<[string, RelayReply, string]>([
    ['not JSON', { status: 413, body: '<html>too big</html>', retryAfter: null }, 'HTTP 413：非 JSON 响应'],
    ['service message', fail(400, 2001, '仅支持 JPEG/PNG'), '仅支持 JPEG/PNG'],
    ['no message', fail(500, 500), 'HTTP 500'],
  ])('fails with a plain error when %s', async (_name, reply, message) => {
    host.invoke.mockResolvedValueOnce(reply);
    const err = await s
      .uploadAvatar(new File([new Uint8Array([1])], 'x.png', { type: 'image/png' }))
      .catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(a.ApiError);
    expect((err as Error).message).toBe(message);
  });
});
