// Every sentence of the 量化 tab: the model's numbers in words, always as
// analysis reference, never as a prediction.
import { bookmakerLabel, marketLabel, selectionLabel } from '../../core/names';
import { firstNumber } from '../records';
import { topEdge, type ConsensusLevel, type ConsensusNumbers, type EdgeNumbers } from './edges';
import { SMALL_SAMPLE, type InPlay } from './form';
import type { QuantNumbers } from './model';
import type { MovementNumbers } from './movement';

export const MARGIN_WARNING = 0.08;

export const CAVEAT_LIVE_BLEND = '进行中比赛：预期进球已按现场 xG 分钟速率修正（权重 0.5），xG 本身存在统计误差。';
export const CAVEAT_NO_ODDS = '缺少可用即时赔率，无法对比市场公平概率。';
export const CAVEAT_NO_HISTORY = '暂无盘口历史，无法分析开盘→即时变动。';
export const CAVEAT_HEURISTIC = '泊松模型为启发式估算（近 10 场进失球 + 经验主客系数），仅供分析参考，不代表比赛结果。';
export const CAVEAT_SHOTS_PROXY = '现场 xG 缺失：预期进球以射正×0.30 作代理估算，误差大于真 xG。';

export interface Edge {
  value: string;
  label: string;
  model: number;
  fair: number;
  edge: number;
  valueRef: boolean;
  text: string;
}

export interface Consensus extends ConsensusNumbers {
  text: string;
}

export interface Movement extends MovementNumbers {
  text: string;
}

export interface QuantModel extends Pick<
  QuantNumbers,
  'lambdas' | 'probabilities' | 'ouLine' | 'homePlayed' | 'awayPlayed' | 'inPlay'
> {
  edges: Edge[];
  movement: Movement[];
  caveats: string[];
  consensus: Consensus[];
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

/** Value × 100 with one decimal and "%". */
export function pct(v: number): string {
  // 1 − p of a grid that sums to 1 plus rounding error is a hair below zero: no "-0.0%".
  return `${(v * 100).toFixed(1).replace(/^-(0\.0)$/, '$1')}%`;
}

/** Signed percent: "+" for zero and above, a negative value carries its minus. */
export function signedPct(v: number): string {
  return `${v >= 0 ? '+' : ''}${pct(v)}`;
}

/** The tooltip of a gap's badge. */
export const edgeTip = (edge: number): string => `模型与市场分歧 ${signedPct(edge)}，仅供分析参考`;

const WDW_LABELS: Readonly<Record<string, string>> = { Home: '主胜', Draw: '平局', Away: '客胜' };

/** The selection as the tab names it: 主胜, 大 2.5, 主 -0.5. */
export function edgeLabel(e: Pick<EdgeNumbers, 'market' | 'value'>): string {
  if (e.market === 'WIN_DRAW_WIN') return WDW_LABELS[e.value] ?? e.value;
  if (e.market === 'TOTAL_GOALS') return `${e.value.startsWith('Over') ? '大' : '小'} ${firstNumber(e.value)}`;
  return selectionLabel('Asian Handicap', e.value);
}

export function explainEdge(e: EdgeNumbers): Edge {
  const label = edgeLabel(e);
  const text =
    `${label}：模型 ${pct(e.model)} vs 市场公平 ${pct(e.fair)}，差 ${signedPct(e.edge)}` +
    (e.valueRef ? '（价值参考）' : '');
  return { value: e.value, label, model: e.model, fair: e.fair, edge: e.edge, valueRef: e.valueRef, text };
}

const LEVEL_WORDS: Readonly<Record<ConsensusLevel, string>> = {
  converged: '共识强',
  mixed: '略有分歧',
  split: '分歧较大',
};

export function explainConsensus(c: ConsensusNumbers): Consensus {
  const text = `${marketLabel(c.market)}：${c.books} 家机构公平概率均值 ${pct(c.mean)}，极差 ${pct(c.spread)}（${LEVEL_WORDS[c.level]}）`;
  return { ...c, text };
}

export function explainMovement(m: MovementNumbers): Movement {
  const name = m.market == null ? '全部盘口' : marketLabel(m.market);
  if (m.bookmakers === 0) return { ...m, text: `${name}：暂无盘口历史` };
  let text = `${name}：${m.bookmakers} 家公司覆盖`;
  if (m.changed > 0) {
    text += `，${m.changed} 项水位有变动`;
    if (m.direction === 'up') text += `，主选项水位多数上调（${m.upBooks} 家同向）`;
    else if (m.direction === 'down') text += `，主选项水位多数下调（${m.downBooks} 家同向）`;
    else if (m.direction === 'mixed') text += `，方向分歧（上调 ${m.upBooks} 家 / 下调 ${m.downBooks} 家）`;
    else text += '，净变动归零（往返波动）';
  } else {
    text += '，开盘至今水位无变动';
  }
  if (m.lineMoves.length > 0)
    text += `；盘口线 ${m.lineMoves.map((x) => `${bookmakerLabel(x.bookmaker)} ${x.from}→${x.to}`).join('、')}`;
  return { ...m, text };
}

export function inPlayCaveat(p: InPlay): string {
  const minutes = Math.max(1, Math.round(p.remaining));
  return `按当前比分 ${p.score.home}:${p.score.away}、剩余约 ${minutes} 分钟计算（含预计补时），概率为终场结果。`;
}

function formCaveat(side: '主队' | '客队', played: number | null): string | null {
  if (played == null) return `${side}近况数据缺失，无法建立泊松模型。`;
  if (played < SMALL_SAMPLE) return `${side}近况样本仅 ${played} 场（不足 6 场），预测可靠性下降。`;
  return null;
}

/** What the numbers rest on and what they lack, in the order a reader needs it. */
export function caveatsOf(n: QuantNumbers): string[] {
  const out: (string | null)[] = [];
  // Said first: every number below reads differently once the score is in.
  if (n.inPlay) out.push(inPlayCaveat(n.inPlay));
  out.push(formCaveat('主队', n.homePlayed), formCaveat('客队', n.awayPlayed));
  if (n.lambdas?.blended) out.push(CAVEAT_LIVE_BLEND);
  if (!n.wdw && !n.totals) out.push(CAVEAT_NO_ODDS);
  if (n.wdw && n.wdw.overround > MARGIN_WARNING)
    out.push(`胜平负市场抽水 ${(n.wdw.overround * 100).toFixed(1)}%，公平概率为比例法近似。`);
  const split = n.consensus.filter((c) => c.level === 'split');
  if (split.length > 0)
    out.push(
      `${split.map((c) => marketLabel(c.market)).join('、')}机构分歧较大（公平概率极差 ≥12%），价值参考请降权。`,
    );
  if (n.movement.length === 0) out.push(CAVEAT_NO_HISTORY);
  out.push(CAVEAT_HEURISTIC);
  if (n.shotsProxy) out.push(CAVEAT_SHOTS_PROXY);
  return out.filter((c): c is string => c != null);
}

export function explainModel(n: QuantNumbers): QuantModel {
  return {
    lambdas: n.lambdas,
    probabilities: n.probabilities,
    edges: n.edges.map(explainEdge),
    movement: n.movement.map(explainMovement),
    caveats: caveatsOf(n),
    ouLine: n.ouLine,
    homePlayed: n.homePlayed,
    awayPlayed: n.awayPlayed,
    consensus: n.consensus.map(explainConsensus),
    inPlay: n.inPlay,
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

function pickReasons(model: QuantModel, kind: TopPick['kind'], pick: Edge, market: PickMarket): string[] {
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
  reasons.push(movementNote(model.movement, market, pick.value));
  if (model.lambdas?.blended) reasons.push(CAVEAT_LIVE_BLEND);
  reasons.push('启发式估算，仅供分析参考。');
  return reasons;
}

/** The one reference direction, among the selections a pick can name (win-draw-win and totals). */
export function pickTopDirection(model: QuantModel | null | undefined): TopPick | null {
  if (!model) return null;
  const top = topEdge(model.edges.filter((e) => selectionOf(e.value) != null));
  if (!top) return null;
  const { kind, edge: pick } = top;
  const sel = selectionOf(pick.value)!;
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
    reasons: pickReasons(model, kind, pick, sel.market),
  };
}
