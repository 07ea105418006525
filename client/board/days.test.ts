import { describe, expect, it } from 'vitest';
import { dayLabel, kickoffCell } from './days';

describe('day labels and the time cell', () => {
  // Local times: the viewer's own day decides "today".
  const now = new Date(2026, 11, 14, 12, 0).getTime(); // Monday 14 December
  const at = (d: number, h: number) => new Date(2026, 11, d, h, 30).getTime();

  it('labels days relative to today and writes the date above the time of another day', () => {
    expect(dayLabel(at(14, 8), now)).toBe('12月14日 周一 · 今天');
    expect(dayLabel(at(16, 8), now)).toBe('12月16日 周三 · 后天');
    expect(kickoffCell(at(14, 8), now)).toEqual({ date: '', time: '08:30' });
    expect(kickoffCell(at(13, 21), now)).toEqual({ date: '12/13', time: '21:30' });
    expect(kickoffCell(null, now)).toEqual({ date: '', time: '' });
  });
});
