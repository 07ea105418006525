// Local days as the table shows them: day headers and the time cell.

/** How often the table's time texts are brought up to date. */
export const TABLE_CLOCK_MS = 30_000;

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const pad2 = (n: number) => String(n).padStart(2, '0');
export const dayStart = (ms: number) => new Date(ms).setHours(0, 0, 0, 0);
/** Whole local days from `now`'s day to `ms`'s day (DST-proof). */
function dayOffset(ms: number, now: number): number {
  return Math.round((dayStart(ms) - dayStart(now)) / 86_400_000);
}

/** "12月15日 周二 · 明天": the local day of `ms` as a day header says it. */
export function dayLabel(ms: number, now: number): string {
  const d = new Date(ms);
  const base = `${d.getMonth() + 1}月${d.getDate()}日 ${WEEKDAYS[d.getDay()]}`;
  const rel = { '-1': '昨天', '0': '今天', '1': '明天', '2': '后天' }[String(dayOffset(ms, now))];
  return rel ? `${base} · ${rel}` : base;
}

/** The time cell: local "HH:mm", with "MM/DD" above it for a match of another day. */
export function kickoffCell(kickoffMs: number | null, now: number): { date: string; time: string } {
  if (kickoffMs == null) return { date: '', time: '' };
  const d = new Date(kickoffMs);
  const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return { date: dayOffset(kickoffMs, now) === 0 ? '' : `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}`, time };
}
