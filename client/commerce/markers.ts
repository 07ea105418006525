// The checkout page never calls back, so pending hand-offs are remembered in
// local storage and confirmed by asking the service.

export const CONTENT_PAY_PENDING_KEY = 'aa-viewer-content-pay-pending';
export const RECHARGE_PENDING_KEY = 'aa-viewer-recharge-pending';

/** A hand-off older than this is no longer confirmed. */
export const pendingMaxAgeMs = 1_800_000;

export interface ContentPayMarker {
  payNo: string;
  predictionId: string;
  ts: number;
}

export interface RechargeMarker {
  orderNo: string;
  ts: number;
}

// Storage may be missing or refuse (quota, private mode): markers are a
// convenience, so every failure is ignored and the flow goes on.
function storageGet(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    /* ignored */
  }
}

function storageRemove(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    /* ignored */
  }
}

/** An id as the service sends it (text or number), or '' for anything else. */
export const idText = (v: unknown): string =>
  typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '';

function readMarker(key: string, required: string[], now: number): Record<string, unknown> | null {
  const text = storageGet(key);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const rec = value as Record<string, unknown>;
  for (const field of required) if (idText(rec[field]) === '') return null;
  // A marker without a time is treated as written at the epoch: always too old.
  const ts = typeof rec.ts === 'number' && Number.isFinite(rec.ts) ? rec.ts : 0;
  if (now - ts > pendingMaxAgeMs) return null;
  return { ...rec, ts };
}

export function readContentPayMarker(now = Date.now()): ContentPayMarker | null {
  const rec = readMarker(CONTENT_PAY_PENDING_KEY, ['payNo', 'predictionId'], now);
  return rec ? { payNo: idText(rec.payNo), predictionId: idText(rec.predictionId), ts: rec.ts as number } : null;
}

export function writeContentPayMarker(marker: ContentPayMarker): void {
  storageSet(CONTENT_PAY_PENDING_KEY, JSON.stringify(marker));
}

export function removeContentPayMarker(): void {
  storageRemove(CONTENT_PAY_PENDING_KEY);
}

export function readRechargeMarker(now = Date.now()): RechargeMarker | null {
  const rec = readMarker(RECHARGE_PENDING_KEY, ['orderNo'], now);
  return rec ? { orderNo: idText(rec.orderNo), ts: rec.ts as number } : null;
}

export function writeRechargeMarker(marker: RechargeMarker): void {
  storageSet(RECHARGE_PENDING_KEY, JSON.stringify(marker));
}

export function removeRechargeMarker(): void {
  storageRemove(RECHARGE_PENDING_KEY);
}
