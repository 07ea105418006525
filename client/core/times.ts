// Service times: read as UTC where they name no zone, shown in local time.

function namesZone(text: string): boolean {
  return /[Zz]/.test(text) || /[+-]\d{2}:?\d{2}$/.test(text);
}

/** Service times without a zone are UTC. */
export function parseServerTime(text: string): Date {
  return new Date(namesZone(text) ? text : `${text}Z`);
}

/** As `parseServerTime`, with fractional seconds cut to milliseconds first. */
export function parseServerTimeTrimmed(text: string): Date {
  return parseServerTime(text.replace(/(\.\d{3})\d+/, '$1'));
}

export function captureTimeMs(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null;
  const t = parseServerTime(text).getTime();
  return Number.isNaN(t) ? null : t;
}

// Kick-off times are few and read on every reorder of the board (sort, day
// headers), where parsing each again cost more than the rest of the update.
const kickoffCache = new Map<string, number | null>();
const KICKOFF_CACHE_MAX = 8192;

/** As `captureTimeMs`, remembered per text: for kick-off times, which repeat. */
export function kickoffTimeMs(text: string | null | undefined): number | null {
  if (typeof text !== 'string' || text === '') return null;
  let t = kickoffCache.get(text);
  if (t === undefined) {
    if (kickoffCache.size >= KICKOFF_CACHE_MAX) kickoffCache.clear();
    t = captureTimeMs(text);
    kickoffCache.set(text, t);
  }
  return t;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "MM/DD HH:mm" in local time, as zh-CN writes it; "" for an unreadable time. */
export function formatMonthDayTime(text: string): string {
  const d = parseServerTime(text);
  if (Number.isNaN(d.getTime())) return '';
  return `${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}
