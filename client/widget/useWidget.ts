// The widget window's controller wired to the host and the API for one view:
// it mirrors the main window's ticks while mounted and lets go of every
// listener and timer when unmounted.
import { computed, onMounted, onUnmounted, shallowRef, triggerRef } from 'vue';
import { listen } from '../host';
import { api } from '../core/api';
import { getAccessToken } from '../core/session';
import { isLive } from '../core/matches';
import { safeStorage } from '../core/storage';
import { armAudioUnlock } from '../board/alertAudio';
import { raiseGoalAlert } from '../board/goalAlert';
import { GoalLedger } from '../board/goalLedger';
import { loadGoalDelay } from '../board/goalDelay';
import { notifyGoal } from '../board/goalNotice';
import { readPins } from '../board/filters';
import { oddsLine, orderRows, widgetScore, type WidgetRowView } from './rows';
import { WidgetController } from './widget';

export function useWidget() {
  const storage = safeStorage;
  const version = shallowRef(0);
  const controller = new WidgetController(
    {
      api: (method, path, opts) => api(method, path, opts),
      getAccessToken: () => getAccessToken(),
      raiseGoalAlert: (goal, opts) => {
        raiseGoalAlert(goal, opts);
      },
      now: () => Date.now(),
      notifyGoal: (goal, names, pinnedIds) => notifyGoal(goal, names, pinnedIds),
      ledger: new GoalLedger(storage()),
      delayMs: () => loadGoalDelay(storage()) * 1000,
    },
    readPins(storage()),
    () => {
      version.value++;
      triggerRef(version);
    },
  );
  const unlisteners: Array<() => void> = [];
  let alive = true;

  const rows = computed<WidgetRowView[]>(() => {
    void version.value;
    const pins = new Set(controller.pinned);
    return orderRows(controller.matches, controller.pinned).map((m) => ({
      m,
      pinned: pins.has(m.id),
      live: isLive(m.status),
      flash: controller.flashing.has(m.id),
      odds: oddsLine(controller.odds[m.id]),
      score: widgetScore(controller.scoreOf(m)),
    }));
  });
  const selfRefreshing = computed(() => (void version.value, controller.selfRefreshing));
  const error = computed(() => (void version.value, controller.error));

  onMounted(async () => {
    armAudioUnlock();
    void controller.start();
    const subs = await Promise.all([
      listen('live://tick', (p) => controller.applyTick(p)),
      listen('live://pins', (p: unknown) => controller.setPins(p)),
      listen('goal://scored', (p) => controller.handleMainGoal(p)),
    ]);
    if (alive) unlisteners.push(...subs);
    else subs.forEach((f) => f());
  });

  onUnmounted(() => {
    alive = false;
    controller.dispose();
    unlisteners.splice(0).forEach((f) => f());
  });

  return { rows, selfRefreshing, error };
}
