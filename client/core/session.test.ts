import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RelayReply } from '../host';
import type { SessionRecord } from './types';

const host = vi.hoisted(() => ({
  apiRequest: vi.fn(),
  getEndpoints: vi.fn(),
  tokenStore: vi.fn(),
  tokenLoad: vi.fn(),
  tokenClear: vi.fn(),
  invoke: vi.fn(),
}));
vi.mock('../host', () => host);

let s: typeof import('./session');
let a: typeof import('./api');

const NOW = Date.parse('2026-01-01T00:00:00Z');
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
const record = (expiresAt: number, accessToken = 'old-at'): SessionRecord => ({
  account: 'li@example.com',
  accessToken,
  refreshToken: 'old-rt',
  expiresAt,
});

/** Relay calls whose path is `path`. */
const callsTo = (path: string) => host.apiRequest.mock.calls.filter(([req]) => req.path === path).map(([req]) => req);

async function restore(rec: SessionRecord) {
  host.tokenLoad.mockResolvedValueOnce(JSON.stringify(rec));
  await s.loadSession();
  host.tokenStore.mockClear();
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  for (const f of Object.values(host)) f.mockReset();
  host.tokenStore.mockResolvedValue(null);
  host.tokenClear.mockResolvedValue(null);
  vi.resetModules();
  a = await import('./api');
  s = await import('./session');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('login and registration', () => {
  it.each<[string, unknown, number]>([
    ['named lifetime', 600, NOW + 600_000],
    ['missing lifetime', undefined, NOW + 3_600_000],
    ['null lifetime', null, NOW + 3_600_000],
  ])('login stores the session with %s', async (_name, expiresIn, expiresAt) => {
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt', expiresIn }));
    const seen: unknown[] = [];
    s.onSessionChange((v) => seen.push(v));
    const rec = await s.login('li', 'pw');
    expect(host.apiRequest).toHaveBeenCalledWith({
      method: 'POST',
      path: '/auth/login',
      body: '{"account":"li","password":"pw"}',
      token: null,
    });
    expect(rec).toEqual({ account: 'li', accessToken: 'at', refreshToken: 'rt', expiresAt });
    expect(host.tokenStore).toHaveBeenCalledWith(
      'session',
      `{"account":"li","accessToken":"at","refreshToken":"rt","expiresAt":${expiresAt}}`,
    );
    expect(seen).toEqual([rec]);
    expect(s.getSession()).toBe(rec);
  });

  it('a failed login sets no session and passes the error on', async () => {
    host.apiRequest.mockResolvedValueOnce(fail(400, 1002, '密码错误'));
    await expect(s.login('li', 'bad')).rejects.toMatchObject({ name: 'ApiError', code: 1002, message: '密码错误' });
    expect(s.getSession()).toBeNull();
    expect(host.tokenStore).not.toHaveBeenCalled();
  });

  const form = {
    username: 'li',
    nickname: '小李',
    email: 'li@example.com',
    password: 'pw',
    birthDate: '1990-01-01',
    residenceRegion: 'CN',
  };
  it.each([
    ['with an e-mail logs in with it', form.email, 'li@example.com'],
    ['without an e-mail logs in with the user name', '', 'li'],
  ])('registration %s', async (_name, email, account) => {
    host.apiRequest
      .mockResolvedValueOnce(ok({ userId: 1 }))
      .mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt', expiresIn: 60 }));
    const rec = await s.register({ ...form, email });
    const [reg] = callsTo('/auth/register');
    expect(reg.body).toBe(
      JSON.stringify({
        username: 'li',
        nickname: '小李',
        email,
        password: 'pw',
        birthDate: '1990-01-01',
        residenceRegion: 'CN',
        termsAccepted: true,
        utmSource: 'desktop-viewer',
        utmMedium: 'desktop-app',
        utmCampaign: 'zentrovia-viewer-p1',
      }),
    );
    expect(JSON.parse(callsTo('/auth/login')[0].body)).toEqual({ account, password: 'pw' });
    expect(rec.account).toBe(account);
  });
});

describe('loadSession', () => {
  it.each([
    ['nothing stored', null],
    ['an empty text', ''],
  ])('%s gives none and leaves things alone', async (_name, stored) => {
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt' }));
    await s.login('li', 'pw');
    const listener = vi.fn();
    s.onSessionChange(listener);
    host.tokenLoad.mockResolvedValueOnce(stored);
    expect(await s.loadSession()).toBeNull();
    expect(host.tokenLoad).toHaveBeenCalledWith('session');
    expect(listener).not.toHaveBeenCalled();
    expect(s.getSession()?.accessToken).toBe('at');
  });

  it.each([
    ['not JSON', '{"account":'],
    ['JSON that is no record', '42'],
  ])('a stored text that is %s loads as none and tells the listeners', async (_name, stored) => {
    const listener = vi.fn();
    s.onSessionChange(listener);
    host.tokenLoad.mockResolvedValueOnce(stored);
    expect(await s.loadSession()).toBeNull();
    expect(listener).toHaveBeenCalledWith(null);
  });

  it('loads an expired record unchanged; the first token request refreshes it', async () => {
    const rec = record(NOW - 1000);
    const listener = vi.fn();
    s.onSessionChange(listener);
    host.tokenLoad.mockResolvedValueOnce(JSON.stringify(rec));
    expect(await s.loadSession()).toEqual(rec);
    expect(listener).toHaveBeenCalledWith(rec);
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'new-at', refreshToken: 'new-rt', expiresIn: 3600 }));
    expect(await s.getAccessToken()).toBe('new-at');
    expect(callsTo('/auth/refresh')).toEqual([
      { method: 'POST', path: '/auth/refresh', body: '{"refreshToken":"old-rt"}', token: null },
    ]);
    expect(s.getSession()).toEqual({
      account: 'li@example.com',
      accessToken: 'new-at',
      refreshToken: 'new-rt',
      expiresAt: NOW + 3_600_000,
    });
  });

  it('passes a failing credential store on', async () => {
    host.tokenLoad.mockRejectedValueOnce(new Error('keyring load: locked'));
    await expect(s.loadSession()).rejects.toThrow('keyring load: locked');
  });
});

describe('token refresh', () => {
  it('ten simultaneous callers with 60 s left share one refresh', async () => {
    await restore(record(NOW + 60_000));
    let release!: (r: RelayReply) => void;
    host.apiRequest.mockReturnValueOnce(new Promise<RelayReply>((res) => (release = res)));
    const tokens = Array.from({ length: 10 }, () => s.getAccessToken());
    await vi.advanceTimersByTimeAsync(0);
    release(ok({ accessToken: 'new-at', refreshToken: 'new-rt' }));
    expect(await Promise.all(tokens)).toEqual(Array(10).fill('new-at'));
    expect(callsTo('/auth/refresh')).toHaveLength(1);
    expect(host.tokenStore).toHaveBeenCalledTimes(1);
  });

  it('does not refresh a token with more than two minutes left', async () => {
    await restore(record(NOW + 121_000));
    expect(await s.getAccessToken()).toBe('old-at');
    expect(host.apiRequest).not.toHaveBeenCalled();
  });

  it.each<[string, () => void, boolean]>([
    ['401 drops it', () => host.apiRequest.mockResolvedValueOnce(fail(401, 401, 'token expired')), true],
    ['403 drops it', () => host.apiRequest.mockResolvedValueOnce(fail(403, 4030)), true],
    ['service code 401 on status 200 drops it', () => host.apiRequest.mockResolvedValueOnce(fail(200, 401)), true],
    ['500 keeps it', () => host.apiRequest.mockResolvedValueOnce(fail(500, 500)), false],
    ['a service code keeps it', () => host.apiRequest.mockResolvedValueOnce(fail(400, 1001)), false],
    ['a host failure keeps it', () => host.apiRequest.mockRejectedValueOnce(new Error('request: timeout')), false],
  ])('a refresh answered with %s', async (_name, arrange, dropped) => {
    await restore(record(NOW - 5000));
    const listener = vi.fn();
    s.onSessionChange(listener);
    arrange();
    await expect(s.refreshSession()).rejects.toBeTruthy();
    if (dropped) {
      expect(s.getSession()).toBeNull();
      expect(host.tokenClear).toHaveBeenCalledWith('session');
      expect(listener).toHaveBeenCalledWith(null);
    } else {
      expect(s.getSession()?.accessToken).toBe('old-at');
      expect(host.tokenClear).not.toHaveBeenCalled();
      expect(listener).not.toHaveBeenCalled();
    }
  });

  it('a rejected refresh whose stored entry cannot be cleared still ends the session for the listeners', async () => {
    await restore(record(NOW - 5000));
    host.apiRequest.mockResolvedValueOnce(fail(401, 401));
    host.tokenClear.mockRejectedValueOnce(new Error('keyring clear: locked'));
    const listener = vi.fn();
    s.onSessionChange(listener);
    await expect(s.refreshSession()).rejects.toMatchObject({ status: 401 });
    expect(s.getSession()).toBeNull();
    expect(listener).toHaveBeenCalledWith(null);
  });

  it('getAccessToken gives none after a 401 and the expired token after other failures, trying again next time', async () => {
    await restore(record(NOW - 5000));
    host.apiRequest.mockResolvedValueOnce(fail(502, 502)).mockResolvedValueOnce(fail(401, 401));
    expect(await s.getAccessToken()).toBe('old-at');
    expect(await s.getAccessToken()).toBeNull();
    expect(callsTo('/auth/refresh')).toHaveLength(2);
  });

  it('a refresh during a rate-limit cooldown fails locally and keeps the session', async () => {
    await restore(record(NOW + 1000));
    host.apiRequest.mockResolvedValueOnce({ status: 429, body: '', retryAfter: 20 });
    await a.api('GET', '/gold').catch(() => undefined);
    host.apiRequest.mockClear();
    await expect(s.refreshSession()).rejects.toMatchObject({ code: 429, status: 429 });
    expect(await s.getAccessToken()).toBe('old-at');
    expect(host.apiRequest).not.toHaveBeenCalled();
    expect(s.getSession()).not.toBeNull();
  });

  it('without a session there is nothing to refresh', async () => {
    expect(await s.refreshSession()).toBeNull();
    expect(await s.getAccessToken()).toBeNull();
    expect(host.apiRequest).not.toHaveBeenCalled();
  });
});

describe('logout and storing', () => {
  it('sends the current token without refreshing and clears even when the service is unreachable', async () => {
    await restore(record(NOW - 5000, 'stale-at'));
    const listener = vi.fn();
    s.onSessionChange(listener);
    host.apiRequest.mockRejectedValueOnce(new Error('request: connection refused'));
    await s.logout();
    expect(host.apiRequest).toHaveBeenCalledTimes(1);
    expect(host.apiRequest).toHaveBeenCalledWith({
      method: 'POST',
      path: '/auth/logout',
      body: null,
      token: 'stale-at',
    });
    expect(host.tokenClear).toHaveBeenCalledWith('session');
    expect(listener).toHaveBeenCalledWith(null);
    expect(s.getSession()).toBeNull();
  });

  it('logout fails only when the credential store does, and the windows still leave the session', async () => {
    await restore(record(NOW + 600_000));
    host.apiRequest.mockResolvedValueOnce(ok(null));
    host.tokenClear.mockRejectedValueOnce(new Error('keyring clear: denied'));
    const listener = vi.fn();
    s.onSessionChange(listener);
    await expect(s.logout()).rejects.toThrow('keyring clear: denied');
    expect(s.getSession()).toBeNull();
    expect(listener).toHaveBeenCalledWith(null);
  });

  it.each([
    [
      'no default collection',
      'keyring store: Object does not exist at path “/org/freedesktop/secrets/collection/login”',
    ],
    ['a cancelled prompt', 'keyring store: The operation was cancelled'],
    ['a locked store', 'keyring store: Cannot create an item in a locked collection'],
    ['no Secret Service', 'keyring store: The name org.freedesktop.secrets was not provided by any .service files'],
  ])('a login the store refuses (%s) goes ahead in memory and says why', async (_name, cause) => {
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at', refreshToken: 'rt', expiresIn: 600 }));
    host.tokenStore.mockRejectedValueOnce(new Error(cause));
    const listener = vi.fn();
    const failures = vi.fn();
    s.onSessionChange(listener);
    s.onStoreFailureChange(failures);
    const rec = await s.login('li', 'pw');
    expect(s.getSession()).toBe(rec);
    expect(listener).toHaveBeenCalledWith(rec);
    expect(s.getStoreFailure()).toBe(cause);
    expect(failures.mock.calls).toEqual([[cause]]);
    expect(await s.getAccessToken()).toBe('at');

    // The next record that the store accepts (here a refresh) clears it.
    vi.setSystemTime(NOW + 500_000);
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'at2', refreshToken: 'rt2', expiresIn: 600 }));
    expect(await s.getAccessToken()).toBe('at2');
    expect(s.getStoreFailure()).toBeNull();
    expect(failures.mock.calls).toEqual([[cause], [null]]);
  });

  it('a refresh the store refuses keeps the new tokens; logout clears the notice', async () => {
    await restore(record(NOW + 1000));
    host.apiRequest.mockResolvedValueOnce(ok({ accessToken: 'new-at', refreshToken: 'new-rt' }));
    host.tokenStore.mockRejectedValueOnce(new Error('keyring store: locked'));
    expect(await s.getAccessToken()).toBe('new-at');
    expect(s.getSession()?.refreshToken).toBe('new-rt');
    expect(s.getStoreFailure()).toBe('keyring store: locked');
    host.apiRequest.mockResolvedValueOnce(ok(null));
    await s.logout();
    expect(s.getStoreFailure()).toBeNull();
  });

  it('calls listeners in registration order', async () => {
    const order: string[] = [];
    s.onSessionChange(() => order.push('first'));
    s.onSessionChange(() => order.push('second'));
    await s.setSession(record(NOW));
    expect(order).toEqual(['first', 'second']);
  });
});

describe('two windows sharing the stored entry', () => {
  const mine = record(NOW + 60_000); // due for a refresh
  const other = (over: Partial<SessionRecord>): SessionRecord => ({
    account: mine.account,
    accessToken: 'other-at',
    refreshToken: 'other-rt',
    expiresAt: NOW + 3_000_000,
    ...over,
  });
  const fresh = ok({ accessToken: 'new-at', refreshToken: 'new-rt', expiresIn: 3600 });

  it.each<[string, () => unknown, string, string | null]>([
    ['a newer record of the same login is adopted', () => JSON.stringify(other({})), 'other-at', null],
    [
      'a newer record that is itself due is adopted and refreshed with its token',
      () => JSON.stringify(other({ expiresAt: NOW + 90_000 })),
      'new-at',
      'other-rt',
    ],
    ['the same record', () => JSON.stringify(mine), 'new-at', 'old-rt'],
    ['a record with an earlier expiry', () => JSON.stringify(other({ expiresAt: NOW + 30_000 })), 'new-at', 'old-rt'],
    ['another account', () => JSON.stringify(other({ account: 'wang' })), 'new-at', 'old-rt'],
    ['nothing', () => null, 'new-at', 'old-rt'],
    ['text that is not JSON', () => '{', 'new-at', 'old-rt'],
    [
      'a store that cannot be read',
      () => {
        throw new Error('keyring load: locked');
      },
      'new-at',
      'old-rt',
    ],
  ])('before refreshing, the store holding %s', async (_name, stored, token, refreshedWith) => {
    await restore(mine);
    const listener = vi.fn();
    s.onSessionChange(listener);
    host.tokenLoad.mockImplementation(async () => stored());
    host.apiRequest.mockResolvedValueOnce(fresh);
    expect(await s.getAccessToken()).toBe(token);
    expect(callsTo('/auth/refresh').map((r) => JSON.parse(r.body).refreshToken)).toEqual(
      refreshedWith ? [refreshedWith] : [],
    );
    expect(s.getSession()?.accessToken).toBe(token);
    expect(listener).toHaveBeenLastCalledWith(s.getSession());
    // An adopted record is the other window's write; only our own refresh is stored.
    expect(host.tokenStore).toHaveBeenCalledTimes(refreshedWith ? 1 : 0);
    expect(host.tokenClear).not.toHaveBeenCalled();
  });

  // dropped: the session ends; cleared: the stored entry goes with it.
  it.each<[string, string, () => unknown, boolean, boolean]>([
    ['the other window won the race with the same token', '401', () => JSON.stringify(other({})), false, false],
    ['the other window won the race (403)', '403', () => JSON.stringify(other({})), false, false],
    ['the store still holds the rejected record', '401', () => JSON.stringify(mine), true, true],
    ['the store is empty', '401', () => null, true, true],
    [
      'the store holds a later login of another account',
      '401',
      () => JSON.stringify(other({ account: 'wang' })),
      true,
      false,
    ],
    [
      'the store cannot be read',
      '401',
      () => {
        throw new Error('keyring load: locked');
      },
      true,
      true,
    ],
  ])('a rejected refresh when %s', async (_name, status, afterReject, dropped, cleared) => {
    await restore(mine);
    // Before the refresh the store holds our record; the rejection comes
    // because another window rotated the token meanwhile.
    let stored: () => unknown = () => JSON.stringify(mine);
    host.tokenLoad.mockImplementation(async () => stored());
    host.apiRequest.mockImplementationOnce(async () => {
      stored = afterReject;
      return fail(Number(status), Number(status));
    });
    const listener = vi.fn();
    s.onSessionChange(listener);
    if (dropped) {
      await expect(s.refreshSession()).rejects.toMatchObject({ status: Number(status) });
      expect(s.getSession()).toBeNull();
      expect(host.tokenClear).toHaveBeenCalledTimes(cleared ? 1 : 0);
      expect(listener).toHaveBeenCalledWith(null);
    } else {
      expect(await s.refreshSession()).toEqual(other({}));
      expect(await s.getAccessToken()).toBe('other-at');
      expect(host.tokenClear).not.toHaveBeenCalled();
      expect(listener).toHaveBeenCalledWith(other({}));
    }
    expect(callsTo('/auth/refresh')).toHaveLength(1);
  });
});

/**
 * Two documents (two module instances) over one credential store and a
 * service that rotates refresh tokens: each refresh token works once.
 */
describe('two documents, one store, one service', () => {
  type Session = typeof import('./session');
  let store: string | null;
  let live: Set<string>;
  let issued: number;

  async function openWindow(): Promise<Session> {
    vi.resetModules();
    const doc = await import('./session');
    await doc.loadSession();
    return doc;
  }

  beforeEach(() => {
    store = JSON.stringify(record(NOW + 150_000));
    live = new Set(['old-rt']);
    issued = 0;
    host.tokenLoad.mockImplementation(async () => store);
    host.tokenStore.mockImplementation(async (_a: string, text: string) => {
      store = text;
      return null;
    });
    host.tokenClear.mockImplementation(async () => {
      store = null;
      return null;
    });
    host.apiRequest.mockImplementation(async (req: { path: string; body: string }) => {
      if (req.path !== '/auth/refresh') return ok(null);
      const rt = JSON.parse(req.body).refreshToken as string;
      if (!live.delete(rt)) return fail(401, 401, '登录已失效，请重新登录');
      issued += 1;
      live.add(`rt${issued}`);
      return ok({ accessToken: `at${issued}`, refreshToken: `rt${issued}`, expiresIn: 150 });
    });
  });

  it('one window refreshing while the other is idle leaves both logged in, with one refresh per rotation', async () => {
    const main = await openWindow();
    const widget = await openWindow();
    for (let round = 1; round <= 3; round++) {
      vi.advanceTimersByTime(40_000);
      expect(await widget.getAccessToken()).toBe(`at${round}`);
      // The main window was away; it picks up the widget's record instead of using its rotated token.
      expect(await main.getAccessToken()).toBe(`at${round}`);
    }
    expect(issued).toBe(3);
    expect(main.getSession()).not.toBeNull();
    expect(JSON.parse(store!).refreshToken).toBe('rt3');
  });

  it('both windows refreshing at the same moment: one refresh wins, the other adopts it', async () => {
    const main = await openWindow();
    const widget = await openWindow();
    vi.advanceTimersByTime(40_000);
    const [a, b] = await Promise.all([main.getAccessToken(), widget.getAccessToken()]);
    expect(issued).toBe(1);
    expect([a, b]).toEqual(['at1', 'at1']);
    expect(main.getSession()?.refreshToken).toBe('rt1');
    expect(widget.getSession()?.refreshToken).toBe('rt1');
    expect(JSON.parse(store!).refreshToken).toBe('rt1');
  });
});
