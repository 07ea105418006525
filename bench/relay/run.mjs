// One run, side by side, against the same loopback HTTP server (keep-alive):
//   direct_cpp  - a plain libcurl request from C++ (relay_bench)
//   host_relay  - api_request called in-process from C++ (relay_bench)
//   page_relay  - the document's relay from the real page: page -> host -> server -> page
//                 (through the page link)
//   page_ipc_relay - the same as a script message through the UI process's main loop
//   page_ipc    - window:exists from the same page: page -> host -> page, nothing else
// Keyring timings (token_store/load/clear, single calls) when a D-Bus session is up.
// Usage: ZENTRO_BUILD=build/h2 node bench/relay/run.mjs [count]
import { execFile } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { BUILD, openSession, stopAll } from '../../tests/e2e/harness.mjs';

const COUNT = Number(process.argv[2] ?? 400);
// The page's clock resolves only milliseconds: every figure is over means of
// 20 consecutive requests (relay_bench does the same).
const BATCH = Number(process.env.RELAY_BATCH ?? 20);
const body = JSON.stringify({ code: 0, message: 'ok', data: [] });
const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
});
server.keepAliveTimeout = 60000;
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/api/prognova`;

function stats(us) {
  const s = [...us].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return {
    median_us: s[Math.floor(s.length / 2)],
    p95_us: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))],
    mean_us: mean,
  };
}

// The C++ side runs in a child while this process serves the requests.
const keyring = process.env.DBUS_SESSION_BUS_ADDRESS ? ['--keyring'] : [];
const cpp = await new Promise((resolve, reject) => {
  execFile(
    path.join(BUILD, 'bench', 'relay_bench'),
    ['--url', `${base}/bench`, '--count', String(COUNT), ...keyring],
    { timeout: 120000 },
    (err, stdout) => (err ? reject(err) : resolve(JSON.parse(stdout))),
  );
});

let page;
let pageIpcRelay;
let pageIpc;
try {
  const s = await openSession({ env: { ZENTRO_API_BASE: base } });
  try {
    await s.ready();
    // page_relay: the relay the document uses (the page link when the web process
    // has it, as the document's apiRequest does); page_ipc_relay: the same request
    // as a script message through the UI process; page_ipc: a host command that
    // answers at once on the main loop (no network), so page_ipc_relay minus
    // page_ipc is the relay's own part and page_ipc WebKit's messages.
    const loop = (via, cmd, args, check) =>
      s.driver.executeAsyncScript(
        `const [count, batch, via, cmd, args, check, done] = arguments;
         const ipc = window.webkit.messageHandlers.ipc;
         const link = window.__zentroLink;
         const a = JSON.parse(args);
         const call =
           via === 'link'
             ? () => link.request(a.method, a.path, a.body, a.token)
             : async () => JSON.parse(await ipc.postMessage({ cmd, args }));
         (async () => {
           if (via === 'link' && !(link && link.open())) return 'no page link';
           for (let i = 0; i < 5; i++) await call();
           const out = [];
           for (let b = 0; b + batch <= count; b += batch) {
             const t0 = performance.now();
             for (let i = 0; i < batch; i++) {
               const r = await call();
               if (check && r.status !== 200) throw new Error('status ' + r.status);
             }
             out.push(((performance.now() - t0) * 1000) / batch);
           }
           return out;
         })().then(done, (e) => done(String(e)));`,
        COUNT,
        BATCH,
        via,
        cmd,
        args,
        check,
      );
    const relayArgs = JSON.stringify({ method: 'GET', path: '/bench', body: null, token: 'bench-token' });
    const run = async (via, cmd, args, check) => {
      const durations = await loop(via, cmd, args, check);
      if (!Array.isArray(durations)) throw new Error(`page loop (${via} ${cmd}) failed: ${durations}`);
      return stats(durations);
    };
    page = await run('link', 'api_request', relayArgs, true);
    pageIpcRelay = await run('ipc', 'api_request', relayArgs, true);
    pageIpc = await run('ipc', 'window:exists', JSON.stringify({ label: 'main' }), false);
  } finally {
    await s.close().catch(() => {}); // a late cache write may keep the temporary folder busy
  }
} finally {
  await stopAll();
  server.closeAllConnections();
  server.close();
}

const r = (a, b) => (a / b).toFixed(2);
console.log(
  JSON.stringify(
    {
      count: COUNT,
      direct_cpp: cpp.direct_cpp,
      host_relay: cpp.host_relay,
      page_relay: page,
      page_ipc_relay: pageIpcRelay,
      page_ipc: pageIpc,
      ...(cpp.token_store
        ? { token_store: cpp.token_store, token_load: cpp.token_load, token_clear: cpp.token_clear }
        : {}),
    },
    null,
    2,
  ),
);
console.log(`median ratio page_relay / direct_cpp: ${r(page.median_us, cpp.direct_cpp.median_us)}`);
console.log(`median ratio host_relay / direct_cpp: ${r(cpp.host_relay.median_us, cpp.direct_cpp.median_us)}`);
