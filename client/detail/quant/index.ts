// Heuristic quant model of one match: Poisson expected goals from recent
// form (optionally corrected by the live xG rate), set against the
// bookmakers' margin-free prices. In play the goals still to come are scaled
// to the time left and added to the current score, because the prices it is
// compared with are in-play prices. Everything here is analysis reference.
import { bookmakerLabel, marketLabel } from '../../core/names';
import { buildHistoryRows, historyMarkets } from '../history';
import {
  firstNumber,
  latestMarketOdds,
  latestPerBookmaker,
  type MarketRecord,
  type OutcomeItem,
  type SnapshotPoint,
} from '../records';

export const FORM_WINDOW = 10;
export const HOME_FACTOR = 1.15;
export const AWAY_FACTOR = 0.95;
export const LAMBDA_MIN = 0.2;
export const LAMBDA_MAX = 4;
export const LIVE_AFTER_MINUTE = 30;
export const LIVE_WEIGHT = 0.5;
export const SHOT_ON_TARGET_XG = 0.3;
export const MAX_GOALS = 10;
export const EDGE_MENTION = 0.05;
export const EDGE_TOLERANCE = 1e-9;
export const MARGIN_WARNING = 0.08;
export const SMALL_SAMPLE = 6;
export const DEFAULT_GOAL_LINE = 2.5;
export const QUANT_REFRESH_MS = 20000;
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

export interface ScorePair {
  home: number;
  away: number;
}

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

export interface Probabilities {
  matrix: number[][];
  totals: number[];
  pHome: number;
  pDraw: number;
  pAway: number;
  pOver25: number;
  pUnder25: number;
  pBTTS: number;
}

export interface FairItem {
  value: string;
  odd: number;
  implied: number;
  fair: number;
}

export interface FairSet {
  items: FairItem[];
  overround: number;
}

export interface Edge {
  value: string;
  label: string;
  model: number;
  fair: number;
  edge: number;
  valueRef: boolean;
  text: string;
}

export type ConsensusLevel = 'converged' | 'mixed' | 'split';

export interface Consensus {
  market: string;
  books: number;
  mean: number;
  spread: number;
  level: ConsensusLevel;
  text: string;
}

export type Direction = 'flat' | 'up' | 'down' | 'mixed';

export interface LineMove {
  bookmaker: string;
  from: number;
  to: number;
}

export interface Movement {
  market: string | null;
  bookmakers: number;
  changed: number;
  upBooks: number;
  downBooks: number;
  consensus: number;
  direction: Direction;
  lineMoves: LineMove[];
  text: string;
}

export interface QuantModel {
  lambdas: ExpectedGoals | null;
  probabilities: Probabilities | null;
  edges: Edge[];
  movement: Movement[];
  caveats: string[];
  ouLine: number | null;
  homePlayed: number | null;
  awayPlayed: number | null;
  consensus: Consensus[];
  /** Set when the probabilities start from the current score. */
  inPlay: InPlay | null;
}

export type PickMarket = 'WIN_DRAW_WIN' | 'TOTAL_GOALS';
export type PickSelection = 'HOME' | 'DRAW' | 'AWAY' | 'OVER' | 'UNDER';

export interface TopPick {
  kind: 'value' | 'probability';
  market: PickMarket;
  value: string;
  label: string;
  selection: PickSelection;
  handicapLine: number | null;
  edge: number;
  model: number;
  fair: number;
  reasons: string[];
}

export const CAVEAT_LIVE_BLEND = '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。';
export const CAVEAT_NO_ODDS = '缺少可用即时赔率，无法对比市场公平概率。';
export const CAVEAT_NO_HISTORY = '暂无盘口历史，无法分析开盘→即时变动。';
export const CAVEAT_HEURISTIC = '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。';
export const CAVEAT_SHOTS_PROXY = '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。';

/** Value × 100 with one decimal and "%". */
export function pct(v: number): string {
  // 1 − p of a grid that sums to 1 plus rounding error is a hair below zero: no "-0.0%".
  return `${(v * 100).toFixed(1).replace(/^-(0\.0)$/, '$1')}%`;
}

/** Signed percent: "+" for zero and above, a negative value carries its minus. */
export function signedPct(v: number): string {
  return `${v >= 0 ? '+' : ''}${pct(v)}`;
}

function finite(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function sameId(a: unknown, b: unknown): boolean {
  return a != null && b != null && String(a) === String(b);
}

/** `fulltime` of a score text when both sides are finite numbers. */
function fulltimeOf(score: unknown): ScorePair | null {
  if (typeof score !== 'string') return null;
  let ft: { home?: unknown; away?: unknown } | undefined;
  try {
    const parsed: unknown = JSON.parse(score);
    ft = (parsed as { fulltime?: { home?: unknown; away?: unknown } } | null)?.fulltime;
  } catch {
    return null;
  }
  if (!ft || !finite(ft.home) || !finite(ft.away)) return null;
  return { home: ft.home, away: ft.away };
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
    const ft = fulltimeOf(entry.score);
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

function goalDistribution(lambda: number): number[] {
  const l = finite(lambda) && lambda > 0 ? lambda : 0;
  const p = [Math.exp(-l)];
  for (let k = 1; k <= MAX_GOALS; k++) p.push((p[k - 1] * l) / k);
  return p;
}

/**
 * Grid of final scores: 0–10 more goals per side on top of `from` (the current
 * score in play, else 0:0); the mass beyond ten more goals is left out, not
 * rescaled. Every market reads this one grid.
 */
export function poissonGrid(
  lambdaHome: number,
  lambdaAway: number,
  from: ScorePair = { home: 0, away: 0 },
): Probabilities {
  const ph = goalDistribution(lambdaHome);
  const pa = goalDistribution(lambdaAway);
  const totals = new Array<number>(from.home + from.away + MAX_GOALS * 2 + 1).fill(0);
  const matrix = Array.from({ length: from.home + MAX_GOALS + 1 }, () =>
    new Array<number>(from.away + MAX_GOALS + 1).fill(0),
  );
  let pHome = 0,
    pDraw = 0,
    pAway = 0,
    pOver25 = 0,
    pUnder25 = 0,
    pBTTS = 0;
  for (let i = 0; i <= MAX_GOALS; i++) {
    for (let j = 0; j <= MAX_GOALS; j++) {
      const c = ph[i] * pa[j];
      const h = from.home + i;
      const a = from.away + j;
      matrix[h][a] = c;
      if (h > a) pHome += c;
      else if (h === a) pDraw += c;
      else pAway += c;
      if (h + a >= 3) pOver25 += c;
      else pUnder25 += c;
      if (h >= 1 && a >= 1) pBTTS += c;
      totals[h + a] += c;
    }
  }
  return { matrix, totals, pHome, pDraw, pAway, pOver25, pUnder25, pBTTS };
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
  const score = fulltimeOf(state?.score);
  if (remaining == null || !score) return null;
  if (![score.home, score.away].every((n) => Number.isInteger(n) && n >= 0)) return null;
  const share = Math.min(1, remaining / MATCH_MINUTES);
  return { score, remaining, home: lambdas.home * share, away: lambdas.away * share };
}

export function inPlayCaveat(p: InPlay): string {
  const minutes = Math.max(1, Math.round(p.remaining));
  return `按当前比分 ${p.score.home}:${p.score.away}、剩余约 ${minutes} 分钟计算（含预计补时），概率为终场结果。`;
}

/** P(total goals over the line); a quarter line averages its two half lines. */
export function overProbability(totals: number[] | null | undefined, line: number): number {
  if (!Array.isArray(totals) || totals.length === 0 || !finite(line)) return 0;
  const above = (x: number): number => {
    let s = 0;
    for (let i = Math.max(0, Math.floor(x) + 1); i < totals.length; i++) s += totals[i];
    return s;
  };
  const q = line * 4;
  if (Number.isInteger(q) && Math.abs(q) % 2 === 1) return (above(line - 0.25) + above(line + 0.25)) / 2;
  return above(line);
}

/** Margin removed proportionally: fair = implied / sum of implied. */
export function fairProbabilities(items: unknown): FairSet | null {
  if (!Array.isArray(items)) return null;
  const kept: { value: string; odd: number; implied: number }[] = [];
  for (const it of items as Array<Partial<OutcomeItem> | null>) {
    if (!it || typeof it.value !== 'string' || it.value === '') continue;
    const odd = Number(it.odd);
    if (!Number.isFinite(odd) || odd <= 1) continue;
    kept.push({ value: it.value, odd, implied: 1 / odd });
  }
  if (kept.length === 0) return null;
  const s = kept.reduce((acc, k) => acc + k.implied, 0);
  return { items: kept.map((k) => ({ ...k, fair: k.implied / s })), overround: s - 1 };
}

const WDW_LABELS: Readonly<Record<string, [keyof Probabilities, string]>> = {
  Home: ['pHome', '主胜'],
  Draw: ['pDraw', '平局'],
  Away: ['pAway', '客胜'],
};

export function isValueRef(edge: number): boolean {
  return Math.abs(edge) >= EDGE_MENTION - EDGE_TOLERANCE;
}

export function modelEdges(probs: Probabilities | null | undefined, set: FairSet | null | undefined): Edge[] {
  if (!probs || !set || set.items.length === 0) return [];
  const isWdw = set.items.some((i) => Object.hasOwn(WDW_LABELS, i.value));
  const isTotals = set.items.some((i) => i.value.startsWith('Over') || i.value.startsWith('Under'));
  const out: Edge[] = [];
  for (const item of set.items) {
    let model: number;
    let label: string;
    if (isWdw) {
      if (!Object.hasOwn(WDW_LABELS, item.value)) continue;
      const [key, l] = WDW_LABELS[item.value];
      model = probs[key] as number;
      label = l;
    } else if (isTotals) {
      const line = firstNumber(item.value);
      if (line == null) continue;
      if (item.value.startsWith('Over')) {
        model = overProbability(probs.totals, line);
        label = `大 ${line}`;
      } else if (item.value.startsWith('Under')) {
        model = 1 - overProbability(probs.totals, line);
        label = `小 ${line}`;
      } else continue;
    } else continue;
    const edge = model - item.fair;
    const valueRef = isValueRef(edge);
    const text =
      `${label}：模型 ${pct(model)} vs 市场公平 ${pct(item.fair)}，差 ${signedPct(edge)}` +
      (valueRef ? '（价值参考）' : '');
    out.push({ value: item.value, label, model, fair: item.fair, edge, valueRef, text });
  }
  return out;
}

const LEVEL_WORDS: Readonly<Record<ConsensusLevel, string>> = {
  converged: '共识强',
  mixed: '略有分歧',
  split: '分歧较大',
};

export function bookmakerConsensus(
  markets: MarketRecord[] | null | undefined,
  market: string,
  prefix: string,
): Consensus | null {
  if (!Array.isArray(markets)) return null;
  const m = markets.find((x) => x && x.market === market);
  if (!m || !Array.isArray(m.bookmakers) || m.bookmakers.length === 0) return null;
  const fairs: number[] = [];
  for (const { items } of latestPerBookmaker(m.bookmakers).values()) {
    const set = fairProbabilities(items);
    const hit = set?.items.find((i) => i.value === prefix || i.value.startsWith(`${prefix} `));
    if (hit) fairs.push(hit.fair);
  }
  if (fairs.length === 0) return null;
  const mean = fairs.reduce((a, b) => a + b, 0) / fairs.length;
  const spread = Math.max(...fairs) - Math.min(...fairs);
  const level: ConsensusLevel = spread < 0.05 ? 'converged' : spread < 0.12 ? 'mixed' : 'split';
  const text = `${marketLabel(market)}：${fairs.length} 家机构公平概率均值 ${pct(mean)}，极差 ${pct(spread)}（${LEVEL_WORDS[level]}）`;
  return { market, books: fairs.length, mean, spread, level, text };
}

export function movementSummary(points: SnapshotPoint[] | null | undefined, market: string | null): Movement {
  const name = market == null ? '全部盘口' : marketLabel(market);
  const rows = Array.isArray(points) && points.length > 0 ? buildHistoryRows(points, market) : [];
  if (rows.length === 0) {
    return {
      market,
      bookmakers: 0,
      changed: 0,
      upBooks: 0,
      downBooks: 0,
      consensus: 0,
      direction: 'flat',
      lineMoves: [],
      text: `${name}：暂无盘口历史`,
    };
  }
  const byBook = new Map<string, typeof rows>();
  for (const r of rows) {
    const list = byBook.get(r.bookmaker) ?? [];
    list.push(r);
    byBook.set(r.bookmaker, list);
  }
  let up = 0,
    down = 0;
  for (const list of byBook.values()) {
    const pick =
      list.find((r) => r.value.startsWith('Home')) ??
      list.find((r) => r.value.startsWith('Over')) ??
      list.find((r) => r.changed) ??
      list[0];
    if (pick.net > 0) up++;
    else if (pick.net < 0) down++;
  }
  const changed = rows.filter((r) => r.changed).length;
  const direction: Direction = up === 0 && down === 0 ? 'flat' : up > down ? 'up' : down > up ? 'down' : 'mixed';

  const pointsByBook = new Map<string, SnapshotPoint[]>();
  for (const p of points ?? []) {
    if (!p || (market != null && p.market !== market)) continue;
    const list = pointsByBook.get(p.bookmaker) ?? [];
    list.push(p);
    pointsByBook.set(p.bookmaker, list);
  }
  const lineMoves: LineMove[] = [];
  for (const [bookmaker, list] of pointsByBook) {
    const sorted = [...list].sort((a, b) => {
      const x = String(a.capturedAt ?? ''),
        y = String(b.capturedAt ?? '');
      return x < y ? -1 : x > y ? 1 : 0;
    });
    const from = sorted[0].handicapLine;
    const to = sorted[sorted.length - 1].handicapLine;
    if (finite(from) && finite(to) && from !== to) lineMoves.push({ bookmaker, from, to });
  }

  let text = `${name}：${byBook.size} 家公司覆盖`;
  if (changed > 0) {
    text += `，${changed} 项水位有变动`;
    if (direction === 'up') text += `，主选项水位多数上调（${up} 家同向）`;
    else if (direction === 'down') text += `，主选项水位多数下调（${down} 家同向）`;
    else if (direction === 'mixed') text += `，方向分歧（上调 ${up} 家 / 下调 ${down} 家）`;
    else text += '，净变动归零（往返波动）';
  } else {
    text += '，开盘至今水位无变动';
  }
  if (lineMoves.length > 0)
    text += `；盘口线 ${lineMoves.map((m) => `${bookmakerLabel(m.bookmaker)} ${m.from}→${m.to}`).join('、')}`;
  return {
    market,
    bookmakers: byBook.size,
    changed,
    upBooks: up,
    downBooks: down,
    consensus: Math.max(up, down),
    direction,
    lineMoves,
    text,
  };
}

export interface QuantInput {
  homeForm: FormSummary | null;
  awayForm: FormSummary | null;
  odds: { markets?: MarketRecord[] | null } | null;
  /** Opening-snapshot points followed by the odds-history points. */
  history: SnapshotPoint[] | null;
  live: LiveStats | null;
  elapsed: number | null;
  /** Status, clock and score of an in-play match; absent before kick-off. */
  state?: MatchState | null;
}

export function buildQuantModel(input: QuantInput): QuantModel {
  const { homeForm, awayForm, live, elapsed } = input;
  const markets = input.odds?.markets ?? null;
  const caveats: string[] = [];

  if (!homeForm) caveats.push('主队近况数据缺失，无法建立泊松模型。');
  else if (homeForm.played < SMALL_SAMPLE)
    caveats.push(`主队近况样本仅 ${homeForm.played} 场（不足 6 场），预测可靠性下降。`);
  if (!awayForm) caveats.push('客队近况数据缺失，无法建立泊松模型。');
  else if (awayForm.played < SMALL_SAMPLE)
    caveats.push(`客队近况样本仅 ${awayForm.played} 场（不足 6 场），预测可靠性下降。`);

  const lambdas = expectedGoals(homeForm, awayForm, live, elapsed);
  if (lambdas?.blended) caveats.push(CAVEAT_LIVE_BLEND);
  const inPlay = lambdas ? inPlayState(lambdas, input.state) : null;
  const probabilities = inPlay
    ? poissonGrid(inPlay.home, inPlay.away, inPlay.score)
    : lambdas
      ? poissonGrid(lambdas.home, lambdas.away)
      : null;
  // Said first: every number below reads differently once the score is in.
  if (inPlay) caveats.unshift(inPlayCaveat(inPlay));

  const wdw = fairProbabilities(latestMarketOdds(markets ?? [], 'Match Winner'));
  const totals =
    fairProbabilities(latestMarketOdds(markets ?? [], 'Goal Line')) ??
    fairProbabilities(latestMarketOdds(markets ?? [], 'Over/Under'));
  if (!wdw && !totals) caveats.push(CAVEAT_NO_ODDS);
  if (wdw && wdw.overround > MARGIN_WARNING)
    caveats.push(`胜平负市场抽水 ${(wdw.overround * 100).toFixed(1)}%，公平概率为比例法近似。`);

  const edges = probabilities ? [...modelEdges(probabilities, wdw), ...modelEdges(probabilities, totals)] : [];

  const consensus = (
    [
      ['Match Winner', 'Home'],
      ['Goal Line', 'Over'],
      ['Asian Handicap', 'Home'],
    ] as const
  )
    .map(([m, prefix]) => bookmakerConsensus(markets, m, prefix))
    .filter((c): c is Consensus => c != null);
  const split = consensus.filter((c) => c.level === 'split');
  if (split.length > 0)
    caveats.push(
      `${split.map((c) => marketLabel(c.market)).join('、')}机构分歧较大（公平概率极差 ≥12%），价值参考请降权。`,
    );

  const history = input.history ?? [];
  const movement = historyMarkets(history).map((m) => movementSummary(history, m));
  if (movement.length === 0) caveats.push(CAVEAT_NO_HISTORY);

  caveats.push(CAVEAT_HEURISTIC);

  const over = totals?.items.find((i) => i.value.startsWith('Over'));
  const ouLine = over ? firstNumber(over.value) : null;

  if (lambdas?.blended && live?.homeXg == null) caveats.push(CAVEAT_SHOTS_PROXY);

  return {
    lambdas,
    probabilities,
    edges,
    movement,
    caveats,
    ouLine,
    homePlayed: homeForm ? homeForm.played : null,
    awayPlayed: awayForm ? awayForm.played : null,
    consensus,
    inPlay,
  };
}

/** The movement reason for a pick's market and selection. */
export function movementNote(movement: Movement[], market: PickMarket, value: string): string {
  const wanted = market === 'WIN_DRAW_WIN' ? ['Match Winner'] : ['Goal Line', 'Over/Under'];
  const m = movement.find((x) => x.market != null && wanted.includes(x.market));
  if (!m || m.bookmakers === 0) return '该玩法暂无盘口历史，无法对比开盘→即时变动。';
  let note = '';
  if (value !== 'Draw' && (m.direction === 'up' || m.direction === 'down')) {
    const primary = value.startsWith('Home') || value.startsWith('Over');
    // A falling price on a side means money towards it.
    const same = (primary && m.direction === 'down') || (!primary && m.direction === 'up');
    note = same ? '，变动与首选方向同向' : '，变动与首选方向反向';
  }
  return `盘口变动：${m.text}${note}。`;
}

function selectionOf(value: string): { market: PickMarket; selection: PickSelection } | null {
  if (value === 'Home') return { market: 'WIN_DRAW_WIN', selection: 'HOME' };
  if (value === 'Draw') return { market: 'WIN_DRAW_WIN', selection: 'DRAW' };
  if (value === 'Away') return { market: 'WIN_DRAW_WIN', selection: 'AWAY' };
  if (value.startsWith('Over')) return { market: 'TOTAL_GOALS', selection: 'OVER' };
  if (value.startsWith('Under')) return { market: 'TOTAL_GOALS', selection: 'UNDER' };
  return null;
}

export function pickTopDirection(model: QuantModel | null | undefined): TopPick | null {
  if (!model || model.edges.length === 0) return null;
  const candidates = model.edges.filter((e) => e.valueRef && e.edge > 0).sort((a, b) => b.edge - a.edge);
  let kind: TopPick['kind'];
  let pick: Edge;
  if (candidates.length > 0) {
    kind = 'value';
    pick = candidates[0];
  } else {
    kind = 'probability';
    pick = model.edges.reduce((best, e) => (e.model > best.model ? e : best));
  }
  const sel = selectionOf(pick.value);
  if (!sel) return null;
  const reasons: string[] = [];
  reasons.push(
    kind === 'value'
      ? `价值首选：${pick.label} 为模型与市场分歧最大的价值方向。`
      : `模型概率首选（无显著价值差）：${pick.label} 为模型概率最高方向。`,
  );
  reasons.push(
    `${pick.label}：模型 ${pct(pick.model)} vs 市场公平 ${pct(pick.fair)}，差 ${pick.edge >= 0 ? '+' : ''}${(pick.edge * 100).toFixed(1)} 个百分点。`,
  );
  if (model.lambdas)
    reasons.push(`预期进球 λ：主 ${model.lambdas.home.toFixed(2)} / 客 ${model.lambdas.away.toFixed(2)}。`);
  if (model.inPlay) {
    const p = model.inPlay;
    reasons.push(inPlayCaveat(p));
    reasons.push(`剩余时间预期进球：主 ${p.home.toFixed(2)} / 客 ${p.away.toFixed(2)}。`);
  }
  const parts: string[] = [];
  if (model.homePlayed != null) parts.push(`主 ${model.homePlayed} 场`);
  if (model.awayPlayed != null) parts.push(`客 ${model.awayPlayed} 场`);
  if (parts.length > 0) {
    reasons.push(`近况样本：${parts.join(' / ')}。`);
    const small = [model.homePlayed, model.awayPlayed].some((n) => n != null && n < SMALL_SAMPLE);
    if (small) reasons.push('样本不足 6 场，预测可靠性下降，请谨慎参考。');
  }
  reasons.push(movementNote(model.movement, sel.market, pick.value));
  if (model.lambdas?.blended) reasons.push(CAVEAT_LIVE_BLEND);
  reasons.push('启发式估算，仅供分析参考。');
  return {
    kind,
    market: sel.market,
    value: pick.value,
    label: pick.label,
    selection: sel.selection,
    handicapLine: sel.market === 'TOTAL_GOALS' ? firstNumber(pick.value) : null,
    edge: pick.edge,
    model: pick.model,
    fair: pick.fair,
    reasons,
  };
}
