import { beforeEach, describe, expect, it } from 'vitest';
import {
  CONTENT_PAY_PENDING_KEY,
  RECHARGE_PENDING_KEY,
  pendingMaxAgeMs,
  readContentPayMarker,
  readRechargeMarker,
} from './markers';

const T0 = Date.parse('2026-03-01T10:00:00Z');

beforeEach(() => {
  localStorage.clear();
});

describe('markers', () => {
  it.each([
    ['absent', null, false],
    ['not JSON', '{oops', false],
    ['payNo missing', { predictionId: 'p1', ts: T0 }, false],
    ['predictionId empty', { payNo: 'X', predictionId: '', ts: T0 }, false],
    ['no ts is always too old', { payNo: 'X', predictionId: 'p1' }, false],
    ['31 minutes old', { payNo: 'X', predictionId: 'p1', ts: T0 - 31 * 60_000 }, false],
    ['exactly 30 minutes old', { payNo: 'X', predictionId: 'p1', ts: T0 - pendingMaxAgeMs }, true],
    ['29 minutes old', { payNo: 'X', predictionId: 'p1', ts: T0 - 29 * 60_000 }, true],
  ])('content payment marker: %s', (_n, stored, valid) => {
    if (stored !== null)
      localStorage.setItem(CONTENT_PAY_PENDING_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
    const m = readContentPayMarker(T0);
    expect(m !== null).toBe(valid);
    if (valid) expect(m).toMatchObject({ payNo: 'X', predictionId: 'p1' });
    // reading never removes, even a marker that is too old
    expect(localStorage.getItem(CONTENT_PAY_PENDING_KEY)).toBe(
      stored === null ? null : typeof stored === 'string' ? stored : JSON.stringify(stored),
    );
  });

  it('recharge marker needs an orderNo and a recent ts', () => {
    localStorage.setItem(RECHARGE_PENDING_KEY, JSON.stringify({ orderNo: '', ts: T0 }));
    expect(readRechargeMarker(T0)).toBeNull();
    localStorage.setItem(RECHARGE_PENDING_KEY, JSON.stringify({ orderNo: 'R1', ts: T0 - 1000 }));
    expect(readRechargeMarker(T0)).toEqual({ orderNo: 'R1', ts: T0 - 1000 });
  });
});
