// The widget's rows: their order (pins, then in play, upcoming, the rest, each
// by kick-off) and the texts of their cells.
import type { TickMatch as SlimMatch } from '../board/board';
import { formatMonthDayTime, isLive, parseServerTime } from '../core/matches';
import { parseFulltime } from '../core/score';
import type { MainOddsSummary } from '../core/types';

/** What one row of the widget shows. */
export interface WidgetRowView {
  m: SlimMatch;
  pinned: boolean;
  live: boolean;
  flash: boolean;
  odds: string;
  score: string;
}

function kickoffMs(m: SlimMatch): number {
  const t = parseServerTime(m.kickoffTime).getTime();
  return Number.isNaN(t) ? Infinity : t;
}

export function orderRows(list: readonly SlimMatch[], pinned: readonly string[]): SlimMatch[] {
  const pins = new Set(pinned);
  const state = (m: SlimMatch) => (isLive(m.status) ? 0 : m.status === 'NS' ? 1 : 2);
  return list
    .map((m, i) => ({ m, i }))
    .sort((a, b) => {
      const pa = pins.has(a.m.id) ? 0 : 1;
      const pb = pins.has(b.m.id) ? 0 : 1;
      if (pa !== pb) return pa - pb;
      if (state(a.m) !== state(b.m)) return state(a.m) - state(b.m);
      const ka = kickoffMs(a.m);
      const kb = kickoffMs(b.m);
      if (ka !== kb) return ka < kb ? -1 : 1;
      return a.i - b.i;
    })
    .map((x) => x.m);
}

export function widgetScore(score: string | null | undefined): string {
  const p = parseFulltime(score);
  return p ? `${p.home} : ${p.away}` : '-';
}

export function clockText(m: Pick<SlimMatch, 'status' | 'statusShort' | 'elapsed' | 'kickoffTime'>): string {
  if (m.status === 'PAUSED' || m.statusShort === 'HT') return '中场';
  if (m.status === 'IN_PLAY') {
    if (typeof m.elapsed === 'number') return `${m.elapsed}'`;
    return m.statusShort || '进行中';
  }
  if (m.status === 'NS') {
    const f = formatMonthDayTime(m.kickoffTime);
    const time = f.split(' ')[1];
    return time || '未开赛';
  }
  if (m.status === 'FINISHED') return '完';
  return m.statusShort || m.status;
}

export function oddsLine(s: MainOddsSummary | undefined): string {
  if (!s) return '';
  let out = '';
  if (s.ah) out += `亚 ${s.ah.label} ${s.ah.homeOdd}/${s.ah.awayOdd}`;
  if (s.ou) out += ` · 大 ${s.ou.label} ${s.ou.overOdd}/${s.ou.underOdd}`;
  return out;
}

export const displayName = (plain: string, i18n: string | null) => i18n || plain;
