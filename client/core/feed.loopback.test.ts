// @vitest-environment node
// The feed against a real WebSocket server on loopback, speaking the service's
// feed protocol, with a real client socket.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WebSocket as WsClient, WebSocketServer, type WebSocket as WsSocket } from 'ws';
import type { AddressInfo } from 'node:net';

const host = vi.hoisted(() => ({ apiRequest: vi.fn(), getEndpoints: vi.fn() }));
vi.mock('../host', () => host);

interface Conn {
  socket: WsSocket;
  token: string | null;
  ops: unknown[];
}

let server: WebSocketServer;
let conns: Conn[];
let f: typeof import('./feed');

function waitFor(cond: () => boolean, ms = 3000): Promise<void> {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const tick = () => {
      if (cond()) resolve();
      else if (Date.now() - start > ms) reject(new Error('timed out'));
      else setTimeout(tick, 10);
    };
    tick();
  });
}

beforeEach(async () => {
  conns = [];
  server = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws/feed' });
  server.on('connection', (socket, req) => {
    const token = new URL(req.url ?? '', 'http://x').searchParams.get('token');
    const conn: Conn = { socket, token, ops: [] };
    conns.push(conn);
    if (token !== 'good token') {
      socket.send(JSON.stringify({ error: 'unauthorized' }));
      return;
    }
    socket.on('message', (raw) => conn.ops.push(JSON.parse(String(raw))));
  });
  await new Promise<void>((resolve) => server.once('listening', () => resolve()));
  const { port } = server.address() as AddressInfo;
  host.getEndpoints.mockResolvedValue({
    apiBase: `http://127.0.0.1:${port}/api/prognova`,
    wsBase: `ws://127.0.0.1:${port}/ws`,
  });
  vi.stubGlobal('WebSocket', WsClient);
  vi.resetModules();
  f = await import('./feed');
});

afterEach(async () => {
  vi.unstubAllGlobals();
  for (const c of conns) c.socket.terminate();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

describe('feed over loopback', () => {
  it('subscribes, receives, re-subscribes after a drop and stops on unauthorized', { timeout: 10_000 }, async () => {
    const messages: [string, string, unknown][] = [];
    const status: [string, boolean][] = [];
    const m = new f.LiveConnectionManager({
      onMessage: (id, channel, data) => messages.push([id, channel, data]),
      onStatus: (id, connected) => status.push([id, connected]),
    });
    try {
      await m.sync(['101', '102', '101'], 'good token');
      await waitFor(() => conns.length === 1 && conns[0].ops.length === 1);
      expect(conns[0].token).toBe('good token');
      expect(conns[0].ops).toEqual([{ op: 'sub', ids: ['101', '102'] }]);
      expect(m.connectedCount()).toBe(2);

      await m.sync(['102', '103'], 'good token');
      await waitFor(() => conns[0].ops.length === 3);
      expect(conns[0].ops.slice(1)).toEqual([
        { op: 'unsub', ids: ['101'] },
        { op: 'sub', ids: ['103'] },
      ]);

      conns[0].socket.send(
        JSON.stringify({ matchId: 103, channel: 'live', data: { status: 'HT', score: { home: 1, away: 0 } } }),
      );
      conns[0].socket.send('garbage');
      await waitFor(() => messages.length === 1);
      expect(messages[0]).toEqual(['103', 'live', { status: 'HT', score: { home: 1, away: 0 }, matchId: '103' }]);

      // A server-side drop: reported down, then back after the 2 s back-off with the whole list.
      conns[0].socket.terminate();
      await waitFor(() => m.connectedCount() === 0);
      expect(status).toContainEqual(['103', false]);
      await waitFor(() => conns.length === 2 && conns[1].ops.length === 1, 4000);
      expect(conns[1].ops).toEqual([{ op: 'sub', ids: ['102', '103'] }]);
      expect(m.connectedCount()).toBe(2);

      // A rejected token: no reconnection follows.
      await m.sync(['102'], 'expired');
      await waitFor(() => conns.length === 3);
      await new Promise((r) => setTimeout(r, 2500));
      expect(conns).toHaveLength(3);
      expect(m.connectedCount()).toBe(0);
    } finally {
      m.dispose();
    }
  });
});
