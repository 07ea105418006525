// The page reaches a loopback HTTP server only through the host's api_request:
// the request the server sees and the reply the page reads back.
import http from 'node:http';
import { assert, assertEqual, linkIn, withSession } from './harness.mjs';

/** A loopback server that records requests and answers by path. */
function startServer() {
  const seen = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url.startsWith('/api/prognova/rate')) {
        res.writeHead(429, { 'Content-Type': 'application/json', 'Retry-After': ' 7 ' });
        res.end('{"code":429,"message":"请求过于频繁"}');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ code: 0, message: 'ok', data: { echo: body, path: req.url } }));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, seen, port: server.address().port }));
  });
}

export const scenarios = [
  {
    name: 'api_request from the page goes through the host and its reply comes back',
    timeoutMs: 90000,
    run: async () => {
      const { server, seen, port } = await startServer();
      try {
        const base = `http://127.0.0.1:${port}/api/prognova/`;
        await withSession({ env: { ZENTRO_API_BASE: base } }, async (s) => {
          await s.ready();

          const ep = await s.invoke('get_endpoints');
          assertEqual(ep.value, { apiBase: base, wsBase: `ws://127.0.0.1:${port}/ws` }, 'endpoints');
          assertEqual(ep.keys.join(), 'apiBase,wsBase', 'endpoint record field order');

          const body = JSON.stringify({ account: '张三', password: 'pw' });
          const posted = await s.invoke('api_request', { method: 'post', path: '/auth/login?x=1', body, token: 'tok-9' });
          assert(posted.ok, `api_request failed: ${posted.error}`);
          assertEqual(posted.value.status, 200, 'status');
          assertEqual(posted.keys.join(), 'status,body,retryAfter', 'relay reply field order');
          assertEqual(posted.value.retryAfter, null, 'retryAfter');
          const envelope = JSON.parse(posted.value.body);
          assertEqual(envelope.data, { echo: body, path: '/api/prognova/auth/login?x=1' }, 'reply body');

          const req = seen.at(-1);
          assertEqual(req.method, 'POST', 'method sent');
          assertEqual(req.headers.authorization, 'Bearer tok-9', 'bearer token');
          assertEqual(req.headers.accept, 'application/json', 'accept');
          assertEqual(req.headers['content-type'], 'application/json', 'content type');

          const limited = await s.invoke('api_request', { method: 'GET', path: '/rate', body: null, token: '' });
          assert(limited.ok, `api_request failed: ${limited.error}`);
          assertEqual(
            [limited.value.status, limited.value.body, limited.value.retryAfter],
            [429, '{"code":429,"message":"请求过于频繁"}', 7],
            'rate-limited reply',
          );
          assertEqual(seen.at(-1).headers.authorization, undefined, 'no Authorization for an empty token');

          const count = seen.length;
          const patch = await s.invoke('api_request', { method: 'patch', path: '/x', body: null, token: null });
          assertEqual(patch, { ok: false, error: 'unsupported method: PATCH' }, 'unsupported method');
          assertEqual(seen.length, count, 'nothing sent for a refused method');

          // The page link answers every case as the script message does, and
          // the server sees the same request.
          const cases = [
            { method: 'post', path: '/auth/login?x=1', body, token: 'tok-9' },
            { method: 'GET', path: '/rate', body: null, token: '' },
            { method: 'DELETE', path: '/orders/7', body: null, token: 'tok-9' },
            { method: 'patch', path: '/x', body: null, token: null },
            { method: 'GET', path: '@evil.example/x', body: null, token: 'tok-9' },
            { method: 'GET', path: '/x', body: null, token: 'bad\r\nX-Injected: 1' },
          ];
          for (const c of cases) {
            const before = seen.length;
            const viaIpc = await s.invoke('api_request', c);
            const sentByIpc = seen.slice(before).map(({ method, url, headers, body: b }) => ({
              method, url, auth: headers.authorization, type: headers['content-type'], b }));
            const viaLink = await linkIn(s.driver, c);
            const sentByLink = seen.slice(before + sentByIpc.length).map(({ method, url, headers, body: b }) => ({
              method, url, auth: headers.authorization, type: headers['content-type'], b }));
            assertEqual(viaLink, viaIpc, `link reply for ${c.method} ${c.path}`);
            assertEqual(sentByLink, sentByIpc, `request sent through the link for ${c.method} ${c.path}`);
          }
        });
      } finally {
        server.closeAllConnections();
        await new Promise((r) => server.close(r));
      }
    },
  },
];
