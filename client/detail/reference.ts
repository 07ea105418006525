// Reshaping of the reference tabs: recent form, head-to-head, lineups, intel.
import { parseServerTime } from './records';

export const FORM_ROWS = 8;
export const H2H_ROWS = 10;

export interface FormEntryRecord {
  homeTeamId?: string | number | null;
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  kickoffTime?: string | null;
  score?: string | null;
}

export type FormResult = 'W' | 'D' | 'L' | '?';

/** The badge of a result as the program writes it. */
export const FORM_RESULT_LABELS: Readonly<Record<FormResult, string>> = { W: '胜', D: '平', L: '负', '?': '?' };

export interface FormRow {
  date: string;
  opponent: string;
  score: string;
  result: FormResult;
}

const name = (i18n: string | null | undefined, plain: string | null | undefined): string => i18n || plain || '';

function formatDate(text: string | null | undefined, opts: Intl.DateTimeFormatOptions): string {
  if (!text) return '—';
  const d = parseServerTime(text);
  return Number.isNaN(d.getTime()) ? '—' : d.toLocaleDateString('zh-CN', opts);
}

export function formRows(
  list: FormEntryRecord[] | null | undefined,
  teamId: string | number | null | undefined,
): FormRow[] {
  if (!Array.isArray(list) || teamId == null || teamId === '') return [];
  return list.slice(0, FORM_ROWS).map((e) => {
    const atHome = e?.homeTeamId != null && String(e.homeTeamId) === String(teamId);
    const opponent = atHome ? name(e?.awayTeamNameI18n, e?.awayTeamName) : name(e?.homeTeamNameI18n, e?.homeTeamName);
    let score = '—';
    let result: FormResult = '?';
    try {
      const ft = (JSON.parse(String(e?.score)) as { fulltime?: { home: number; away: number } } | null)?.fulltime;
      if (ft) {
        score = `${ft.home}:${ft.away}`;
        const mine = atHome ? ft.home : ft.away;
        const theirs = atHome ? ft.away : ft.home;
        result = mine > theirs ? 'W' : mine < theirs ? 'L' : 'D';
      }
    } catch {
      // Unreadable score: keep "—" and "?".
    }
    return { date: formatDate(e?.kickoffTime, { month: '2-digit', day: '2-digit' }), opponent, score, result };
  });
}

export interface H2hRecord {
  id?: string | number;
  matchKickoffTime?: string | null;
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  homeScore?: number | null;
  awayScore?: number | null;
  winner?: string | null;
}

export interface H2hRow {
  key: string;
  date: string;
  home: string;
  away: string;
  score: string;
  winner: 'home' | 'away' | null;
}

export function h2hRows(list: H2hRecord[] | null | undefined): H2hRow[] {
  if (!Array.isArray(list)) return [];
  return list.slice(0, H2H_ROWS).map((m, i) => ({
    key: String(m?.id ?? i),
    date: formatDate(m?.matchKickoffTime, { year: '2-digit', month: '2-digit', day: '2-digit' }),
    home: name(m?.homeTeamNameI18n, m?.homeTeamName),
    away: name(m?.awayTeamNameI18n, m?.awayTeamName),
    score: m?.homeScore != null && m?.awayScore != null ? `${m.homeScore} : ${m.awayScore}` : '—',
    winner: m?.winner === 'HOME' ? 'home' : m?.winner === 'AWAY' ? 'away' : null,
  }));
}

export interface Player {
  pos?: string | null;
  number?: number | string | null;
  name?: string | null;
}

export interface LineupSide {
  teamName?: string | null;
  formation?: string | null;
  coach?: string | null;
  startXI?: Player[] | null;
}

export interface LineupGroup {
  pos: string;
  label: string;
  players: Player[];
}

const POSITIONS: ReadonlyArray<[string, string]> = [
  ['G', '门将'],
  ['D', '后卫'],
  ['M', '中场'],
  ['F', '前锋'],
];

export function lineupGroups(side: LineupSide | null | undefined): LineupGroup[] {
  const players = Array.isArray(side?.startXI) ? side.startXI : [];
  return POSITIONS.map(([pos, label]) => ({ pos, label, players: players.filter((p) => p?.pos === pos) })).filter(
    (g) => g.players.length > 0,
  );
}

const INTEL_LABELS: Readonly<Record<string, string>> = {
  FORM: '近况',
  STANDING: '排名',
  ODDS: '赔率',
  H2H: '交锋',
  INJURY: '伤停',
  LINEUP: '阵容',
  NEWS: '情报',
  WEATHER: '天气',
};

export function intelLabel(kind: string | null | undefined): string {
  const k = String(kind ?? '');
  return Object.hasOwn(INTEL_LABELS, k) ? INTEL_LABELS[k] : k;
}
