// Reports the document's first paint to the host log once per window; the
// start-up benchmark reads that line.
import { log } from './index';

export function reportFirstPaint(): void {
  if (typeof window === 'undefined' || !window.webkit?.messageHandlers?.ipc) return;
  let sent = false;
  const send = (ms: number) => {
    if (sent) return;
    sent = true;
    log('info', `first paint ${ms.toFixed(1)} ms`).catch(() => undefined);
  };
  // Two animation frames after mounting: the first frame with content has been painted.
  requestAnimationFrame(() => requestAnimationFrame(() => send(performance.now())));
}
