// Size of the embedded document: builds it into a scratch folder, then prints
// every file's Brotli size (quality 11, as the host embeds it), the largest
// modules and which file each landed in, and the total.
//   node bench/document/run.mjs [--top N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { build } from 'vite';

const topIdx = process.argv.indexOf('--top');
const TOP = topIdx > 0 ? Number(process.argv[topIdx + 1]) : 25;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-doc-'));

const br = (buf) =>
  zlib.brotliCompressSync(buf, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: buf.length },
  }).length;

const modules = [];
await build({
  root,
  logLevel: 'warn',
  build: { outDir, emptyOutDir: true },
  plugins: [
    {
      name: 'module-sizes',
      generateBundle(_opts, bundle) {
        for (const out of Object.values(bundle)) {
          if (out.type !== 'chunk') continue;
          for (const [id, m] of Object.entries(out.modules ?? {})) {
            if (!(m.renderedLength > 0)) continue;
            // A single-file component shows as its compiled script part.
            const name = path.relative(root, id.replace(/\?.*$/, ''));
            modules.push({
              id: name,
              file: out.fileName,
              raw: m.renderedLength,
              br: m.code != null ? br(Buffer.from(m.code)) : NaN,
            });
          }
        }
      },
    },
  ],
});

const files = [];
const walk = (dir) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else files.push(p);
  }
};
walk(outDir);
const html = fs.readFileSync(path.join(outDir, 'index.html'), 'utf8');
const rows = files
  .map((f) => {
    const buf = fs.readFileSync(f);
    const rel = path.relative(outDir, f);
    // Loaded at start: the page, what it links, and what those import statically.
    return { file: rel, raw: buf.length, br: br(buf), start: rel === 'index.html' || html.includes(`/${rel}`) };
  })
  .sort((a, b) => b.br - a.br);

const kb = (n) => (n / 1000).toFixed(1).padStart(7);
console.log('file                                          raw KB   br KB  first paint');
for (const r of rows) console.log(`${r.file.padEnd(44)}${kb(r.raw)} ${kb(r.br)}  ${r.start ? 'yes' : ''}`);
console.log(`\nlargest modules (bytes as rendered into their file, before minifying; br = that module alone)`);
console.log('module                                                  raw KB   br KB  file');
modules.sort((a, b) => b.raw - a.raw);
for (const m of modules.slice(0, TOP)) {
  console.log(`${m.id.slice(-54).padEnd(54)}${kb(m.raw)} ${Number.isNaN(m.br) ? '      -' : kb(m.br)}  ${m.file}`);
}
const start = rows.filter((r) => r.start).reduce((s, r) => s + r.br, 0);
const total = rows.reduce((s, r) => s + r.br, 0);
fs.rmSync(outDir, { recursive: true, force: true });
console.log(`\nfirst paint ${kb(start).trim()} KB`);
console.log(`total ${kb(total).trim()} KB brotli q11, ${rows.length} files`);
