// The soak: the real viewer watched for a long time against the demo service.
//   ZENTRO_BUILD=<build dir> node bench/soak/run.mjs [--minutes 60] [--speed 4] [--token-ttl 150]
// Run it inside the test session of scripts/test.sh (D-Bus with a keyring), e.g.
//   dbus-run-session -- bash -c 'echo -n PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null; node bench/soak/run.mjs'
import { stopAll } from '../../tests/e2e/harness.mjs';
import { runSoak } from './soak.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};

let failed = false;
try {
  const r = await runSoak({ minutes: arg('minutes', 60), speed: arg('speed', 4), tokenTtl: arg('token-ttl', 150) });
  console.log(JSON.stringify(r, null, 2));
  const rows = [
    ['minutes', r.minutes],
    ['user actions', r.actions],
    ['goals forced / announced', `${r.goalsForced} / ${r.goalsAnnounced}`],
    ['duplicate announcements', r.duplicates.length],
    ['widget sentences not tied to one match', r.unattributed.length],
    ['scores announced again after a VAR reversal', r.rescoredAfterVar],
    ['score or clock steps back', r.stepsBack.length],
    ['VAR reversals seen', r.reversalsSeen],
    ['token refreshes', r.refreshes],
    ['sent to the login view', r.logouts],
    ['feed drops / recovered', `${r.drops} / ${r.dropsRecovered}`],
    ['429/503 bursts', r.faults],
    ['uncaught errors', r.errors.length],
    ['PSS MiB (min: MiB)', r.pss.map((p) => `${p.min}: ${p.mib}`).join(', ')],
    ['PSS growth after warm-up', r.pssGrowth === null ? 'n/a' : `${(r.pssGrowth * 100).toFixed(1)} %`],
  ];
  console.log('\n| figure | value |\n|---|---|');
  for (const [k, val] of rows) console.log(`| ${k} | ${val} |`);
  failed = r.duplicates.length > 0 || r.stepsBack.length > 0 || r.logouts > 0 || r.errors.length > 0 ||
    (r.pssGrowth !== null && r.pssGrowth > 0.1);
  console.log(failed ? 'soak: FAILED' : 'soak: passed');
} catch (err) {
  failed = true;
  console.log(`soak: FAILED ${err?.stack ?? err}`);
} finally {
  await stopAll();
}
process.exit(failed ? 1 : 0);
