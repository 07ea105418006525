import { describe, expect, it } from 'vitest';
import { fulltimeText, scoreText } from '../core/matches';
import { cornerCardLines, scoreCell, staleBadge, statusLabel } from './cells';

describe('statusLabel', () => {
  it.each([
    [{ status: 'PAUSED' }, '中场'],
    [{ status: 'IN_PLAY', statusShort: 'HT', elapsed: 45 }, '中场'],
    [{ status: 'FINISHED', statusShort: 'HT' }, '中场'],
    [{ status: 'IN_PLAY', elapsed: 67 }, "67'"],
    [{ status: 'IN_PLAY', statusShort: '1H' }, '上半'],
    [{ status: 'IN_PLAY', statusShort: '2H' }, '下半'],
    [{ status: 'IN_PLAY' }, '进行中'],
    [{ status: 'NS', statusShort: 'NS' }, ''],
    [{ status: 'FINISHED' }, '完'],
    [{ status: 'UNKNOWN', statusReason: 'kickoff_unconfirmed' }, '开赛待确认'],
    [{ status: 'UNKNOWN', statusReason: 'other' }, '结果待确认'],
    [{ status: 'POSTPONED', statusShort: 'PST' }, 'PST'],
    [{ status: 'POSTPONED', statusShort: '' }, 'POSTPONED'],
  ])('%j → %s', (m, text) => {
    expect(statusLabel(m)).toBe(text);
  });
});

describe('score cell', () => {
  const fmt = { scoreText, fulltimeText };
  const htOnly = JSON.stringify({ halftime: { home: 1, away: 0 } });
  const full = JSON.stringify({ fulltime: { home: 2, away: 1 }, halftime: { home: 1, away: 0 } });
  it.each([
    ['IN_PLAY', full, '2 : 1'],
    ['IN_PLAY', htOnly, '1 : 0'],
    ['PAUSED', null, '—'],
    ['FINISHED', htOnly, ''],
    ['FINISHED', full, '2 : 1'],
    ['NS', full, '-'],
  ])('%s %s → %s', (status, score, text) => {
    expect(scoreCell(status, score, fmt)).toBe(text);
  });
});

describe('corners and cards', () => {
  it.each([
    [null, null],
    [
      { homeCorners: 5, awayCorners: 2, homeYellowCards: 1 },
      { corners: '5-2', yellow: '1-0', red: null },
    ],
    [
      { awayCorners: 3, homeRedCards: 0, awayRedCards: 1 },
      { corners: '--3', yellow: '0-0', red: '0-1' },
    ],
  ])('%j', (stats, out) => {
    expect(cornerCardLines(stats)).toEqual(out);
  });
});

describe('stale badge', () => {
  const now = 10_000_000;
  it.each([
    { at: now - 12 * 60_000, live: true, text: '滞后12m' },
    { at: now - 601_000, live: true, text: '滞后10m' },
    { at: now - 600_000, live: true, text: null },
    { at: now - 3_600_000, live: false, text: null },
    { at: null, live: true, text: null },
  ])('at $at live $live', ({ at, live, text }) => {
    const b = staleBadge(at, now, live);
    expect(b?.text ?? null).toBe(text);
    if (b) expect(b.title).toMatch(/^盘口快照滞后 \d+ 分钟（平台滚球供给恢复后自动消失）$/);
  });
});
