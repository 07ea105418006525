import { describe, expect, it } from 'vitest';
import { fulltimeText, halftimePair, scoreText } from './scoreText';

describe('scores', () => {
  it.each<[string, string | null, string, string, [number, number] | null]>([
    ['missing', null, '', '', null],
    ['not JSON', '2-1', '', '', null],
    ['flat pair', '{"home":2,"away":1}', '2 : 1', '2 : 1', null],
    ['full and half', '{"fulltime":{"home":3,"away":0},"halftime":{"home":1,"away":0}}', '3 : 0', '3 : 0', [1, 0]],
    [
      'fulltime with a null side falls back to the top level',
      '{"fulltime":{"home":1,"away":null},"home":2,"away":1}',
      '2 : 1',
      '2 : 1',
      null,
    ],
    ['halftime only', '{"halftime":{"home":1,"away":0}}', '', '1 : 0', [1, 0]],
    ['halftime with null', '{"fulltime":{"home":null,"away":null},"halftime":{"home":0,"away":null}}', '', '', null],
    ['zeros count', '{"fulltime":{"home":0,"away":0}}', '0 : 0', '0 : 0', null],
  ])('%s', (_name, score, full, any, half) => {
    expect(fulltimeText(score)).toBe(full);
    expect(scoreText(score)).toBe(any);
    expect(halftimePair(score)).toEqual(half);
  });
});
