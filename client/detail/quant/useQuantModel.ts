// The 量化 tab's model of the selected match: a normal load on every new
// match, a silent one every 20 s; a reply for an earlier match is dropped.
import { onBeforeUnmount, ref, shallowRef, watch } from 'vue';
import type { QuantSample } from './QuantChart.vue';
import { QUANT_REFRESH_MS, buildQuantModel, type QuantModel } from './index';
import { loadQuantInput } from './load';
import { wdwRows } from './rows';

/** Samples kept while the tab is open: 20 s apart, a whole match and more. */
const MAX_SAMPLES = 400;
const LOAD_FAILED = '数据加载失败，请稍后重试';

type TeamId = string | number | null;

export function useQuantModel(props: { matchId: string | null; homeTeamId: TeamId; awayTeamId: TeamId }) {
  const model = ref<QuantModel | null>(null);
  const samples = shallowRef<QuantSample[]>([]);
  const loading = ref(false);
  const error = ref('');
  let timer: ReturnType<typeof setInterval> | null = null;
  let generation = 0;

  async function load(silent: boolean): Promise<void> {
    const id = props.matchId;
    const mine = generation;
    if (!silent) {
      model.value = null;
      error.value = '';
      loading.value = !!id;
    }
    if (!id) return;
    try {
      const input = await loadQuantInput(id, props.homeTeamId, props.awayTeamId);
      if (mine !== generation) return;
      if (!input) {
        if (!silent) error.value = LOAD_FAILED;
        return;
      }
      model.value = buildQuantModel(input);
      if (model.value.probabilities) {
        const rows = wdwRows(model.value).map(({ value, model: p, fair }) => ({ value, model: p, fair }));
        samples.value = [...samples.value, { t: Date.now(), rows }].slice(-MAX_SAMPLES);
      }
      error.value = '';
    } catch (e) {
      if (mine !== generation) return;
      if (!silent) error.value = e instanceof Error ? e.message : String(e);
    } finally {
      if (!silent && mine === generation) loading.value = false;
    }
  }

  watch(
    () => props.matchId,
    (id) => {
      generation++;
      if (timer) clearInterval(timer);
      timer = null;
      samples.value = [];
      void load(false);
      if (id) timer = setInterval(() => void load(true), QUANT_REFRESH_MS);
    },
    { immediate: true },
  );

  onBeforeUnmount(() => {
    generation++;
    if (timer) clearInterval(timer);
  });

  return { model, samples, loading, error };
}
