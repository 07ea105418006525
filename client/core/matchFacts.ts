// What a match record says beside its score and odds: in play or not, first-half figures, lottery numbers.
import { isObject, parseJson, type Obj } from './json';
import type { FirstHalfStats, LotteryTag, MatchEvent, MatchRecord, SideStats } from './types';

export function isLive(status: string | null | undefined): boolean {
  return status === 'IN_PLAY' || status === 'PAUSED';
}

// ---- first-half facts -----------------------------------------------------------

const STAT_KEYS = ['possession', 'shots_on_target', 'attacks', 'dangerous_attacks'] as const;

// Values are taken as the service sends them; only a missing one becomes none.
const statValue = (v: unknown) => (v ?? null) as number | null;

export function firstHalfStatsOf(text: string | null | undefined): FirstHalfStats | null {
  const r = parseJson(text);
  if (!r.ok) return null;
  const src = isObject(r.value) ? r.value : {};
  const home = {} as SideStats;
  const away = {} as SideStats;
  for (const key of STAT_KEYS) {
    const v = isObject(src[key]) ? (src[key] as Obj) : {};
    home[key] = statValue(v.home);
    away[key] = statValue(v.away);
  }
  return { home, away };
}

export function isStatsEmpty(stats: FirstHalfStats | null | undefined): boolean {
  if (!stats) return true;
  return STAT_KEYS.every((k) => !stats.home[k] && !stats.away[k]);
}

export function firstHalfCorners(events: MatchEvent[] | null | undefined): [number, number] | null {
  if (!events || events.length === 0) return null;
  let home = 0;
  let away = 0;
  for (const e of events) {
    const type = typeof e.type === 'string' ? e.type : '';
    const minute = typeof e.minute === 'number' ? e.minute : 99;
    if (!type.toLowerCase().includes('corner') || minute > 45) continue;
    if (e.side === 'home') home++;
    else if (e.side === 'away') away++;
  }
  return [home, away];
}

/**
 * First-half corners from the statistics record's first-half figures (its
 * `corners`), else counted from the events: every view reads the same pair.
 */
export function halfTimeCorners(
  firstHalf: string | null | undefined,
  events: MatchEvent[] | null | undefined,
): [number, number] | null {
  const r = parseJson(firstHalf);
  const c = r.ok && isObject(r.value) && isObject(r.value.corners) ? r.value.corners : null;
  if (c && typeof c.home === 'number' && typeof c.away === 'number') return [c.home, c.away];
  return firstHalfCorners(events);
}

// ---- lottery tags -----------------------------------------------------------------

const isSet = (n: unknown): n is string | number => n != null && n !== '' && n !== 0;

export function lotteryTags(match: Pick<MatchRecord, 'jingcaiNumber' | 'beidanNumber'>): LotteryTag[] {
  const tags: LotteryTag[] = [];
  if (isSet(match.jingcaiNumber)) tags.push({ k: 'jc', t: '竞彩', n: match.jingcaiNumber });
  if (isSet(match.beidanNumber)) tags.push({ k: 'bd', t: '北单', n: match.beidanNumber });
  return tags;
}
