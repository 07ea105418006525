// Margin removal: a bookmaker's prices turned into probabilities that sum to one.
import type { OutcomeItem } from '../records';

export interface FairItem {
  value: string;
  odd: number;
  implied: number;
  fair: number;
}

export interface FairSet {
  items: FairItem[];
  overround: number;
}

/** Margin removed proportionally: fair = implied / sum of implied. */
export function fairProbabilities(items: unknown): FairSet | null {
  if (!Array.isArray(items)) return null;
  const kept: { value: string; odd: number; implied: number }[] = [];
  for (const it of items as Array<Partial<OutcomeItem> | null>) {
    if (!it || typeof it.value !== 'string' || it.value === '') continue;
    const odd = Number(it.odd);
    if (!Number.isFinite(odd) || odd <= 1) continue;
    kept.push({ value: it.value, odd, implied: 1 / odd });
  }
  if (kept.length === 0) return null;
  const s = kept.reduce((acc, k) => acc + k.implied, 0);
  return { items: kept.map((k) => ({ ...k, fair: k.implied / s })), overround: s - 1 };
}
