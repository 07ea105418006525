import { describe, expect, it } from 'vitest';
import { movementSummary } from '.';
import { hp } from './testing';

describe('movementSummary', () => {
  it.each([
    [
      'majority down with a line move',
      [
        hp(
          'Crown',
          'Asian Handicap',
          '1',
          [
            ['Home -0.5', '1.9'],
            ['Away +0.5', '1.9'],
          ],
          -0.5,
        ),
        hp(
          'Crown',
          'Asian Handicap',
          '2',
          [
            ['Home -0.5', '1.8'],
            ['Away +0.5', '2.0'],
          ],
          -0.75,
        ),
        hp('Bet365', 'Asian Handicap', '1', [['Home -0.5', '1.9']], -0.5),
        hp('Bet365', 'Asian Handicap', '2', [['Home -0.5', '1.85']], -0.5),
      ],
      'down',
      '亚洲让球：2 家公司覆盖，3 项水位有变动，主选项水位多数下调（2 家同向）；盘口线 皇冠 -0.5→-0.75',
    ],
    [
      'split directions',
      [
        hp('Crown', 'Match Winner', '1', [['Home', '2']]),
        hp('Crown', 'Match Winner', '2', [['Home', '2.1']]),
        hp('Bet365', 'Match Winner', '1', [['Home', '2']]),
        hp('Bet365', 'Match Winner', '2', [['Home', '1.9']]),
      ],
      'mixed',
      '胜平负：2 家公司覆盖，2 项水位有变动，方向分歧（上调 1 家 / 下调 1 家）',
    ],
    [
      'a round trip',
      [
        hp('Crown', 'Match Winner', '1', [['Home', '2']]),
        hp('Crown', 'Match Winner', '2', [['Home', '2.1']]),
        hp('Crown', 'Match Winner', '3', [['Home', '2']]),
      ],
      'flat',
      '胜平负：1 家公司覆盖，1 项水位有变动，净变动归零（往返波动）',
    ],
    [
      'no change',
      [hp('Crown', 'Goal Line', '1', [['Over 2.5', '1.9']]), hp('Crown', 'Goal Line', '2', [['Over 2.5', '1.9']])],
      'flat',
      '大小球：1 家公司覆盖，开盘至今水位无变动',
    ],
  ])('%s', (_n, points, direction, text) => {
    const m = movementSummary(points, points[0].market);
    expect(m.direction).toBe(direction);
    expect(m.text).toBe(text);
  });

  it('prefers the Home row, then Over, then a changed row per bookmaker', () => {
    const points = [
      hp('Crown', 'Match Winner', '1', [
        ['Away', '3'],
        ['Home', '2'],
        ['Draw', '3.2'],
      ]),
      hp('Crown', 'Match Winner', '2', [
        ['Away', '2.5'],
        ['Home', '2.2'],
        ['Draw', '3.2'],
      ]),
    ];
    expect(movementSummary(points, 'Match Winner')).toMatchObject({
      upBooks: 1,
      downBooks: 0,
      direction: 'up',
      changed: 2,
      consensus: 1,
    });
  });

  it('reports no history for a market without rows', () => {
    expect(movementSummary([], 'Exotic')).toMatchObject({
      bookmakers: 0,
      direction: 'flat',
      text: 'Exotic：暂无盘口历史',
    });
    expect(movementSummary(null, null).text).toBe('全部盘口：暂无盘口历史');
  });
});
