// Reports the document's first paint to the host log once per window, with
// where the time went since navigation began; the start-up benchmark reads
// that line.
import { log } from './index';

/** Milestones since the document's time origin, ms: the page and entry script
 *  fetched, static modules evaluated, view mounted. Absent ones are left out. */
export function startupPhases(perf: Pick<Performance, 'getEntriesByType' | 'getEntriesByName'>): string {
  const parts: string[] = [];
  const nav = perf.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  if (nav) parts.push(`page ${nav.responseEnd.toFixed(1)}`);
  const script = (perf.getEntriesByType('resource') as PerformanceResourceTiming[]).find(
    (e) => e.initiatorType === 'script' || /\/assets\/index-[^/]*\.js$/.test(e.name),
  );
  if (script) parts.push(`script ${script.responseEnd.toFixed(1)}`);
  for (const [mark, label] of [
    ['zv-run', 'run'],
    ['zv-mounted', 'mounted'],
  ] as const) {
    const e = perf.getEntriesByName(mark)[0];
    if (e) parts.push(`${label} ${e.startTime.toFixed(1)}`);
  }
  return parts.join(', ');
}

export function reportFirstPaint(): void {
  if (typeof window === 'undefined' || !window.webkit?.messageHandlers?.ipc) return;
  let sent = false;
  const send = (ms: number) => {
    if (sent) return;
    sent = true;
    const phases = startupPhases(performance);
    log('info', `first paint ${ms.toFixed(1)} ms${phases ? ` (${phases})` : ''}`).catch(() => undefined);
  };
  // Two animation frames after mounting: the first frame with content has been painted.
  requestAnimationFrame(() => requestAnimationFrame(() => send(performance.now())));
}
