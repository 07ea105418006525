// Bench-only front for the demo service: REST requests are passed through to
// it, while the live feed at /ws/feed is generated here at a fixed rate (real
// live and odds messages for the subscribed in-play matches), so the board
// sees a busy feed across many matches. The demo world has about a hundred
// matches in play at a time; `inflate` repeats its in-play and not-started
// records under derived ids ("<id>x<k>") to reach a full-size board, and maps
// the derived ids back in the match paths.
import http from 'node:http';
import { WebSocketServer } from 'ws';

function getJson(target, p, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: target.hostname, port: target.port, method: 'GET', path: p, headers }, (r) => {
      let body = '';
      r.on('data', (d) => (body += d));
      r.on('end', () => {
        try {
          resolve(JSON.parse(body));
        } catch (e) {
          reject(e);
        }
      });
    });
    req.on('error', reject);
    req.end();
  });
}

export function startFeedProxy({ upstream, port = 0, inflate = {} }) {
  const target = new URL(upstream);
  const listPath = `${target.pathname.replace(/\/$/, '')}/matches`;

  async function inflatedList(req, res, url, status, want) {
    const headers = { authorization: req.headers.authorization ?? '' };
    const base = [];
    for (let page = 1; page <= 10; page++) {
      const env = await getJson(target, `${listPath}?status=${status}&pageSize=100&pageNum=${page}`, headers);
      if (env.code !== 0) {
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end(JSON.stringify(env));
      }
      base.push(...env.data.records);
      if (base.length >= (env.data.total ?? base.length) || env.data.records.length === 0) break;
    }
    const all = [];
    for (let k = 0; all.length < want && base.length; k++)
      for (const m of base) {
        if (all.length >= want) break;
        all.push(k === 0 ? m : { ...m, id: `${m.id}x${k}` });
      }
    const size = Number(url.searchParams.get('pageSize') ?? 100);
    const page = Number(url.searchParams.get('pageNum') ?? 1);
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(
      JSON.stringify({
        code: 0,
        message: 'ok',
        data: { records: all.slice((page - 1) * size, page * size), total: all.length },
      }),
    );
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://proxy');
    const status = url.searchParams.get('status');
    if (req.method === 'GET' && url.pathname === listPath && inflate[status]) {
      inflatedList(req, res, url, status, inflate[status]).catch(() => {
        res.writeHead(502);
        res.end();
      });
      return;
    }
    const path = req.url.replace(/\/matches\/([^/?]+)x\d+(?=[/?]|$)/, '/matches/$1');
    const up = http.request(
      { host: target.hostname, port: target.port, method: req.method, path, headers: req.headers },
      (r) => {
        res.writeHead(r.statusCode ?? 502, r.headers);
        r.pipe(res);
      },
    );
    up.on('error', () => {
      res.writeHead(502);
      res.end();
    });
    req.pipe(up);
  });
  const wss = new WebSocketServer({ noServer: true });
  const sockets = new Set();
  server.on('upgrade', (req, socket, head) => {
    if (!req.url.startsWith('/ws/feed')) return socket.destroy();
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.subs = new Set();
      sockets.add(ws);
      ws.on('close', () => sockets.delete(ws));
      ws.on('message', (raw) => {
        try {
          const m = JSON.parse(String(raw));
          if (m.op === 'sub') for (const id of m.ids) ws.subs.add(String(id));
          if (m.op === 'unsub') for (const id of m.ids) ws.subs.delete(String(id));
        } catch {
          // not ours
        }
      });
    });
  });

  let timer = null;
  let sent = 0;
  const elapsed = new Map();
  const price = new Map();
  /** One message for a random subscribed match: live (clock) and odds (handicap price) in turn. */
  function nextMessage(ws) {
    const ids = [...ws.subs];
    if (ids.length === 0) return null;
    const id = ids[Math.floor(Math.random() * ids.length)];
    sent++;
    if (sent % 2 === 0) {
      const e = ((elapsed.get(id) ?? 46) % 90) + 1;
      elapsed.set(id, e);
      // score null keeps the match's score: the bench measures updates, not goal alerts
      return {
        matchId: id,
        channel: 'live',
        data: { matchId: id, status: 'IN_PLAY', statusShort: '2H', elapsed: e, score: null },
      };
    }
    const p = Math.max(1.5, Math.min(2.3, (price.get(id) ?? 1.9) + (Math.random() - 0.5) * 0.1));
    price.set(id, p);
    const items = [
      { value: 'Home -0.5', odd: p.toFixed(2) },
      { value: 'Away +0.5', odd: (3.8 - p).toFixed(2) },
    ];
    return {
      matchId: id,
      channel: 'odds',
      data: {
        matchId: id,
        market: 'Asian Handicap',
        bookmaker: 'Crown',
        odds: JSON.stringify(items),
        capturedAt: new Date().toISOString(),
      },
    };
  }

  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      const addr = server.address();
      resolve({
        port: addr.port,
        apiBase: `http://127.0.0.1:${addr.port}${target.pathname.replace(/\/$/, '')}`,
        subscribed: () => Math.max(0, ...[...sockets].map((s) => s.subs.size)),
        /** Sends `rate` messages per second, spread evenly; timer lag is made up by elapsed time. */
        startFeed(rate) {
          this.stopFeed();
          let last = performance.now();
          let debt = 0;
          timer = setInterval(() => {
            const now = performance.now();
            debt += (rate * (now - last)) / 1000;
            last = now;
            for (; debt >= 1; debt--)
              for (const ws of sockets) {
                const m = nextMessage(ws);
                if (m) ws.send(JSON.stringify(m));
              }
          }, 5);
        },
        stopFeed() {
          if (timer) clearInterval(timer);
          timer = null;
        },
        sent: () => sent,
        close: () =>
          new Promise((r) => {
            for (const ws of sockets) ws.terminate();
            server.close(() => r());
          }),
      });
    });
  });
}
