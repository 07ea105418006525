// A row's price flash: which way the main prices moved since the last summary.
import type { MainOdds } from './cells';

export const FLASH_MS = 1_700;

export function priceSignature(s: MainOdds | null | undefined): string {
  return `${s?.ah?.homeOdd ?? ''}|${s?.ah?.label ?? ''}|${s?.ou?.overOdd ?? ''}|${s?.ou?.label ?? ''}`;
}

function signatureHomeOdd(sig: string): number {
  const part = sig.split('|')[0];
  return part === '' ? 0 : Number(part);
}

/**
 * Compares the summaries against the stored signatures (updated in place) and
 * returns the flashes. Signatures of ids not in `visibleIds` are dropped.
 */
export function computeFlashes(
  signatures: Map<string, string>,
  odds: Iterable<[string, MainOdds | null | undefined]>,
  visibleIds: ReadonlySet<string>,
): Map<string, 'up' | 'down'> {
  const flashes = new Map<string, 'up' | 'down'>();
  for (const [id, s] of odds) {
    const f = flashFor(signatures.get(id), s);
    if (f) flashes.set(id, f);
    signatures.set(id, priceSignature(s));
  }
  for (const id of [...signatures.keys()]) if (!visibleIds.has(id)) signatures.delete(id);
  return flashes;
}

/** Flash decision for one changed entry: the table's per-entry path for feed updates. */
export function flashFor(oldSig: string | undefined, next: MainOdds | null | undefined): 'up' | 'down' | null {
  const sig = priceSignature(next);
  if (oldSig === undefined || oldSig === sig) return null;
  const before = signatureHomeOdd(oldSig);
  const after = signatureHomeOdd(sig);
  return next?.ah?.homeOdd != null && Number.isFinite(before) && Number.isFinite(after) && after < before
    ? 'down'
    : 'up';
}
