import { describe, expect, it } from 'vitest';
import { fulltimeText, scoreText } from '../core/matches';
import {
  DAY_HEIGHT,
  ROW_HEIGHT,
  cornerCardLines,
  dayLabel,
  eventChipText,
  eventSide,
  flashFor,
  formatShare,
  h2hDate,
  h2hScore,
  h2hSummary,
  hoverCardWidth,
  itemWindow,
  kickoffCell,
  layoutItems,
  placeHoverCard,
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

describe('hover card placement', () => {
  // A row 50 px high at 400–450 in a 1024×740 window; the list's column spans 0–588.
  const row = { px: 300, rowTop: 400, rowBottom: 450, colLeft: 0, colRight: 588 };
  const win = { w: 1024, h: 740 };
  it.each([
    { name: 'below its row when it fits', a: row, card: { w: 572, h: 250 }, want: { x: 8, y: 454, maxHeight: null } },
    {
      name: 'above its row when only that side holds it',
      a: row,
      card: { w: 572, h: 380 },
      want: { x: 8, y: 16, maxHeight: null },
    },
    {
      name: 'on the roomier side, capped, when no side holds it',
      a: row,
      card: { w: 572, h: 600 },
      want: { x: 8, y: 8, maxHeight: 388 },
    },
    {
      name: 'a row near the top: below, capped to the room down to the window edge',
      a: { ...row, rowTop: 150, rowBottom: 200 },
      card: { w: 440, h: 600 },
      want: { x: 140, y: 204, maxHeight: 528 },
    },
    {
      name: 'never past the column into the detail pane',
      a: { ...row, px: 560, colRight: 919 },
      card: { w: 680, h: 200 },
      want: { x: 231, y: 454, maxHeight: null },
    },
  ])('$name', ({ a, card, want }) => {
    const got = placeHoverCard(a, card, win);
    expect(got).toEqual(want);
    // Inside the window, clear of the row, inside the column.
    const h = got.maxHeight ?? card.h;
    expect(got.y).toBeGreaterThanOrEqual(0);
    expect(got.y + h).toBeLessThanOrEqual(win.h);
    expect(got.y + h <= a.rowTop || got.y >= a.rowBottom).toBe(true);
    expect(got.x + card.w).toBeLessThanOrEqual(a.colRight);
  });

  it('is two columns wide where the list allows, 440 px at least', () => {
    expect([hoverCardWidth(560), hoverCardWidth(588), hoverCardWidth(919)]).toEqual([544, 572, 680]);
    expect(hoverCardWidth(300)).toBe(440);
  });
});

describe('day headers and the time cell', () => {
  // Local times: the viewer's own day decides "today".
  const now = new Date(2026, 11, 14, 12, 0).getTime(); // Monday 14 December
  const at = (d: number, h: number) => new Date(2026, 11, d, h, 30).getTime();
  const rows = [
    { id: 'p', k: at(20, 9) },
    { id: 'a', k: at(14, 13) },
    { id: 'b', k: at(14, 20) },
    { id: 'c', k: at(15, 1) },
    { id: 'd', k: at(15, 19) },
    { id: 'e', k: at(17, 10) },
    { id: 'f', k: at(13, 21) },
  ];
  const layout = (dayHeaders: boolean) =>
    layoutItems(rows, { dayHeaders, pinned: new Set(['p']), kickoffMs: (m) => m.k, now });

  it('opens each later day with a header, none for a first run of today or among pins', () => {
    const { items, total } = layout(true);
    expect(items.map((it) => (it.kind === 'day' ? it.label : it.key))).toEqual([
      'p',
      'a',
      'b',
      '12月15日 周二 · 明天',
      'c',
      'd',
      '12月17日 周四',
      'e',
      '12月13日 周日 · 昨天',
      'f',
    ]);
    // Offsets follow the heights: rows 50 px, headers 26 px.
    expect(items.map((it) => it.top)).toEqual([0, 50, 100, 150, 176, 226, 276, 302, 352, 378]);
    expect(total).toBe(7 * ROW_HEIGHT + 3 * DAY_HEIGHT);
  });

  it('has no headers in an order that does not run by time', () => {
    const { items, total } = layout(false);
    expect(items.every((it) => it.kind === 'row')).toBe(true);
    expect(total).toBe(7 * ROW_HEIGHT);
  });

  it('labels days relative to today and writes the date above the time of another day', () => {
    expect(dayLabel(at(14, 8), now)).toBe('12月14日 周一 · 今天');
    expect(dayLabel(at(16, 8), now)).toBe('12月16日 周三 · 后天');
    expect(kickoffCell(at(14, 8), now)).toEqual({ date: '', time: '08:30' });
    expect(kickoffCell(at(13, 21), now)).toEqual({ date: '12/13', time: '21:30' });
    expect(kickoffCell(null, now)).toEqual({ date: '', time: '' });
  });

  it('renders only the items that meet the view, headers included', () => {
    const { items } = layout(true);
    // View 160–260 px with no overscan: the header at 150 (ends 176) through the row at 226.
    expect(itemWindow(items, 160, 100, 0)).toEqual({ start: 3, end: 6 });
    expect(itemWindow(items, 0, 60, 0)).toEqual({ start: 0, end: 2 });
    expect(itemWindow(items, 5000, 100, 0)).toEqual({ start: items.length, end: items.length });
  });
});
