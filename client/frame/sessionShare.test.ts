// Two windows, each with its own copy of the real session module, joined by
// one event bus as the shell joins them; the credential store may be missing.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SessionRecord } from '../core/types';
import { decide, shareSession, SESSION_CHANGED_EVENT } from './sessionShare';

const world = vi.hoisted(() => {
  const bus = new Map<string, Set<(p: unknown) => void>>();
  const state = {
    keyring: true,
    stored: null as string | null,
    issued: 0,
    refreshTokens: new Set<string>(),
    sent: [] as Array<[string, unknown]>,
  };
  return { bus, state };
});

vi.mock('../host', () => ({
  tokenStore: async (_a: string, secret: string) => {
    if (!world.state.keyring) throw new Error('keyring store: no Secret Service');
    world.state.stored = secret;
  },
  tokenLoad: async () => {
    if (!world.state.keyring) throw new Error('keyring load: no Secret Service');
    return world.state.stored;
  },
  tokenClear: async () => {
    if (!world.state.keyring) throw new Error('keyring clear: no Secret Service');
    world.state.stored = null;
  },
  invoke: vi.fn(),
}));

// The service: every login and refresh issues new tokens; a refresh token works once.
vi.mock('../core/api', async () => {
  class ApiError extends Error {
    constructor(
      public code: number,
      message: string,
      public status: number,
    ) {
      super(message);
    }
  }
  const issue = () => {
    const n = ++world.state.issued;
    world.state.refreshTokens.add(`r${n}`);
    return { accessToken: `a${n}`, refreshToken: `r${n}`, expiresIn: 3600 + n };
  };
  return {
    ApiError,
    api: vi.fn(async (_m: string, path: string, opts: { body?: { refreshToken?: string } }) => {
      if (path === '/auth/login') return issue();
      if (path === '/auth/logout') return null;
      if (path === '/auth/refresh') {
        if (!world.state.refreshTokens.delete(opts.body?.refreshToken ?? ''))
          throw new ApiError(401, '登录已过期', 401);
        return issue();
      }
      throw new Error(`unexpected ${path}`);
    }),
  };
});

type Session = typeof import('../core/session');

/** A window's document: its own session module, its end of the bus. */
async function openWindow(role: 'main' | 'widget') {
  vi.resetModules();
  const session: Session = await import('../core/session');
  const seen: Array<string | null> = [];
  session.onSessionChange((s) => seen.push(s ? s.accessToken : null));
  const listens: Array<() => void> = [];
  const stop = await shareSession(role, {
    emit: async (event, payload) => {
      world.state.sent.push([event, payload]);
      // Delivered to every window, the sender's too, after the call returns.
      const json = JSON.stringify(payload);
      queueMicrotask(() => world.bus.get(event)?.forEach((h) => h(JSON.parse(json))));
    },
    listen: async (event, handler) => {
      const set = world.bus.get(event) ?? new Set();
      world.bus.set(event, set);
      const h = handler as (p: unknown) => void;
      set.add(h);
      const off = () => void set.delete(h);
      listens.push(off);
      return off;
    },
    getSession: session.getSession,
    onSessionChange: session.onSessionChange,
    adoptSession: session.adoptSession,
  });
  return { session, seen, stop, listens };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  world.bus.clear();
  Object.assign(world.state, { keyring: true, stored: null, issued: 0, sent: [] });
  world.state.refreshTokens.clear();
});

describe('the session between the main window and the widget', () => {
  it.each([
    ['with a keyring', true],
    ['without a keyring', false],
  ])('%s: a widget opened before the login gets it, follows a refresh and the logout', async (_name, keyring) => {
    world.state.keyring = keyring;
    const main = await openWindow('main');
    const widget = await openWindow('widget');
    await (keyring ? widget.session.loadSession() : widget.session.loadSession().catch(() => null));
    await settle();
    expect(widget.session.getSession()).toBeNull();

    await main.session.login('me@example.com', 'secret1');
    await settle();
    expect(await widget.session.getAccessToken()).toBe('a1');

    await main.session.refreshSession();
    await settle();
    expect(widget.session.getSession()?.accessToken).toBe('a2');

    expect(widget.seen).toEqual(['a1', 'a2']);
  });

  it('the widget follows the logout and a login of another account', async () => {
    const main = await openWindow('main');
    const widget = await openWindow('widget');
    await main.session.login('demo', 'secret1');
    await settle();
    await main.session.logout();
    await settle();
    expect(widget.session.getSession()).toBeNull();
    await main.session.login('other', 'secret2');
    await settle();
    expect(widget.session.getSession()?.account).toBe('other');
    expect(widget.seen).toEqual(['a1', null, 'a2']);
  });

  it('a widget opened after the login asks for it; the main window takes over its refresh', async () => {
    world.state.keyring = false;
    const main = await openWindow('main');
    await main.session.login('demo', 'secret1');
    const widget = await openWindow('widget');
    await settle();
    expect(widget.session.getSession()?.accessToken).toBe('a1');

    // The widget refreshes by itself (the main window was quiet): the main
    // window must not keep the spent refresh token and lose the login.
    await widget.session.refreshSession();
    await settle();
    expect(main.session.getSession()?.accessToken).toBe('a2');
    await main.session.refreshSession();
    expect(main.session.getSession()?.accessToken).toBe('a3');
  });

  it('the tokens travel only in the session events, and a stopped window hears none', async () => {
    const main = await openWindow('main');
    const widget = await openWindow('widget');
    widget.stop();
    await main.session.login('demo', 'secret1');
    await settle();
    expect(widget.session.getSession()).toBeNull();
    expect(new Set(world.state.sent.map(([e]) => e))).toEqual(new Set(['session://request', SESSION_CHANGED_EVENT]));
  });
});

describe('decide', () => {
  const rec = (account: string, n: number): SessionRecord => ({
    account,
    accessToken: `a${n}`,
    refreshToken: `r${n}`,
    expiresAt: 1000 + n,
  });
  const msg = (from: string, session: unknown) => ({ from, session });
  it.each([
    ['widget', msg('main', rec('demo', 1)), null, rec('demo', 1)],
    ['widget', msg('main', null), rec('demo', 1), null],
    ['widget', msg('main', rec('other', 1)), rec('demo', 2), rec('other', 1)],
    ['widget', msg('main', rec('demo', 1)), rec('demo', 2), undefined], // older than its own refresh
    ['widget', msg('main', rec('demo', 3)), rec('demo', 2), rec('demo', 3)],
    ['widget', msg('widget', rec('demo', 3)), null, undefined], // its own echo
    ['widget', msg('main', { account: 'demo' }), null, undefined], // not a session
    ['widget', 'junk', null, undefined],
    ['main', msg('widget', rec('demo', 3)), rec('demo', 2), rec('demo', 3)],
    ['main', msg('widget', rec('demo', 1)), rec('demo', 2), undefined],
    ['main', msg('widget', null), rec('demo', 2), undefined],
    ['main', msg('widget', rec('other', 3)), rec('demo', 2), undefined],
    ['main', msg('widget', rec('demo', 3)), null, undefined], // logged out here: stays out
  ] as const)('%s hearing %j with %j takes %j', (role, m, own, want) => {
    expect(decide(role, m, own)).toEqual(want);
  });
});
