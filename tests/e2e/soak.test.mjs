// A short run of the soak (bench/soak): three minutes of a user's watching in
// the real viewer, main window and widget, against an accelerated world with
// short tokens, feed drops and 429/503 bursts.
import { assert } from './harness.mjs';
import { runSoak } from '../../bench/soak/soak.mjs';

export const scenarios = [
  {
    name: 'three minutes of watching: each goal once, nothing steps back, never logged out, no uncaught error',
    timeoutMs: 330000,
    run: async () => {
      const r = await runSoak({ minutes: 3, speed: 6, tokenTtl: 150, sampleEveryMs: 30_000, log: () => undefined });
      const summary = JSON.stringify({ ...r, pss: r.pss.map((p) => p.mib) });
      assert(r.actions >= 10, `the script acted (${r.actions} actions)`);
      assert(r.goalsAnnounced > 0, `goals were announced: ${summary}`);
      assert(r.duplicates.length === 0, `no duplicate announcement: ${r.duplicates.join('; ')}`);
      assert(r.stepsBack.length === 0, `no step back: ${r.stepsBack.join('; ')}`);
      assert(r.logouts === 0, `never on the login view: ${summary}`);
      assert(r.errors.length === 0, `no uncaught error: ${r.errors.join('; ')}`);
      assert(r.refreshes > 0, `tokens were refreshed: ${summary}`);
      assert(r.drops === 0 || r.dropsRecovered >= r.drops - 1, `the feed came back after its drops: ${summary}`);
    },
  },
];
