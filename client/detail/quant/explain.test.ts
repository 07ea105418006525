import { describe, expect, it } from 'vitest';
import { movementNote, pct, pickTopDirection, type Edge, type QuantModel } from '.';

describe('pct', () => {
  it.each([
    [0.98765, '98.8%'],
    [-0.05, '-5.0%'],
    [1 - (1 + 2 ** -52), '0.0%'], // 1 − a sum a rounding error above one
    [-0.0004, '0.0%'],
    [-0.0006, '-0.1%'],
  ])('%s → %s', (v, text) => {
    expect(pct(v)).toBe(text);
  });
});

describe('pickTopDirection and movementNote', () => {
  const edge = (value: string, label: string, model: number, fair: number): Edge => ({
    value,
    label,
    model,
    fair,
    edge: model - fair,
    valueRef: Math.abs(model - fair) >= 0.05 - 1e-9,
    text: '',
  });
  const base = (edges: Edge[], extra: Partial<QuantModel> = {}): QuantModel => ({
    lambdas: { home: 1.4375, away: 1.1875, blended: false },
    probabilities: null,
    edges,
    movement: [],
    caveats: [],
    ouLine: 2.5,
    homePlayed: 10,
    awayPlayed: 4,
    consensus: [],
    inPlay: null,
    ...extra,
  });

  it('picks the largest positive value edge with every reason in order', () => {
    const p = pickTopDirection(
      base([edge('Home', '主胜', 0.5, 0.44), edge('Over 2.5', '大 2.5', 0.6, 0.52), edge('Away', '客胜', 0.2, 0.3)]),
    );
    expect(p).toMatchObject({
      kind: 'value',
      market: 'TOTAL_GOALS',
      selection: 'OVER',
      handicapLine: 2.5,
      value: 'Over 2.5',
    });
    expect(p?.reasons).toEqual([
      '价值首选：大 2.5 为模型与市场分歧最大的价值方向。',
      '大 2.5：模型 60.0% vs 市场公平 52.0%，差 +8.0 个百分点。',
      '预期进球 λ：主 1.44 / 客 1.19。',
      '近况样本：主 10 场 / 客 4 场。',
      '样本不足 6 场，预测可靠性下降，请谨慎参考。',
      '该玩法暂无盘口历史，无法对比开盘→即时变动。',
      '启发式估算，仅供分析参考。',
    ]);
  });

  it('falls back to the highest model probability, the earlier on a tie', () => {
    const p = pickTopDirection(
      base([edge('Home', '主胜', 0.45, 0.48), edge('Draw', '平局', 0.45, 0.3 + 0.45 - 0.02)], {
        lambdas: null,
        homePlayed: null,
        awayPlayed: null,
      }),
    );
    expect(p).toMatchObject({ kind: 'probability', selection: 'HOME', market: 'WIN_DRAW_WIN', handicapLine: null });
    expect(p?.reasons[0]).toBe('模型概率首选（无显著价值差）：主胜 为模型概率最高方向。');
    expect(p?.reasons[1]).toBe('主胜：模型 45.0% vs 市场公平 48.0%，差 -3.0 个百分点。');
    expect(p?.reasons).toHaveLength(4);
    expect(pickTopDirection(base([]))).toBeNull();
  });

  const moving = (market: string, direction: 'up' | 'down' | 'mixed') => ({
    market,
    bookmakers: 2,
    changed: 2,
    upBooks: 0,
    downBooks: 0,
    consensus: 0,
    direction,
    lineMoves: [],
    text: 'X',
  });

  it.each([
    ['WIN_DRAW_WIN', 'Home', 'Match Winner', 'down', '盘口变动：X，变动与首选方向同向。'],
    ['WIN_DRAW_WIN', 'Home', 'Match Winner', 'up', '盘口变动：X，变动与首选方向反向。'],
    ['WIN_DRAW_WIN', 'Away', 'Match Winner', 'up', '盘口变动：X，变动与首选方向同向。'],
    ['WIN_DRAW_WIN', 'Draw', 'Match Winner', 'down', '盘口变动：X。'],
    ['TOTAL_GOALS', 'Under 2.5', 'Over/Under', 'down', '盘口变动：X，变动与首选方向反向。'],
    ['TOTAL_GOALS', 'Over 2.5', 'Goal Line', 'mixed', '盘口变动：X。'],
    ['TOTAL_GOALS', 'Over 2.5', 'Match Winner', 'down', '该玩法暂无盘口历史，无法对比开盘→即时变动。'],
  ] as const)('%s %s with %s moving %s', (market, value, mm, dir, text) => {
    expect(movementNote([moving(mm, dir)], market, value)).toBe(text);
  });
});
