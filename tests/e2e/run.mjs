// Runs every tests/e2e/*.test.mjs scenario against the real viewer and prints
// the closing line "e2e: N passed, N failed". Exits non-zero on any failure.
//   ZENTRO_BUILD=<build dir> node tests/e2e/run.mjs [name filter]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { VIEWER, stopAll, within } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const filter = process.argv[2] ?? '';
const SUITE_LIMIT_MS = Number(process.env.ZENTRO_E2E_LIMIT_MS ?? 25 * 60 * 1000);

let passed = 0;
let failed = 0;

async function main() {
  if (!fs.existsSync(VIEWER)) {
    console.log(`e2e: viewer not built at ${VIEWER}`);
    failed++;
    return;
  }
  const files = fs
    .readdirSync(here)
    .filter((f) => f.endsWith('.test.mjs'))
    .sort();
  const suiteEnd = Date.now() + SUITE_LIMIT_MS;
  for (const file of files) {
    const mod = await import(pathToFileURL(path.join(here, file)).href);
    for (const sc of mod.scenarios ?? []) {
      const name = `${file.replace(/\.test\.mjs$/, '')} › ${sc.name}`;
      if (filter && !name.includes(filter)) continue;
      const limit = Math.min(sc.timeoutMs ?? 120000, Math.max(1000, suiteEnd - Date.now()));
      const t0 = Date.now();
      try {
        await within(limit, sc.run(), name);
        passed++;
        console.log(`ok   ${name} (${Date.now() - t0} ms)`);
      } catch (err) {
        failed++;
        console.log(`FAIL ${name} (${Date.now() - t0} ms)\n     ${String(err?.stack ?? err).split('\n').join('\n     ')}`);
      }
    }
  }
}

const hardStop = setTimeout(() => {
  console.log('e2e: suite time limit reached');
  console.log(`e2e: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
}, SUITE_LIMIT_MS + 60000);
hardStop.unref();

try {
  await main();
} catch (err) {
  failed++;
  console.log(`FAIL runner: ${err?.stack ?? err}`);
} finally {
  await stopAll();
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
