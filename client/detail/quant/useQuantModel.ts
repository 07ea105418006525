// The 量化 tab's model of the selected match: a normal load on every new
// match, a silent one every 20 s; a reply for an earlier match is dropped.
import { onBeforeUnmount, ref, shallowRef, watch } from 'vue';
import { useLatest } from '../../core/useLatest';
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
  let timer: ReturnType<typeof setInterval> | null = null;

  const latest = useLatest(
    async (_signal, id: string) => {
      const input = await loadQuantInput(id, props.homeTeamId, props.awayTeamId);
      if (!input) throw new Error(LOAD_FAILED);
      return buildQuantModel(input);
    },
    {
      onReply(next) {
        model.value = next;
        if (next.probabilities) {
          const rows = wdwRows(next).map(({ value, model: p, fair }) => ({ value, model: p, fair }));
          samples.value = [...samples.value, { t: Date.now(), rows }].slice(-MAX_SAMPLES);
        }
        latest.error.value = '';
      },
    },
  );

  watch(
    () => props.matchId,
    (id) => {
      if (timer) clearInterval(timer);
      timer = null;
      samples.value = [];
      model.value = null;
      if (!id) {
        latest.cancel();
        latest.error.value = '';
        return;
      }
      void latest.run(id);
      timer = setInterval(() => void latest.quiet(id), QUANT_REFRESH_MS);
    },
    { immediate: true },
  );

  onBeforeUnmount(() => {
    latest.cancel();
    if (timer) clearInterval(timer);
  });

  return { model, samples, loading: latest.loading, error: latest.error };
}
