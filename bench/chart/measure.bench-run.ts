// Chart render measurement with 2,000 points, run by bench/chart/run.mjs.
// Side by side in one run: the chart (OddsChart) and, as the reference, the
// history table showing the same points as unfolded price chips (the 变动 view
// before the chart). Each figure is the median of RUNS mounts: Vue render plus
// building the DOM (happy-dom; no layout or paint in this environment).
import { mount } from '@vue/test-utils';
import fs from 'node:fs';
import { defineComponent, h, nextTick, ref } from 'vue';
import { it } from 'vitest';
import OddsChart from '../../client/detail/OddsChart.vue';
import { buildSeries, stepPaths, linearScale } from '../../client/detail/chart';
import type { SnapshotPoint } from '../../client/detail/records';

const RUNS = Number(process.env.BENCH_RUNS ?? 30);
const BOOKS = 10;
const PER_BOOK = 200; // 2,000 points in the drawn market and side

function makePoints(): SnapshotPoint[] {
  const out: SnapshotPoint[] = [];
  const t0 = Date.UTC(2026, 0, 1, 12, 0);
  let seed = 7;
  const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  for (let b = 0; b < BOOKS; b++) {
    let price = 1.9;
    let line = -0.5;
    for (let i = 0; i < PER_BOOK; i++) {
      price = Math.max(1.3, Math.min(3, price * (1 + (rnd() - 0.5) * 0.04)));
      if (i % 50 === 49) line -= 0.25;
      const at = new Date(t0 + i * 30_000 + b * 1000).toISOString().replace('Z', '');
      out.push({
        capturedAt: at,
        bookmaker: `Book${b}`,
        market: 'Asian Handicap',
        handicapLine: line,
        odds: JSON.stringify([
          { value: `Home ${line}`, odd: price.toFixed(3) },
          { value: `Away ${-line}`, odd: (3.8 - price).toFixed(3) },
        ]),
      });
    }
  }
  return out;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fastest = (xs: number[]) => Math.min(...xs);

async function timeMount(make: () => { unmount: () => void }): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < RUNS + 3; i++) {
    const t = performance.now();
    const w = make();
    await nextTick();
    const dt = performance.now() - t;
    w.unmount();
    if (i >= 3) times.push(dt); // the first mounts warm the JIT up
  }
  return median(times);
}

it('measures', async () => {
  const points = makePoints();
  const kickoffTime = new Date(Date.UTC(2026, 0, 1, 12, 0)).toISOString().replace('Z', '');
  const drawn = buildSeries(points, 'Asian Handicap', 'Home').reduce((n, s) => n + s.points.length, 0);

  // Pure part: series and paths alone.
  const pure: number[] = [];
  for (let i = 0; i < RUNS + 3; i++) {
    const t = performance.now();
    const series = buildSeries(points, 'Asian Handicap', 'Home');
    const x = linearScale(0, 1e13, 0, 640);
    const y = linearScale(1, 3, 200, 10);
    for (const s of series) stepPaths(s.points, x, y, 1e13);
    if (i >= 3) pure.push(performance.now() - t);
  }

  const chartMs = await timeMount(() => mount(OddsChart, { props: { points, kickoffTime, events: [] } }));
  // The same chart with 20 points: what the chart costs whatever its size.
  const few = points.filter((_, i) => i % PER_BOOK < 2);
  const fewMs = await timeMount(() => mount(OddsChart, { props: { points: few, kickoffTime, events: [] } }));

  // Reference: the same points as a wall of chips, one per change.
  const { default: OddsHistory } = await import('../../client/detail/OddsHistory.vue');
  const { buildHistoryRows } = await import('../../client/detail/history');
  const rows = buildHistoryRows(points, 'Asian Handicap');
  const Chips = defineComponent({
    setup: () => () =>
      h(
        'div',
        rows.map((r) =>
          h(
            'div',
            r.history.map((s) => h('span', { class: s.dir }, [h('b', s.odd), h('small', s.at)])),
          ),
        ),
      ),
  });
  const chipsMs = await timeMount(() => mount(Chips));
  void OddsHistory;

  // Unrelated ticks: a parent re-rendering 100 times around a chart whose input is unchanged.
  const noEvents: never[] = [];
  let chartRenders = 0;
  const counted = () => chartRenders++;
  const tick = ref(0);
  const Host = defineComponent({
    setup: () => () =>
      h('div', [
        h('span', String(tick.value)),
        h(OddsChart, { points, kickoffTime, events: noEvents, onVnodeUpdated: counted }),
      ]),
  });
  const host = mount(Host);
  await nextTick();
  for (let i = 0; i < 100; i++) {
    tick.value++;
    await nextTick();
  }
  host.unmount();

  const result = {
    environment: `happy-dom, Node ${process.version}`,
    runs: RUNS,
    pointsDrawn: drawn,
    pureSeriesAndPathsMs: Number(median(pure).toFixed(2)),
    chartMountMs: Number(chartMs.toFixed(2)),
    chart20PointsMountMs: Number(fewMs.toFixed(2)),
    referenceChipsMountMs: Number(chipsMs.toFixed(2)),
    referenceChips: rows.reduce((n, r) => n + r.history.length, 0),
    chartRendersOn100UnrelatedTicks: chartRenders,
  };
  fs.writeFileSync(process.env.BENCH_OUT ?? 'bench/chart/results.json', `${JSON.stringify(result, null, 2)}\n`);
});
