import { afterEach, describe, expect, it } from 'vitest';
import { captureTimeMs, formatMonthDayTime, parseServerTime, parseServerTimeTrimmed } from './times';

describe('times', () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  it.each([
    ['2025-03-01T12:00:00', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00Z', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00z', '2025-03-01T12:00:00.000Z'],
    ['2025-03-01T12:00:00+08:00', '2025-03-01T04:00:00.000Z'],
    ['2025-03-01T12:00:00-0130', '2025-03-01T13:30:00.000Z'],
    ['2025-03-01T12:00:00.250', '2025-03-01T12:00:00.250Z'],
  ])('parseServerTime(%s)', (text, iso) => {
    expect(parseServerTime(text).toISOString()).toBe(iso);
  });

  it.each([
    ['2025-03-01T12:00:00.123456', '2025-03-01T12:00:00.123Z'],
    ['2025-03-01T12:00:00.123456+02:00', '2025-03-01T10:00:00.123Z'],
    ['2025-03-01T12:00:00.5', '2025-03-01T12:00:00.500Z'],
  ])('parseServerTimeTrimmed(%s)', (text, iso) => {
    expect(parseServerTimeTrimmed(text).toISOString()).toBe(iso);
  });

  it.each<[string | null | undefined, number | null]>([
    [null, null],
    [undefined, null],
    ['', null],
    ['not a time', null],
    ['2025-03-01T00:00:00', Date.UTC(2025, 2, 1)],
  ])('captureTimeMs(%j)', (text, ms) => {
    expect(captureTimeMs(text)).toBe(ms);
  });

  it.each([
    ['Asia/Shanghai', '2025-01-05T10:30:00', '01/05 18:30'],
    ['Asia/Shanghai', '2025-12-31T16:05:00Z', '01/01 00:05'],
    ['UTC', '2025-07-09T03:04:00', '07/09 03:04'],
    ['UTC', 'garbage', ''],
  ])('formatMonthDayTime in %s of %s', (tz, text, shown) => {
    process.env.TZ = tz;
    expect(formatMonthDayTime(text)).toBe(shown);
  });
});
