import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import H2H from './H2H.vue';
import IntelBrief from './IntelBrief.vue';
import Lineups from './Lineups.vue';
import RecentForm from './RecentForm.vue';
import { formRows, h2hRows, intelLabel, lineupGroups } from './reference';

const ft = (home: number, away: number) => JSON.stringify({ fulltime: { home, away } });
const entry = (homeTeamId: number, score: string, kickoffTime = '2025-03-01T12:00:00') => ({
  homeTeamId,
  homeTeamName: `Team ${homeTeamId}`,
  homeTeamNameI18n: homeTeamId === 9 ? '九队' : null,
  awayTeamName: homeTeamId === 7 ? 'Rivals' : 'Team 7',
  kickoffTime,
  score,
});

describe('formRows', () => {
  it.each([
    ['home win', entry(7, ft(2, 1)), { opponent: 'Rivals', score: '2:1', result: 'W' }],
    ['away loss, I18n opponent', entry(9, ft(3, 0)), { opponent: '九队', score: '3:0', result: 'L' }],
    ['draw', entry(7, ft(1, 1)), { score: '1:1', result: 'D' }],
    ['away win', entry(9, ft(0, 2)), { score: '0:2', result: 'W' }],
    ['unreadable score', entry(7, '{oops'), { score: '—', result: '?' }],
    ['score without fulltime', entry(7, JSON.stringify({ home: 1, away: 0 })), { score: '—', result: '?' }],
  ])('%s', (_n, e, expected) => {
    expect(formRows([e], 7)[0]).toMatchObject(expected);
  });

  it('lists eight rows at most, dated month/day, and nothing without a team id', () => {
    const rows = formRows(
      Array.from({ length: 10 }, () => entry(7, ft(1, 0))),
      7,
    );
    expect(rows).toHaveLength(8);
    expect(rows[0].date).toMatch(/^\d{2}\/\d{2}$/);
    expect(formRows([entry(7, ft(1, 0))], null)).toEqual([]);
  });
});

describe('h2hRows', () => {
  it('limits to ten, writes scores and winners', () => {
    const meetings = Array.from({ length: 12 }, (_v, i) => ({
      id: i,
      matchKickoffTime: '2024-05-06T18:00:00',
      homeTeamName: 'A',
      awayTeamName: 'B',
      homeScore: 2,
      awayScore: 0,
      winner: 'HOME',
    }));
    meetings[1] = { ...meetings[1], homeScore: null as never, winner: 'DRAW' };
    meetings[2] = { ...meetings[2], winner: 'AWAY' };
    const rows = h2hRows(meetings);
    expect(rows).toHaveLength(10);
    expect(rows[0]).toMatchObject({ score: '2 : 0', winner: 'home' });
    expect(rows[0].date).toMatch(/^\d{2}\/\d{2}\/\d{2}$/);
    expect(rows[1]).toMatchObject({ score: '—', winner: null });
    expect(rows[2].winner).toBe('away');
  });
});

describe('lineupGroups and intelLabel', () => {
  it('groups in G, D, M, F order and drops other positions', () => {
    const groups = lineupGroups({
      startXI: [
        { pos: 'F', number: 9, name: 'Nine' },
        { pos: 'G', number: 1, name: 'One' },
        { pos: 'X', number: 5, name: 'Odd' },
        { pos: 'D', number: 4, name: 'Four' },
      ],
    });
    expect(groups.map((g) => [g.label, g.players.map((p) => p.name)])).toEqual([
      ['门将', ['One']],
      ['后卫', ['Four']],
      ['前锋', ['Nine']],
    ]);
    expect(lineupGroups({ startXI: [{ pos: 'S', name: 'x' }] })).toEqual([]);
  });

  it.each([
    ['INJURY', '伤停'],
    ['NEWS', '情报'],
    ['STANDING', '排名'],
    ['WEATHER', '天气'],
    ['TRAVEL', 'TRAVEL'],
  ])('kind %s shows as %s', (kind, label) => expect(intelLabel(kind)).toBe(label));
});

describe('reference views', () => {
  it('RecentForm shows both columns with result badges and an empty column text', () => {
    const w = mount(RecentForm, {
      props: {
        data: { home: [entry(7, ft(2, 1)), entry(7, ft(0, 1))], away: [entry(7, ft(1, 1))] },
        homeTeamId: 7,
        awayTeamId: null,
      },
    });
    const [home, away] = w.findAll('.form-col');
    expect(home.find('h4').text()).toBe('主队近况');
    expect(home.findAll('.res').map((r) => [r.text(), r.classes()])).toEqual([
      ['胜', ['res', 'res-W']],
      ['负', ['res', 'res-L']],
    ]);
    expect(away.text()).toBe('客队近况暂无数据');
  });

  it('H2H marks the winner and shows the empty text', () => {
    const w = mount(H2H, {
      props: {
        data: [
          {
            id: 1,
            matchKickoffTime: '2024-05-06T18:00:00',
            homeTeamName: 'A',
            awayTeamNameI18n: '乙',
            awayTeamName: 'B',
            homeScore: 0,
            awayScore: 1,
            winner: 'AWAY',
          },
        ],
      },
    });
    expect(w.find('.winner').text()).toBe('乙');
    expect(w.find('.score').text()).toBe('0 : 1');
    expect(mount(H2H, { props: { data: [] } }).text()).toBe('历史交锋暂无交锋记录');
  });

  it('Lineups shows meta with dashes and the unpublished text', () => {
    const w = mount(Lineups, {
      props: {
        data: {
          home: {
            teamName: 'Alpha',
            formation: '4-4-2',
            startXI: [
              { pos: 'G', number: 1, name: 'Keeper' },
              { pos: 'M', name: 'NoNumber' },
            ],
          },
          away: { teamName: 'Beta', startXI: [{ pos: 'Q', name: 'x' }] },
        },
      },
    });
    const [home, away] = w.findAll('.lineup-col');
    expect(home.find('h4').text()).toBe('主队 Alpha');
    expect(home.find('.meta').text()).toBe('阵型 4-4-2 · 教练 —');
    expect(home.findAll('.player').map((p) => p.text())).toEqual(['1 Keeper', '— NoNumber']);
    expect(away.find('.empty').text()).toBe('阵容未公布');
  });

  it('IntelBrief keeps the order and labels kinds', () => {
    const w = mount(IntelBrief, {
      props: {
        data: [
          { kind: 'INJURY', text: 'a' },
          { kind: 'RUMOUR', text: 'b' },
        ],
      },
    });
    expect(w.findAll('.intel-card').map((c) => c.text())).toEqual(['伤停a', 'RUMOURb']);
    expect(mount(IntelBrief, { props: { data: [] } }).text()).toBe('暂无情报');
  });
});
