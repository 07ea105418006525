// Which way a relay request takes: the page link when the web process offers
// it, the script message otherwise, and never both for one request.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiRequest } from './index';

type Win = { __zentroLink?: unknown; webkit?: unknown };
const w = window as unknown as Win;

function withIpc() {
  const posted: { cmd: string; args: string }[] = [];
  w.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (m: { cmd: string; args: string }) => {
          posted.push(m);
          return JSON.stringify({ status: 200, body: 'via ipc', retryAfter: null });
        },
      },
    },
  };
  return posted;
}

afterEach(() => {
  delete w.__zentroLink;
  delete w.webkit;
});

describe('apiRequest', () => {
  const args = { method: 'POST', path: '/orders', body: '{}', token: 't' };

  it.each([
    ['no link', undefined, 'via ipc', 1],
    ['a closed link', { open: () => false, request: vi.fn() }, 'via ipc', 1],
    [
      'an open link',
      { open: () => true, request: async () => ({ status: 200, body: 'via link', retryAfter: null }) },
      'via link',
      0,
    ],
    [
      'a link that could not send',
      {
        open: () => true,
        request: async () => {
          throw new Error('relay link unavailable');
        },
      },
      'via ipc',
      1,
    ],
    [
      'a link whose host did not know the page yet',
      {
        open: () => true,
        request: async () => {
          throw new Error('relay link: page not known');
        },
      },
      'via ipc',
      1,
    ],
  ])('with %s', async (_what, link, body, ipcCalls) => {
    const posted = withIpc();
    if (link) w.__zentroLink = link;
    const reply = await apiRequest(args);
    expect(reply.body).toBe(body);
    expect(posted).toHaveLength(ipcCalls);
    if (ipcCalls) expect(JSON.parse(posted[0].args)).toEqual(args);
  });

  it('passes absent body and token to the link as null', async () => {
    withIpc();
    const request = vi.fn(async () => ({ status: 204, body: '', retryAfter: null }));
    w.__zentroLink = { open: () => true, request };
    await apiRequest({ method: 'GET', path: '/x' });
    expect(request).toHaveBeenCalledWith('GET', '/x', null, null);
  });

  it.each(['relay link closed', 'request: the path must begin with "/"'])(
    'does not send again when the link failed after sending (%s)',
    async (text) => {
      const posted = withIpc();
      w.__zentroLink = {
        open: () => true,
        request: async () => {
          throw new Error(text);
        },
      };
      await expect(apiRequest(args)).rejects.toThrow(text);
      expect(posted).toHaveLength(0);
    },
  );
});
