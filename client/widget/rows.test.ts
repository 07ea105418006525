import { describe, expect, it } from 'vitest';
import type { TickMatch as SlimMatch } from '../board/board';
import { clockText, oddsLine, orderRows, widgetScore } from './rows';

const score = (h: number, a: number) => JSON.stringify({ fulltime: { home: h, away: a } });

describe('widget rows', () => {
  const slimOf = (id: string, status: string, kickoffTime: string): SlimMatch => ({
    id,
    homeTeamName: 'h',
    awayTeamName: 'a',
    homeTeamNameI18n: null,
    awayTeamNameI18n: null,
    status,
    statusShort: null,
    elapsed: null,
    score: null,
    kickoffTime,
  });

  it('orders pinned, then in play, then not started, then others, then by kickoff', () => {
    const rows = [
      slimOf('f', 'FINISHED', '2026-12-14T08:00:00'),
      slimOf('ns', 'NS', '2026-12-14T12:00:00'),
      slimOf('live-late', 'IN_PLAY', '2026-12-14T10:00:00'),
      slimOf('live-early', 'PAUSED', '2026-12-14T09:00:00'),
      slimOf('pin', 'NS', '2026-12-15T12:00:00'),
    ];
    expect(orderRows(rows, ['pin']).map((r) => r.id)).toEqual(['pin', 'live-early', 'live-late', 'ns', 'f']);
  });

  it.each([
    [{ status: 'PAUSED', statusShort: 'HT', elapsed: 45 }, '中场'],
    [{ status: 'IN_PLAY', statusShort: 'HT', elapsed: 45 }, '中场'],
    [{ status: 'IN_PLAY', statusShort: '2H', elapsed: 67 }, "67'"],
    [{ status: 'IN_PLAY', statusShort: '2H', elapsed: null }, '2H'],
    [{ status: 'IN_PLAY', statusShort: null, elapsed: null }, '进行中'],
    [{ status: 'NS', statusShort: null, elapsed: null, kickoffTime: 'garbage' }, '未开赛'],
    [{ status: 'FINISHED', statusShort: 'FT', elapsed: 90 }, '完'],
    [{ status: 'POSTPONED', statusShort: null, elapsed: null }, 'POSTPONED'],
    [{ status: 'CANCELLED', statusShort: '取消', elapsed: null }, '取消'],
  ])('clock %o → %s', (m, text) => {
    expect(clockText({ kickoffTime: '2026-12-14T10:00:00', ...m } as SlimMatch)).toBe(text);
  });

  it('shows the kickoff time of day for matches not started', () => {
    expect(
      clockText({ status: 'NS', statusShort: null, elapsed: null, kickoffTime: '2026-12-14T10:05:00' } as SlimMatch),
    ).toMatch(/^\d\d:05$/);
  });

  it.each([
    [score(2, 1), '2 : 1'],
    [JSON.stringify({ fulltime: { home: null, away: 1 } }), '-'],
    ['not json', '-'],
    [null, '-'],
  ])('score %s → %s', (s, text) => {
    expect(widgetScore(s)).toBe(text);
  });

  it('odds line: both parts, over/under alone still led by the separator, none without an entry', () => {
    const ah = { label: '-0.5', homeOdd: '1.90', awayOdd: '1.95', line: -0.5, homeLets: true };
    const ou = { label: '2.5', overOdd: '1.85', underOdd: '2.00', line: 2.5 };
    expect(oddsLine({ ah, ou })).toBe('亚 -0.5 1.90/1.95 · 大 2.5 1.85/2.00');
    expect(oddsLine({ ah: null, ou })).toBe(' · 大 2.5 1.85/2.00');
    expect(oddsLine(undefined)).toBe('');
  });
});
