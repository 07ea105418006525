// What the hover card says: the head-to-head summary, the opening and current
// prices, event chips and the possession block.
import { EVENT_TYPE_LABELS } from '../core/loaders';
import type { LiveStats, MainOdds } from './cells';

export interface H2hRow {
  id?: string | number;
  matchKickoffTime?: string | null;
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  homeScore?: number | null;
  awayScore?: number | null;
  winner?: string | null;
  referenceTeamIsHome?: boolean | null;
}

export interface H2hSummary {
  n: number;
  win: number;
  draw: number;
  loss: number;
  over: number;
  odd: number;
}

export function h2hSummary(rows: readonly H2hRow[]): H2hSummary {
  const s: H2hSummary = { n: 0, win: 0, draw: 0, loss: 0, over: 0, odd: 0 };
  for (const r of rows) {
    if (typeof r.homeScore !== 'number' || typeof r.awayScore !== 'number') continue;
    s.n++;
    if (r.winner === 'DRAW') s.draw++;
    else if ((r.winner === 'HOME') === Boolean(r.referenceTeamIsHome)) s.win++;
    else s.loss++;
    const total = r.homeScore + r.awayScore;
    if (total > 2.5) s.over++;
    if (total % 2 === 1) s.odd++;
  }
  return s;
}

export function formatShare(count: number, n: number): string {
  return n === 0 ? '0%' : `${((count / n) * 100).toFixed(1)}%`;
}

export function h2hSummaryLine(s: H2hSummary): string {
  const f = (c: number) => formatShare(c, s.n);
  return `胜 ${f(s.win)} · 平 ${f(s.draw)} · 负 ${f(s.loss)} · 大球 ${f(s.over)} · 单 ${f(s.odd)}`;
}

/** "2024-03-15T19:00:00" → "24-03-15". */
export function h2hDate(kickoff: string | null | undefined): string {
  return (kickoff ?? '').slice(2, 10);
}

export function h2hScore(r: H2hRow): string {
  const s = (v: unknown) => (typeof v === 'number' ? String(v) : '-');
  return `${s(r.homeScore)}–${s(r.awayScore)}`;
}

export interface PriceLine {
  line?: number | null;
  label: string;
  a: string;
  b: string;
}

export function openingText(p: PriceLine | null | undefined): string {
  return p ? `开 ${p.a} ${p.label} ${p.b}` : '开 —';
}

export function currentAhText(s: MainOdds | null | undefined): string {
  return s?.ah ? `即 ${s.ah.homeOdd} ${s.ah.label} ${s.ah.awayOdd}` : '即 —';
}

export function currentOuText(s: MainOdds | null | undefined): string {
  return s?.ou ? `即 ${s.ou.overOdd} ${s.ou.label} ${s.ou.underOdd}` : '即 —';
}

export function plainLine(p: PriceLine | null | undefined): string {
  return p ? `${p.a} ${p.label} ${p.b}` : '—';
}

/** The event type labels the detail loaders use. */
export const EVENT_LABELS: Readonly<Record<string, string>> = EVENT_TYPE_LABELS;

export interface MatchEvent {
  id?: string | number;
  minute?: number | null;
  extra?: number | null;
  type?: string | null;
  teamId?: string | number | null;
  side?: string | null;
}

export function eventChipText(e: MatchEvent, labels: Readonly<Record<string, string>> = EVENT_LABELS): string {
  const type = e.type ?? '';
  const extra = e.extra ? `+${e.extra}` : '';
  return `${e.minute ?? ''}${extra}' ${labels[type] ?? type}`;
}

/** "home" / "away" / null: which team's colour outlines an event chip. */
export function eventSide(
  e: MatchEvent,
  homeTeamId: string | number | null | undefined,
  awayTeamId: string | number | null | undefined,
): 'home' | 'away' | null {
  if (e.teamId == null) return null;
  if (homeTeamId != null && String(e.teamId) === String(homeTeamId)) return 'home';
  if (awayTeamId != null && String(e.teamId) === String(awayTeamId)) return 'away';
  return null;
}

/** The possession/shots block of the hover card, or null without `homePossession`. */
export function possessionBlock(stats: LiveStats | null | undefined): {
  home: number;
  text: string;
  extras: string[];
} | null {
  if (!stats || stats.homePossession == null) return null;
  const d = (v: unknown) => (v == null || v === '' ? '-' : String(v));
  const extras = [`射 ${d(stats.homeShots)}-${d(stats.awayShots)}`];
  if (stats.homeAttacks != null) extras.push(`攻 ${d(stats.homeAttacks)}-${d(stats.awayAttacks)}`);
  if (stats.homeDangerousAttacks != null)
    extras.push(`危 ${d(stats.homeDangerousAttacks)}-${d(stats.awayDangerousAttacks)}`);
  if (stats.homeYellowCards != null) extras.push(`黄 ${d(stats.homeYellowCards)}-${d(stats.awayYellowCards)}`);
  if (stats.homeRedCards != null) extras.push(`红 ${d(stats.homeRedCards)}-${d(stats.awayRedCards)}`);
  const home = Number(stats.homePossession) || 0;
  return { home, text: `${d(stats.homePossession)}% / ${d(stats.awayPossession)}%`, extras };
}
