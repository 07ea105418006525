import { flushPromises, mount } from '@vue/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import StatsPanel from './StatsPanel.vue';

const svc = vi.hoisted(() => ({
  api: vi.fn(),
  getAccessToken: vi.fn(),
  loadOddsHistory: vi.fn(),
  loadOpeningSnapshot: vi.fn(),
  loadHtSnapshot: vi.fn(),
}));
vi.mock('./source', () => svc);

const record = {
  matchId: 'm1',
  homePossession: 55,
  awayPossession: 45,
  homeShots: 10,
  awayShots: 0,
  homeXg: 1.234,
  awayXg: 0.5,
  homeCorners: 4,
  awayCorners: 1,
  firstHalf: JSON.stringify({ possession: { home: 60, away: 40 }, shots_on_target: { home: 2, away: 0 } }),
};

const lines = (w: ReturnType<typeof mount>) =>
  Object.fromEntries(
    w
      .findAll('.stats-line')
      .map((l) => [l.find('.label').text(), [l.find('.home').text(), l.find('.away').text(), l.classes('hl')]]),
  );

describe('StatsPanel', () => {
  beforeEach(() => {
    for (const f of Object.values(svc)) f.mockReset();
    svc.getAccessToken.mockResolvedValue('tok');
    svc.api.mockImplementation((_m: string, path: string) =>
      path.endsWith('/events')
        ? Promise.resolve(
            [12, 44, 45, 46]
              .map((minute) => ({ type: 'CORNER', minute, side: 'home' }))
              .concat([{ type: 'corner', side: 'away' } as never]),
          )
        : Promise.resolve({
            id: 'm1',
            score: JSON.stringify({ fulltime: { home: 2, away: 1 }, halftime: { home: 1, away: 0 } }),
          }),
    );
  });

  it('shows the thirteen lines with units, decimals, gaps and highlights', async () => {
    const w = mount(StatsPanel, { props: { data: record } });
    await flushPromises();
    const l = lines(w);
    expect(
      w
        .findAll('.stats-line')
        .slice(0, 13)
        .map((x) => x.find('.label').text()),
    ).toEqual([
      '控球率',
      '射门',
      '射正',
      '进攻',
      '危险进攻',
      '角球',
      '黄牌',
      '红牌',
      '犯规',
      '越位',
      'xG',
      '半场比分',
      '半场角球',
    ]);
    expect(l['控球率']).toEqual(['55%', '45%', false]);
    expect(l['射门']).toEqual(['10', '0', false]);
    expect(l['进攻']).toEqual(['—', '—', false]);
    expect(l['xG']).toEqual(['1.23', '0.50', false]);
    expect(l['角球']).toEqual(['4', '1', true]);
    expect(l['半场比分']).toEqual(['1', '0', true]);
    // Corners at 12, 44 and 45 count; 46 does not; the away corner without a minute counts as 99.
    expect(l['半场角球']).toEqual(['3', '0', false]);
    expect(l['上半控球']).toEqual(['60%', '40%', false]);
    expect(l['上半进攻']).toEqual(['—', '—', false]);
    expect(svc.api).toHaveBeenCalledWith('GET', '/matches/m1', { token: 'tok' });
  });

  it('takes the first-half corners of the statistics record over the events', async () => {
    const firstHalf = JSON.stringify({ corners: { home: 3, away: 1 }, possession: { home: 60, away: 40 } });
    const w = mount(StatsPanel, { props: { data: { ...record, firstHalf } } });
    await flushPromises();
    // The events alone would give 3-0.
    expect(lines(w)['半场角球']).toEqual(['3', '1', false]);
  });

  it('loads the half-time facts once per match, and again for another match', async () => {
    const w = mount(StatsPanel, { props: { data: record } });
    await flushPromises();
    await w.setProps({ data: { ...record, homeShots: 11 } });
    await flushPromises();
    expect(svc.api).toHaveBeenCalledTimes(2);
    await w.setProps({ data: { ...record, matchId: 'm2' } });
    await flushPromises();
    expect(svc.api).toHaveBeenCalledTimes(4);
    expect(svc.api).toHaveBeenCalledWith('GET', '/matches/m2/events', { token: 'tok' });
  });

  it('hides an all-zero first half and shows dashes when the facts fail', async () => {
    svc.api.mockRejectedValue(new Error('x'));
    const zero = JSON.stringify({ possession: { home: 0, away: 0 }, attacks: { home: 0, away: 0 } });
    const w = mount(StatsPanel, { props: { data: { ...record, firstHalf: zero } } });
    await flushPromises();
    expect(w.text()).not.toContain('上半场');
    expect(lines(w)['半场比分']).toEqual(['—', '—', true]);
    expect(lines(w)['半场角球']).toEqual(['—', '—', false]);
  });

  it('without a record shows the waiting text', () => {
    const w = mount(StatsPanel, { props: { data: null } });
    expect(w.text()).toBe('主队技术统计客队暂无技术统计（开赛后才会有）');
    expect(svc.api).not.toHaveBeenCalled();
  });
});
