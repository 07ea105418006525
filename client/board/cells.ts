// The match table's row cells: status, score, corners and cards, the stale-odds
// badge, and the main-odds summary the price cells show.
import { isLive, isOddsStale } from '../core/matches';

export interface StatusFields {
  status: string;
  statusShort?: string | null;
  statusReason?: string | null;
  elapsed?: number | null;
}

export const isLiveStatus = isLive;

export function statusLabel(m: StatusFields): string {
  if (m.status === 'PAUSED' || m.statusShort === 'HT') return '中场';
  if (m.status === 'IN_PLAY') {
    if (typeof m.elapsed === 'number') return `${m.elapsed}'`;
    if (m.statusShort === '1H') return '上半';
    if (m.statusShort === '2H') return '下半';
    return '进行中';
  }
  if (m.status === 'NS') return '';
  if (m.status === 'FINISHED') return '完';
  if (m.status === 'UNKNOWN') return m.statusReason === 'kickoff_unconfirmed' ? '开赛待确认' : '结果待确认';
  return m.statusShort || m.status;
}

/** Score cell: in play the score (with half-time fallback) or "—"; finished the full-time text; else "-". */
export function scoreCell(
  status: string,
  score: string | null | undefined,
  fmt: { scoreText: (s: string | null | undefined) => string; fulltimeText: (s: string | null | undefined) => string },
): string {
  if (isLiveStatus(status)) return fmt.scoreText(score) || '—';
  if (status === 'FINISHED') return fmt.fulltimeText(score);
  return '-';
}

export type LiveStats = Record<string, unknown>;

function numOr(v: unknown, fallback: string): string {
  return typeof v === 'number' && Number.isFinite(v) ? String(v) : v != null && v !== '' ? String(v) : fallback;
}

export interface CornerCardLines {
  corners: string;
  yellow: string;
  red: string | null;
}

export function cornerCardLines(stats: LiveStats | null | undefined): CornerCardLines | null {
  if (!stats) return null;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);
  const redSum = n(stats.homeRedCards) + n(stats.awayRedCards);
  return {
    corners: `${numOr(stats.homeCorners, '-')}-${numOr(stats.awayCorners, '-')}`,
    yellow: `${numOr(stats.homeYellowCards, '0')}-${numOr(stats.awayYellowCards, '0')}`,
    red: redSum > 0 ? `${numOr(stats.homeRedCards, '0')}-${numOr(stats.awayRedCards, '0')}` : null,
  };
}

export interface AhSummary {
  homeOdd: string;
  awayOdd: string;
  line: number;
  label: string;
  homeLets?: boolean;
}
export interface OuSummary {
  overOdd: string;
  underOdd: string;
  line: number;
  label: string;
}
export interface MainOdds {
  ah: AhSummary | null;
  ou: OuSummary | null;
  at?: number | null;
}

export interface StaleBadge {
  text: string;
  title: string;
}

export function staleBadge(at: number | null | undefined, now: number, inPlay: boolean): StaleBadge | null {
  if (typeof at !== 'number' || !isOddsStale(at, now, inPlay)) return null;
  const minutes = Math.floor((now - at) / 60_000);
  return { text: `滞后${minutes}m`, title: `盘口快照滞后 ${minutes} 分钟（平台滚球供给恢复后自动消失）` };
}
