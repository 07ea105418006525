// Test builds only: a shorter idle pause so end-to-end tests need not wait 5 min.
export const TEST_IDLE_KEY = 'aa-test-idle-ms';

/** The override in ms, or null. Honoured only when the host says it is an automation build. */
export function automationIdleMs(info: unknown, storage: Pick<Storage, 'getItem'> | null): number | null {
  if ((info as { automation?: unknown } | null)?.automation !== true) return null;
  try {
    const ms = Number(storage?.getItem(TEST_IDLE_KEY));
    return Number.isFinite(ms) && ms > 0 ? ms : null;
  } catch {
    return null;
  }
}
