// Expected goals of one match from the two teams' recent results, optionally
// corrected by the live xG rate, and the in-play state the grid starts from.
// Numbers only; the sentences about them are in explain.ts.
import { parseFulltime, type ScorePair } from '../../core/score';

export const FORM_WINDOW = 10;
export const HOME_FACTOR = 1.15;
export const AWAY_FACTOR = 0.95;
export const LAMBDA_MIN = 0.2;
export const LAMBDA_MAX = 4;
export const LIVE_AFTER_MINUTE = 30;
export const LIVE_WEIGHT = 0.5;
export const SHOT_ON_TARGET_XG = 0.3;
export const SMALL_SAMPLE = 6;
/** Usual stoppage time of each half; form rates are per whole match, stoppage included. */
export const FIRST_HALF_STOPPAGE = 2;
export const SECOND_HALF_STOPPAGE = 4;
export const MATCH_MINUTES = 90 + FIRST_HALF_STOPPAGE + SECOND_HALF_STOPPAGE;

export interface FormEntry {
  homeTeamId?: string | number | null;
  score?: string | null;
}

export interface FormSummary {
  played: number;
  win: number;
  draw: number;
  loss: number;
  gf: number;
  ga: number;
  points: number;
  gfAvg: number;
  gaAvg: number;
}

export interface LiveStats {
  homeXg?: number | null;
  awayXg?: number | null;
  homeShotsOnTarget?: number | null;
  awayShotsOnTarget?: number | null;
}

export type { ScorePair };

/** The match as the in-play list reports it now. */
export interface MatchState {
  status?: string | null;
  statusShort?: string | null;
  elapsed?: number | null;
  /** JSON text with `fulltime.home` and `fulltime.away`. */
  score?: string | null;
}

/** The state the probabilities were conditioned on. */
export interface InPlay {
  score: ScorePair;
  /** Minutes of play left, expected stoppage included. */
  remaining: number;
  /** Expected goals of each side in the time left. */
  home: number;
  away: number;
}

export interface ExpectedGoals {
  home: number;
  away: number;
  blended: boolean;
}

export function finite(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function sameId(a: unknown, b: unknown): boolean {
  return a != null && b != null && String(a) === String(b);
}

export function teamFormSummary(
  list: FormEntry[] | null | undefined,
  teamId: string | number | null | undefined,
): FormSummary | null {
  if (!Array.isArray(list) || teamId == null || teamId === '') return null;
  let played = 0,
    win = 0,
    draw = 0,
    loss = 0,
    gf = 0,
    ga = 0;
  for (const entry of list.slice(0, FORM_WINDOW)) {
    if (!entry || typeof entry !== 'object') continue;
    const ft = parseFulltime(entry.score);
    if (!ft) continue;
    const atHome = sameId(entry.homeTeamId, teamId);
    const f = atHome ? ft.home : ft.away;
    const a = atHome ? ft.away : ft.home;
    played++;
    gf += f;
    ga += a;
    if (f > a) win++;
    else if (f === a) draw++;
    else loss++;
  }
  if (played === 0) return null;
  return { played, win, draw, loss, gf, ga, points: win * 3 + draw, gfAvg: gf / played, gaAvg: ga / played };
}

const clampLambda = (v: number): number => Math.min(LAMBDA_MAX, Math.max(LAMBDA_MIN, v));

function liveProxy(xg: unknown, shotsOnTarget: unknown): number | null {
  if (xg != null) return xg as number;
  if (shotsOnTarget != null) return (shotsOnTarget as number) * SHOT_ON_TARGET_XG;
  return null;
}

export function expectedGoals(
  home: FormSummary | null | undefined,
  away: FormSummary | null | undefined,
  live?: LiveStats | null,
  elapsed?: number | null,
): ExpectedGoals | null {
  if (!home || !away) return null;
  let lh = ((home.gfAvg + away.gaAvg) / 2) * HOME_FACTOR;
  let la = ((away.gfAvg + home.gaAvg) / 2) * AWAY_FACTOR;
  let blended = false;
  const ph = live ? liveProxy(live.homeXg, live.homeShotsOnTarget) : null;
  const pa = live ? liveProxy(live.awayXg, live.awayShotsOnTarget) : null;
  if (finite(elapsed) && elapsed > LIVE_AFTER_MINUTE && finite(ph) && finite(pa) && ph >= 0 && pa >= 0) {
    lh = (1 - LIVE_WEIGHT) * lh + LIVE_WEIGHT * ((ph / elapsed) * 90);
    la = (1 - LIVE_WEIGHT) * la + LIVE_WEIGHT * ((pa / elapsed) * 90);
    blended = true;
  }
  return { home: clampLambda(lh), away: clampLambda(la), blended };
}

/**
 * Minutes of play left with the usual stoppage time, or null unless the match
 * is in play with a known clock. The clock may stand at 45 or 90 through
 * stoppage time, so the allowance is kept in full there.
 */
export function remainingMinutes(state: MatchState | null | undefined): number | null {
  if (!state) return null;
  if (state.status === 'PAUSED' || state.statusShort === 'HT') return 45 + SECOND_HALF_STOPPAGE;
  if (state.status !== 'IN_PLAY' || !finite(state.elapsed)) return null;
  const e = Math.max(0, state.elapsed);
  const firstHalf = state.statusShort === '1H' || (state.statusShort !== '2H' && e <= 45);
  if (firstHalf) return Math.max(0, 45 - e) + FIRST_HALF_STOPPAGE + 45 + SECOND_HALF_STOPPAGE;
  return Math.max(0, 90 - e) + SECOND_HALF_STOPPAGE;
}

/** The in-play state to condition on: a known score and time left; null before kick-off. */
export function inPlayState(lambdas: ExpectedGoals, state: MatchState | null | undefined): InPlay | null {
  const remaining = remainingMinutes(state);
  const score = parseFulltime(state?.score);
  if (remaining == null || !score) return null;
  if (![score.home, score.away].every((n) => Number.isInteger(n) && n >= 0)) return null;
  const share = Math.min(1, remaining / MATCH_MINUTES);
  return { score: { ...score }, remaining, home: lambdas.home * share, away: lambdas.away * share };
}
