import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayReply } from '../host';

const host = vi.hoisted(() => ({ apiRequest: vi.fn(), getEndpoints: vi.fn() }));
vi.mock('../host', () => host);

type ApiModule = typeof import('./api');
let m: ApiModule;

const ok = (data: unknown): RelayReply => ({
  status: 200,
  body: JSON.stringify({ code: 0, message: '', data }),
  retryAfter: null,
});
const limited = (retryAfter: number | null, body = ''): RelayReply => ({ status: 429, body, retryAfter });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
  host.apiRequest.mockReset();
  host.getEndpoints.mockReset();
  // Fresh module state per test, as each document starts with its own.
  vi.resetModules();
  m = await import('./api');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('request keys', () => {
  // Reference djb2 with BigInt arithmetic, independent of the 32-bit tricks in the module.
  const djb2 = (s: string) => {
    let h = 5381n;
    for (const c of s.split('')) h = (h * 33n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
    return h.toString(36);
  };

  it.each([
    [undefined, 'anon'],
    [null, 'anon'],
    ['', 'anon'],
    ['abc', '3772q3'],
  ])('fingerprint of %j is %s', (token, expected) => {
    expect(m.tokenFingerprint(token)).toBe(expected);
  });

  it('wraps to 32 bits on long tokens and non-ASCII code units', () => {
    const token = 'eyJhbGciOiJIUzI1NiJ9.' + 'x'.repeat(200) + '球赛';
    expect(m.tokenFingerprint(token)).toBe(djb2(token));
  });

  it('joins method, path and fingerprint with blanks', () => {
    expect(m.requestKey('GET', '/gold', null)).toBe('GET /gold anon');
    expect(m.requestKey('GET', '/gold', 'abc')).toBe('GET /gold 3772q3');
  });
});

describe('parseRetryAfterMs', () => {
  const now = Date.parse('2026-01-01T00:00:00Z');
  it.each<[unknown, number | null]>([
    [null, null],
    [undefined, null],
    [5, 5000],
    [1.5, 1500],
    [0, 0],
    [-1, null],
    [Infinity, null],
    [NaN, null],
    ['  7  ', 7000],
    ['', null],
    ['   ', null],
    ['Thu, 01 Jan 2026 00:01:30 GMT', 90000],
    ['Wed, 31 Dec 2025 23:00:00 GMT', 0],
    ['Thursday, 01-Jan-26 00:00:10 GMT', 10000],
    ['Thu Jan  1 00:00:20 2026', 20000],
    ['1.5', null],
    ['soon', null],
    ['Thu, 32 Jan 2026 00:00:00 GMT', null],
    [{ seconds: 3 }, null],
    [true, null],
  ])('%j gives %j', (value, expected) => {
    expect(m.parseRetryAfterMs(value, now)).toBe(expected);
  });
});

describe('retryAfterFromReply', () => {
  it.each<[string, Parameters<ApiModule['retryAfterFromReply']>[0], number | null]>([
    [
      'header in any case, first parseable wins',
      { headers: { 'X-A': '1', 'RETRY-AFTER': 'bad', 'retry-after': '4' }, retryAfter: 9 },
      4000,
    ],
    ['relay field when no header parses', { headers: { 'Retry-After': '' }, retryAfter: 9, body: '' }, 9000],
    ['top level of the body', { retryAfter: null, body: '{"code":429,"retryAfter":3,"data":{"retryAfter":8}}' }, 3000],
    ['inside data', { retryAfter: null, body: '{"code":429,"data":{"retryAfter":"12"}}' }, 12000],
    ['body not JSON', { retryAfter: null, body: '<html>' }, null],
    ['nothing usable', { retryAfter: null, body: '{"code":429,"data":null}' }, null],
  ])('%s', (_name, reply, expected) => {
    expect(m.retryAfterFromReply(reply)).toBe(expected);
  });
});

describe('envelope unwrapping', () => {
  it.each<[string, RelayReply, { code: number; status: number; message: string } | { data: unknown }]>([
    [
      'success with null data',
      { status: 200, body: '{"code":0,"message":"","data":null}', retryAfter: null },
      { data: null },
    ],
    ['success without data', { status: 200, body: '{"code":0}', retryAfter: null }, { data: null }],
    [
      'service code with empty message',
      { status: 200, body: '{"code":1001,"message":"","data":null}', retryAfter: null },
      { code: 1001, status: 200, message: 'HTTP 200' },
    ],
    [
      'service code with message',
      { status: 400, body: '{"code":4002,"message":"余额不足"}', retryAfter: null },
      { code: 4002, status: 400, message: '余额不足' },
    ],
    [
      'HTML error page',
      { status: 502, body: '<html>bad gateway</html>', retryAfter: null },
      { code: 502, status: 502, message: 'HTTP 502：非 JSON 响应' },
    ],
    [
      'empty body',
      { status: 204, body: '', retryAfter: null },
      { code: 204, status: 204, message: 'HTTP 204：非 JSON 响应' },
    ],
    [
      'code 0 on an error status',
      { status: 500, body: '{"code":0,"message":"x"}', retryAfter: null },
      { code: 0, status: 500, message: 'x' },
    ],
    [
      'JSON that is not an object',
      { status: 200, body: '[1,2]', retryAfter: null },
      { code: 200, status: 200, message: 'HTTP 200' },
    ],
    [
      'code given as text',
      { status: 401, body: '{"code":"E1"}', retryAfter: null },
      { code: 401, status: 401, message: 'HTTP 401' },
    ],
  ])('%s', async (_name, reply, expected) => {
    host.apiRequest.mockResolvedValue(reply);
    const p = m.api('POST', '/x', { body: { a: 1 } });
    if ('data' in expected) {
      await expect(p).resolves.toEqual(expected.data);
    } else {
      const err = await p.catch((e: unknown) => e);
      expect(err).toBeInstanceOf(m.ApiError);
      expect(err).toMatchObject({ ...expected, name: 'ApiError' });
      expect((err as InstanceType<ApiModule['ApiError']>).retryAfterMs).toBeUndefined();
    }
  });

  it('builds the relay request from the options', async () => {
    host.apiRequest.mockResolvedValue(ok(1));
    await m.api('POST', '/auth/login?x=1', { body: { account: 'a' }, token: 't' });
    await m.api('GET', '/gold');
    expect(host.apiRequest.mock.calls).toEqual([
      [{ method: 'POST', path: '/auth/login?x=1', body: '{"account":"a"}', token: 't' }],
      [{ method: 'GET', path: '/gold', body: null, token: null }],
    ]);
  });

  it('passes a host failure on unchanged, without cooldown or caching', async () => {
    const failure = new Error('request: Could not connect to server');
    host.apiRequest.mockRejectedValueOnce(failure).mockResolvedValueOnce(ok('later'));
    await expect(m.api('GET', '/gold')).rejects.toBe(failure);
    expect(m.cooldownRemainingMs()).toBe(0);
    await expect(m.api('GET', '/gold')).resolves.toBe('later');
    expect(host.apiRequest).toHaveBeenCalledTimes(2);
  });
});

describe('GET cache and sharing', () => {
  it('shares an in-flight GET per path and token and gives every caller the same object', async () => {
    const d = deferred<RelayReply>();
    host.apiRequest.mockReturnValueOnce(d.promise).mockResolvedValue(ok({ other: true }));
    const a = m.api('GET', '/matches?status=IN_PLAY', { token: 't1' });
    const b = m.api('GET', '/matches?status=IN_PLAY', { token: 't1' });
    const c = m.api('GET', '/matches?status=IN_PLAY', { token: 't2' });
    const f = m.api('GET', '/matches?status=IN_PLAY', { token: 't1', fresh: true });
    d.resolve(ok({ records: [] }));
    const [ra, rb, rc, rf] = await Promise.all([a, b, c, f]);
    expect(host.apiRequest).toHaveBeenCalledTimes(2);
    expect(ra).toBe(rb);
    expect(rf).toBe(ra);
    expect(rc).toEqual({ other: true });
    // Later cache hits hand out the very same object too.
    await expect(m.api('GET', '/matches?status=IN_PLAY', { token: 't1' })).resolves.toBe(ra);
  });

  it('answers from the cache for 10 s; fresh or an older entry asks again', async () => {
    let n = 0;
    host.apiRequest.mockImplementation(async () => ok(++n));
    expect(await m.api('GET', '/gold', { token: 't' })).toBe(1);
    vi.advanceTimersByTime(9_999);
    expect(await m.api('GET', '/gold', { token: 't' })).toBe(1);
    expect(await m.api('GET', '/gold', { token: 't', fresh: true })).toBe(2);
    vi.advanceTimersByTime(10_000);
    expect(await m.api('GET', '/gold', { token: 't' })).toBe(3);
    expect(host.apiRequest).toHaveBeenCalledTimes(3);
  });

  it('never caches or shares non-GET requests', async () => {
    host.apiRequest.mockResolvedValue(ok('x'));
    await Promise.all([m.api('POST', '/a'), m.api('POST', '/a')]);
    await m.api('POST', '/a');
    expect(host.apiRequest).toHaveBeenCalledTimes(3);
  });
});

describe('rate-limit cooldown', () => {
  it('after a 429 holds requests back, answering GETs from any cached entry', async () => {
    host.apiRequest.mockResolvedValueOnce(ok('old'));
    await m.api('GET', '/gold', { token: 't' });
    vi.advanceTimersByTime(60_000);
    host.apiRequest.mockResolvedValueOnce(limited(5));
    const err = await m.api('GET', '/matches', { token: 't' }).catch((e: unknown) => e);
    expect(err).toMatchObject({ code: 429, status: 429, retryAfterMs: 5000, message: 'HTTP 429：限流，5s 后重试' });
    expect(m.cooldownRemainingMs()).toBe(5000);
    host.apiRequest.mockClear();

    vi.advanceTimersByTime(200);
    await expect(m.api('POST', '/orders', { token: 't' })).rejects.toMatchObject({
      code: 429,
      status: 429,
      retryAfterMs: 4800,
      message: '限流冷却中（5s 后重试）',
    });
    await expect(m.api('GET', '/gold', { token: 't', fresh: true })).resolves.toBe('old');
    await expect(m.api('GET', '/matches', { token: 't' })).rejects.toMatchObject({
      message: '限流冷却中（5s 后重试）',
    });
    expect(host.apiRequest).not.toHaveBeenCalled();

    vi.advanceTimersByTime(4_800);
    host.apiRequest.mockResolvedValueOnce(ok('new'));
    await expect(m.api('GET', '/gold', { token: 't' })).resolves.toBe('new');
  });

  it.each<[string, RelayReply, number, string]>([
    [
      'wait named inside data as text',
      limited(null, '{"code":429,"message":"","data":{"retryAfter":"12"}}'),
      12_000,
      '12s',
    ],
    ['nothing usable', limited(null, 'Too Many Requests'), 30_000, '30s'],
    ['fractional seconds rounded up in the message', limited(null, '{"retryAfter":2.2}'), 2_200, '3s'],
  ])('429 with %s', async (_name, reply, wait, secs) => {
    host.apiRequest.mockResolvedValueOnce(reply);
    await expect(m.api('POST', '/x')).rejects.toMatchObject({
      retryAfterMs: wait,
      message: `HTTP 429：限流，${secs} 后重试`,
    });
    expect(m.cooldownRemainingMs()).toBe(wait);
  });

  it('a shorter wait never shortens a running cooldown; a longer one extends it', async () => {
    // Both requests start before the first 429 arrives.
    const first = deferred<RelayReply>();
    const second = deferred<RelayReply>();
    host.apiRequest
      .mockReturnValueOnce(first.promise)
      .mockReturnValueOnce(second.promise)
      .mockResolvedValueOnce(limited(60));
    const a = m.api('GET', '/a').catch(() => undefined);
    const b = m.api('GET', '/b').catch(() => undefined);
    first.resolve(limited(20));
    await a;
    second.resolve(limited(3));
    await b;
    expect(m.cooldownRemainingMs()).toBe(20_000);
    vi.advanceTimersByTime(20_000);
    await m.api('GET', '/c').catch(() => undefined);
    expect(m.cooldownRemainingMs()).toBe(60_000);
  });

  it('a failed refetch leaves the older entry for the cooldown to serve', async () => {
    host.apiRequest
      .mockResolvedValueOnce(ok('kept'))
      .mockResolvedValueOnce({ status: 500, body: '{"code":500,"message":"down"}', retryAfter: null })
      .mockResolvedValueOnce(limited(10));
    await m.api('GET', '/gold');
    vi.advanceTimersByTime(11_000);
    await expect(m.api('GET', '/gold')).rejects.toMatchObject({ code: 500, message: 'down' });
    await expect(m.api('GET', '/other')).rejects.toMatchObject({ code: 429 });
    await expect(m.api('GET', '/gold')).resolves.toBe('kept');
  });
});

describe('cache pruning', () => {
  // During a cooldown a GET answers from any entry, whatever its age, and fails
  // without one: that tells which entries survived.
  async function fill(from: number, to: number) {
    for (let i = from; i < to; i++) await m.api('GET', `/k${i}`);
  }
  async function survived(i: number): Promise<boolean> {
    return m.api('GET', `/k${i}`).then(
      () => true,
      () => false,
    );
  }
  async function startCooldown() {
    host.apiRequest.mockResolvedValueOnce(limited(100));
    await m.api('POST', '/trip').catch(() => undefined);
  }

  it('drops the first-inserted key when all entries are young, even if its value was replaced', async () => {
    host.apiRequest.mockImplementation(async () => ok('v'));
    await fill(0, 300);
    vi.advanceTimersByTime(1_000);
    await m.api('GET', '/k0', { fresh: true });
    await m.api('GET', '/k300');
    await startCooldown();
    expect(await survived(0)).toBe(false);
    expect(await survived(1)).toBe(true);
    expect(await survived(300)).toBe(true);
  });

  it('drops every expired entry and nothing younger when some are 10 s old', async () => {
    host.apiRequest.mockImplementation(async () => ok('v'));
    await fill(0, 150);
    vi.advanceTimersByTime(10_000);
    await fill(150, 301);
    await startCooldown();
    expect(await survived(0)).toBe(false);
    expect(await survived(149)).toBe(false);
    expect(await survived(150)).toBe(true);
    expect(await survived(300)).toBe(true);
  });

  it('holds at most GET_CACHE_MAX_CHARS of reply text: large replies push out the first-inserted keys', async () => {
    const big = 'x'.repeat(1_000_000);
    host.apiRequest.mockImplementation(async ({ path }: { path: string }) =>
      ok(path === '/small' ? { v: 1 } : { big }),
    );
    await m.api('GET', '/small');
    await fill(0, 8); // ~8 MB of text
    await startCooldown();
    expect(await survived(0)).toBe(false);
    expect(await survived(7)).toBe(true);
    expect(await survived(6)).toBe(true);
    expect(
      await m.api('GET', '/small').then(
        () => 'cached',
        () => 'gone',
      ),
    ).toBe('gone');
  });

  it('keeps 300 entries without pruning', async () => {
    host.apiRequest.mockImplementation(async () => ok('v'));
    await fill(0, 100);
    vi.advanceTimersByTime(20_000);
    await fill(100, 300);
    await startCooldown();
    expect(await survived(0)).toBe(true);
  });
});

describe('endpoints', () => {
  it('asks the host once and shares the result', async () => {
    host.getEndpoints.mockResolvedValue({
      apiBase: 'http://127.0.0.1:8787/api/prognova',
      wsBase: 'ws://127.0.0.1:8787/ws',
    });
    const [a, b] = await Promise.all([m.endpoints(), m.endpoints()]);
    const c = await m.endpoints();
    expect(a.wsBase).toBe('ws://127.0.0.1:8787/ws');
    expect(b).toBe(a);
    expect(c).toBe(a);
    expect(host.getEndpoints).toHaveBeenCalledTimes(1);
  });

  it('does not remember a failed lookup: the next call asks again', async () => {
    const record = { apiBase: 'http://127.0.0.1:8787/api/prognova', wsBase: 'ws://127.0.0.1:8787/ws' };
    host.getEndpoints.mockRejectedValueOnce(new Error('endpoints: host not ready')).mockResolvedValue(record);
    const [a, b] = await Promise.allSettled([m.endpoints(), m.endpoints()]);
    expect([a.status, b.status]).toEqual(['rejected', 'rejected']);
    expect(await m.endpoints()).toEqual(record);
    expect(await m.endpoints()).toEqual(record);
    expect(host.getEndpoints).toHaveBeenCalledTimes(2);
  });
});
