import { describe, expect, it } from 'vitest';
import { fulltimeText, scoreText } from '../core/matches';
import {
  cornerCardLines,
  eventChipText,
  eventSide,
  flashFor,
  formatShare,
  h2hDate,
  h2hScore,
  h2hSummary,
  hoverCardPosition,
  possessionBlock,
  priceSignature,
  rowWindow,
  scoreCell,
  scrollToRow,
  staleBadge,
  statusLabel,
  type H2hRow,
  type MainOdds,
} from './table';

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

describe('price flashes', () => {
  const s = (homeOdd: string | null, label = '-0.5', over = '1.90', ouLabel = '2.5'): MainOdds => ({
    ah: homeOdd === null ? null : { homeOdd, awayOdd: '1.95', line: -0.5, label },
    ou: { overOdd: over, underOdd: '1.90', line: 2.5, label: ouLabel },
  });
  it.each([
    { name: 'first summary never flashes', old: undefined, next: s('1.95'), out: null },
    { name: 'unchanged', old: priceSignature(s('1.95')), next: s('1.95'), out: null },
    { name: 'handicap price falls → down', old: priceSignature(s('1.95')), next: s('1.90'), out: 'down' },
    { name: 'handicap price rises → up', old: priceSignature(s('1.90')), next: s('1.95'), out: 'up' },
    { name: 'handicap disappears → up', old: priceSignature(s('1.95')), next: s(null), out: 'up' },
    {
      name: 'only over/under changes → up',
      old: priceSignature(s('1.95')),
      next: s('1.95', '-0.5', '2.00'),
      out: 'up',
    },
    { name: 'handicap appears from empty → up', old: priceSignature(s(null)), next: s('1.80'), out: 'up' },
  ])('$name', ({ old, next, out }) => {
    expect(flashFor(old, next)).toBe(out);
  });

  it('signature joins the four parts with empty text for missing ones', () => {
    expect(priceSignature({ ah: null, ou: null })).toBe('|||');
    expect(priceSignature(s('1.95'))).toBe('1.95|-0.5|1.90|2.5');
  });
});

describe('hover card', () => {
  it.each([
    [100, 100, 1920, 1080, { x: 112, y: 112 }],
    [1900, 1070, 1920, 1080, { x: 1460, y: 760 }],
  ])('pointer %d,%d in %dx%d', (x, y, w, h, out) => {
    expect(hoverCardPosition(x, y, w, h)).toEqual(out);
  });

  it('summarises only scored rows: four of five, outcomes from the reference team', () => {
    const rows: H2hRow[] = [
      { homeScore: 2, awayScore: 1, winner: 'HOME', referenceTeamIsHome: true },
      { homeScore: 0, awayScore: 3, winner: 'AWAY', referenceTeamIsHome: false },
      { homeScore: 1, awayScore: 1, winner: 'DRAW', referenceTeamIsHome: true },
      { homeScore: 2, awayScore: 0, winner: 'HOME', referenceTeamIsHome: false },
      { homeScore: null, awayScore: null, winner: null, referenceTeamIsHome: true },
    ];
    expect(h2hSummary(rows)).toEqual({ n: 4, win: 2, draw: 1, loss: 1, over: 2, odd: 2 });
  });

  it.each([
    [1, 3, '33.3%'],
    [2, 4, '50.0%'],
    [0, 0, '0%'],
  ])('formatShare(%d, %d) = %s', (c, n, out) => {
    expect(formatShare(c, n)).toBe(out);
  });

  it('formats date, score and event chips', () => {
    expect(h2hDate('2024-03-15T19:00:00')).toBe('24-03-15');
    expect(h2hScore({ homeScore: 2, awayScore: null })).toBe('2–-');
    expect(eventChipText({ minute: 45, extra: 2, type: 'GOAL' })).toBe("45+2' 进球");
    expect(eventChipText({ minute: 12, type: 'THROW_IN' })).toBe("12' THROW_IN");
    expect(eventSide({ teamId: 5 }, '5', 6)).toBe('home');
    expect(eventSide({ teamId: 6 }, '5', 6)).toBe('away');
    expect(eventSide({}, '5', 6)).toBe(null);
  });

  it('possession block lists only present stats', () => {
    expect(possessionBlock({ homeShots: 3 })).toBeNull();
    expect(
      possessionBlock({ homePossession: 58, awayPossession: 42, homeShots: 7, homeAttacks: 40, awayAttacks: 31 }),
    ).toEqual({
      home: 58,
      text: '58% / 42%',
      extras: ['射 7--', '攻 40-31'],
    });
  });
});

describe('row window', () => {
  it.each([
    { name: 'top of a long list', count: 1200, top: 0, h: 500, out: { start: 0, end: 18 } },
    { name: 'scrolled into the middle', count: 1200, top: 5000, h: 500, out: { start: 92, end: 118 } },
    { name: 'scrolled to the end', count: 1200, top: 59_500, h: 500, out: { start: 1182, end: 1200 } },
    { name: 'short list', count: 5, top: 0, h: 500, out: { start: 0, end: 5 } },
    { name: 'height not known yet', count: 1200, top: 0, h: 0, out: { start: 0, end: 48 } },
    { name: 'empty list', count: 0, top: 0, h: 500, out: { start: 0, end: 0 } },
  ])('$name', ({ count, top, h, out }) => {
    expect(rowWindow(count, top, h)).toEqual(out);
  });
});

describe('scrollToRow', () => {
  // rows of 50 px under a 30 px header in a 330 px view: 6 whole rows fit
  it.each([
    [0, 0, null],
    [5, 0, null],
    [6, 0, 50],
    [10, 0, 250],
    [3, 200, 150],
    [4, 200, null],
    [9, 200, null],
    [10, 200, 250],
  ])('row %i at scroll %i → %s', (index, scrollTop, want) => {
    expect(scrollToRow(index, scrollTop, 330, 30, 50)).toBe(want);
  });
});
