// Lines of the statistics tab: thirteen side-by-side figures and the
// first-half block.
import type { FirstHalfStats } from './records';

export interface StatsRecord {
  matchId?: string | number;
  homePossession?: number | null;
  awayPossession?: number | null;
  homeShots?: number | null;
  awayShots?: number | null;
  homeShotsOnTarget?: number | null;
  awayShotsOnTarget?: number | null;
  homeAttacks?: number | null;
  awayAttacks?: number | null;
  homeDangerousAttacks?: number | null;
  awayDangerousAttacks?: number | null;
  homeCorners?: number | null;
  awayCorners?: number | null;
  homeYellowCards?: number | null;
  awayYellowCards?: number | null;
  homeRedCards?: number | null;
  awayRedCards?: number | null;
  homeFouls?: number | null;
  awayFouls?: number | null;
  homeOffsides?: number | null;
  awayOffsides?: number | null;
  homeXg?: number | null;
  awayXg?: number | null;
  firstHalf?: string | null;
}

export interface StatLine {
  label: string;
  home: string;
  away: string;
  highlight: boolean;
}

const show = (v: unknown, suffix = ''): string => (v == null || v === '' ? '—' : `${v}${suffix}`);
const xg = (v: unknown): string => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(2) : show(v));

type Pair = [number, number] | null;

export function statLines(d: StatsRecord, halftime: Pair, corners: Pair): StatLine[] {
  const line = (label: string, home: string, away: string, highlight = false): StatLine => ({
    label,
    home,
    away,
    highlight,
  });
  return [
    line('控球率', show(d.homePossession, '%'), show(d.awayPossession, '%')),
    line('射门', show(d.homeShots), show(d.awayShots)),
    line('射正', show(d.homeShotsOnTarget), show(d.awayShotsOnTarget)),
    line('进攻', show(d.homeAttacks), show(d.awayAttacks)),
    line('危险进攻', show(d.homeDangerousAttacks), show(d.awayDangerousAttacks)),
    line('角球', show(d.homeCorners), show(d.awayCorners), true),
    line('黄牌', show(d.homeYellowCards), show(d.awayYellowCards), true),
    line('红牌', show(d.homeRedCards), show(d.awayRedCards), true),
    line('犯规', show(d.homeFouls), show(d.awayFouls)),
    line('越位', show(d.homeOffsides), show(d.awayOffsides)),
    line('xG', xg(d.homeXg), xg(d.awayXg)),
    line('半场比分', show(halftime?.[0]), show(halftime?.[1]), true),
    line('半场角球', show(corners?.[0]), show(corners?.[1])),
  ];
}

export function firstHalfLines(fh: FirstHalfStats): StatLine[] {
  const line = (label: string, key: keyof FirstHalfStats['home'], suffix = ''): StatLine => ({
    label,
    home: show(fh.home[key], suffix),
    away: show(fh.away[key], suffix),
    highlight: false,
  });
  return [
    line('上半控球', 'possession', '%'),
    line('上半射正', 'shots_on_target'),
    line('上半进攻', 'attacks'),
    line('上半危险进攻', 'dangerous_attacks'),
  ];
}
