import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick, shallowReactive } from 'vue';
import type { MainOddsSummary, MatchRecord } from '../core/types';

const loaders = vi.hoisted(() => ({
  loadH2h: vi.fn(),
  loadOpeningPrices: vi.fn(),
  loadMatchExtra: vi.fn(),
  loadOddsHistory: vi.fn(async () => ({ points: [] })),
  EVENT_TYPE_LABELS: { GOAL: '进球', CORNER: '角球' } as Record<string, string>,
}));
vi.mock('../core/loaders', () => loaders);
vi.mock('../core/session', () => ({ getAccessToken: async () => 'tok' }));

import MatchTable from './MatchTable.vue';

const NOW = new Date('2026-12-14T12:00:00Z').getTime();
const match = (id: string, extra: Partial<MatchRecord> = {}): MatchRecord => ({
  id,
  status: 'IN_PLAY',
  elapsed: 55,
  score: JSON.stringify({ fulltime: { home: 1, away: 0 }, halftime: { home: 1, away: 0 } }),
  kickoffTime: '2026-12-14T11:00:00',
  leagueName: 'EPL',
  leagueNameI18n: '英超',
  homeTeamName: 'Red',
  homeTeamNameI18n: '红队',
  awayTeamName: 'Blue',
  awayTeamNameI18n: '蓝队',
  homeTeamId: 1,
  awayTeamId: 2,
  jingcaiNumber: '周一001',
  ...extra,
});
const summary = (homeOdd: string, at = NOW - 60_000): MainOddsSummary => ({
  ah: { homeOdd, awayOdd: '1.90', line: -0.5, homeLets: true, label: '-0.5' },
  ou: { overOdd: '1.85', underOdd: '1.95', line: 2.5, label: '2.5' },
  at,
});

function mountTable(matches: MatchRecord[], odds = shallowReactive(new Map<string, MainOddsSummary>())) {
  return mount(MatchTable, {
    props: {
      matches,
      odds,
      stats: new Map([['a', { homeCorners: 4, awayCorners: 1, homeYellowCards: 2, awayRedCards: 1 }]]),
      pinnedIds: new Set(['b']),
      goalIds: new Set(['a']),
      selectedId: 'a',
    },
    attachTo: document.body,
  });
}

describe('MatchTable', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
    for (const f of [loaders.loadH2h, loaders.loadOpeningPrices, loaders.loadMatchExtra]) f.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it('renders the cells of a row and the row classes', () => {
    const odds = shallowReactive(new Map([['a', summary('1.95', NOW - 12 * 60_000)]]));
    const w = mountTable(
      [match('a'), match('b', { status: 'NS', score: null, elapsed: null, jingcaiNumber: null })],
      odds,
    );
    const rows = w.findAll('.trow');
    expect(rows[0].classes()).toEqual(expect.arrayContaining(['trow', 'active', 'flash-goal']));
    expect(rows[1].classes()).toContain('pinned');
    const a = rows[0];
    expect(a.find('.c-lot .lt-jc').text()).toBe('竞彩');
    expect(a.find('.c-status').text()).toBe("55'");
    expect(a.find('.c-status').classes()).toContain('status-live');
    expect(a.find('.c-score').text()).toBe('1 : 0');
    // No English tooltips over the hover card: the card names the originals.
    expect([a.find('.c-home'), a.find('.c-away'), a.find('.c-league')].map((c) => c.attributes('title'))).toEqual([
      undefined,
      undefined,
      undefined,
    ]);
    expect(a.findAll('.c-cc div')[0].text()).toBe('4-1');
    expect(a.find('.c-cc .yellow').text()).toBe('2-0');
    expect(a.find('.c-cc .red').text()).toBe('0-1');
    expect(a.findAll('.c-odds .odds-line').map((x) => x.text())).toEqual(['1.95 -0.5 1.90', '1.85 2.5 1.95']);
    expect(a.find('.stale-badge').text()).toBe('滞后12m');
    const b = rows[1];
    expect(b.find('.c-lot').text()).toBe('—');
    expect(b.find('.c-score').text()).toBe('-');
    // Missing prices read "—" whether they are still loading or there are none.
    expect(b.find('.c-odds .loading').text()).toBe('—');
    expect(b.find('.pin-btn').attributes('title')).toBe('取消置顶');
    w.unmount();
  });

  it('the pin button toggles without selecting; a click on the row selects', async () => {
    const w = mountTable([match('a')]);
    await w.find('.pin-btn').trigger('click');
    expect(w.emitted('togglePin')).toEqual([['a']]);
    expect(w.emitted('select')).toBeUndefined();
    await w.find('.trow').trigger('click');
    expect((w.emitted('select')![0][0] as MatchRecord).id).toBe('a');
    w.unmount();
  });

  it('flashes a row green when its handicap price falls and clears it after 1.7 s', async () => {
    const odds = shallowReactive(new Map([['a', summary('1.95')]]));
    const w = mountTable([match('a')], odds);
    odds.set('a', summary('1.90'));
    await nextTick();
    // The class comes on the next animation frame, which the DOM runs on real
    // time: wait for it rather than for a fixed slice (a loaded machine is slow).
    await vi.waitFor(() => expect(w.find('.trow').classes()).toContain('flash-down'), { interval: 5 });
    odds.set('a', summary('1.99'));
    await nextTick();
    await vi.waitFor(() => expect(w.find('.trow').classes()).toContain('flash-up'), { interval: 5 });
    await vi.advanceTimersByTimeAsync(1_700);
    expect(w.find('.trow').classes()).not.toContain('flash-up');
    w.unmount();
  });

  it('shows the hover card after 250 ms, and none when the head-to-head load fails', async () => {
    loaders.loadH2h.mockResolvedValue([
      {
        id: 1,
        matchKickoffTime: '2024-03-15T19:00:00',
        homeTeamName: 'Red',
        awayTeamName: 'Blue',
        homeScore: 2,
        awayScore: 1,
        winner: 'HOME',
        referenceTeamIsHome: true,
      },
      {
        id: 2,
        matchKickoffTime: '2023-10-01T19:00:00',
        homeTeamName: 'Blue',
        awayTeamName: 'Red',
        homeScore: null,
        awayScore: null,
      },
    ]);
    loaders.loadOpeningPrices.mockResolvedValue({
      ah: { line: -0.25, label: '-0.25', a: '1.88', b: '2.00' },
      ou: null,
      htAh: null,
      htOu: null,
    });
    loaders.loadMatchExtra.mockRejectedValue(new Error('down'));
    const odds = shallowReactive(new Map([['a', summary('1.95')]]));
    const w = mountTable([match('a')], odds);
    await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
    await vi.advanceTimersByTimeAsync(249);
    expect(loaders.loadH2h).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await flushPromises();
    const card = w.find('.hover-card');
    expect(card.attributes('style')).toContain('left: 112px');
    // The meeting without a score is neither listed nor counted.
    expect(card.find('.hc-head').text()).toBe('历史对阵（最近 1 场）');
    expect(card.findAll('.hc-h2h')).toHaveLength(1);
    expect(card.find('.hc-summary').text()).toBe('胜 100.0% · 平 0.0% · 负 0.0% · 大球 100.0% · 单 100.0%');
    expect(card.findAll('.hc-prices span').map((x) => x.text())).toEqual([
      '亚盘',
      '开 1.88 -0.25 2.00',
      '即 1.95 -0.5 1.90',
      '大小',
      '开 —',
      '即 1.85 2.5 1.95',
      '中场',
      '—',
      '—',
    ]);
    // no events at all: the first-half corner line is left out
    expect(card.findAll('.hc-half span').map((x) => x.text())).toEqual(['半场', '1-0']);
    await w.find('.trow').trigger('mouseleave');
    expect(w.find('.hover-card').exists()).toBe(false);
    loaders.loadH2h.mockRejectedValue(new Error('h2h down'));
    await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
    await vi.advanceTimersByTimeAsync(250);
    await flushPromises();
    expect(w.find('.hover-card').exists()).toBe(false);
    w.unmount();
  });

  it('outlines event chips by team and shows the goal-timing grid', async () => {
    loaders.loadH2h.mockResolvedValue([]);
    loaders.loadOpeningPrices.mockRejectedValue(new Error('down'));
    const seg = (s: string) => ({ seg: s, scoredPct: 10, concededPct: 20 });
    loaders.loadMatchExtra.mockResolvedValue({
      timing: { home: ['0-15', '16-30'].map(seg), away: ['0-15', '16-30'].map(seg) },
      events: [
        { id: 1, minute: 12, extra: null, type: 'GOAL', teamId: 1, side: 'home' },
        { id: 2, minute: 44, extra: 1, type: 'CORNER', teamId: 2, side: 'away' },
      ],
      stats: null,
    });
    const w = mountTable([match('a')]);
    await w.find('.trow').trigger('mouseenter', { clientX: 10, clientY: 10 });
    await vi.advanceTimersByTimeAsync(250);
    await flushPromises();
    const chips = w.findAll('.hover-card .hc-chip');
    expect(chips.map((c) => [c.text(), c.classes()[1]])).toEqual([
      ["12' 进球", 'hc-chip-home'],
      ["44+1' 角球", 'hc-chip-away'],
    ]);
    expect(w.find('.hover-card').text()).toContain('无历史对阵记录');
    expect(w.findAll('.hc-timing span').map((x) => x.text())).toEqual([
      '时段',
      '0-15',
      '16-30',
      '主进',
      '10%',
      '10%',
      '主失',
      '20%',
      '20%',
      '客进',
      '10%',
      '10%',
      '客失',
      '20%',
      '20%',
    ]);
    // the first-half corner count comes from the events
    expect(w.findAll('.hc-half span').map((x) => x.text())).toEqual(['半场', '1-0', '角 0-1']);
    w.unmount();
  });

  it('counts in the card only the meetings it lists, and takes the first-half corners from the first-half record', async () => {
    // Nine meetings, the second without a score: six scored ones are listed and counted.
    const meeting = (i: number, home: number | null, away: number | null) => ({
      id: i,
      matchKickoffTime: `20${10 + i}-03-15T19:00:00`,
      homeTeamName: 'Red',
      awayTeamName: 'Blue',
      homeScore: home,
      awayScore: away,
      winner: home == null || away == null ? null : home > away ? 'HOME' : home < away ? 'AWAY' : 'DRAW',
      referenceTeamIsHome: true,
    });
    loaders.loadH2h.mockResolvedValue([
      meeting(1, 1, 0),
      meeting(2, null, null),
      ...[3, 4, 5, 6, 7, 8, 9].map((i) => meeting(i, 0, 2)),
    ]);
    loaders.loadOpeningPrices.mockRejectedValue(new Error('down'));
    // The card's events are the latest few, all of the second half; the record has 3-1.
    loaders.loadMatchExtra.mockResolvedValue({
      timing: null,
      events: [60, 70, 80].map((minute, id) => ({ id, minute, extra: null, type: 'CORNER', teamId: 2, side: 'away' })),
      stats: { firstHalf: JSON.stringify({ corners: { home: 3, away: 1 }, possession: { home: 55, away: 45 } }) },
    });
    const w = mountTable([match('a')]);
    await w.find('.trow').trigger('mouseenter', { clientX: 10, clientY: 10 });
    await vi.advanceTimersByTimeAsync(250);
    await flushPromises();
    const card = w.find('.hover-card');
    expect(card.find('.hc-head').text()).toBe('历史对阵（最近 6 场）');
    expect(card.findAll('.hc-h2h')).toHaveLength(6);
    expect(card.findAll('.hc-h2h b').map((b) => b.text())).not.toContain('-–-');
    // 1 win and 5 losses of the six listed; all totals 1 or 2 goals
    expect(card.find('.hc-summary').text()).toBe('胜 16.7% · 平 0.0% · 负 83.3% · 大球 0.0% · 单 16.7%');
    expect(
      card
        .findAll('.hc-half span')
        .map((x) => x.text())
        .slice(0, 3),
    ).toEqual(['半场', '1-0', '角 3-1']);
    w.unmount();
  });

  it('sorts by time, competition, status and score from header buttons that say how they sort', async () => {
    const w = mountTable([match('a')]);
    const heads = w.findAll('.thead [role="columnheader"]');
    expect(heads.map((h) => h.text())).toEqual([
      '置顶',
      '体彩',
      '赛事',
      '时间',
      '状态',
      '主队',
      '比分',
      '客队',
      '角/牌',
      '亚盘 / 大小',
    ]);
    const buttons = w.findAll('.thead button.sort-btn');
    // Native buttons: Tab reaches them, Enter and Space press them.
    expect(buttons.map((b) => [b.attributes('data-sort'), b.attributes('type')])).toEqual([
      ['league', 'button'],
      ['time', 'button'],
      ['status', 'button'],
      ['score', 'button'],
    ]);
    for (const b of buttons) await b.trigger('click');
    expect(w.emitted('sort')).toEqual([['league'], ['time'], ['status'], ['score']]);
    const sortOf = () => w.findAll('.thead [role="columnheader"]').map((h) => h.attributes('aria-sort') ?? '');
    expect(sortOf()).toEqual(['', '', 'none', 'none', 'none', '', 'none', '', '', '']);
    await w.setProps({ sort: { key: 'time', dir: 'desc' } });
    expect(sortOf()).toEqual(['', '', 'none', 'descending', 'none', '', 'none', '', '', '']);
    expect(w.find('[data-sort="time"]').text()).toBe('时间▼');
    await w.setProps({ sort: { key: 'score', dir: 'asc' } });
    expect(sortOf()[6]).toBe('ascending');
    w.unmount();
  });

  it('heads the fixtures of later days with their date and dates the time of another day', async () => {
    // 2026-12-14 12:00 UTC is "now"; service times are UTC, shown in local time.
    const local = (ms: number) => new Date(ms);
    const w = mountTable([
      match('a'),
      match('x', { status: 'NS', kickoffTime: '2026-12-15T18:00:00' }),
      match('c', { status: 'NS', kickoffTime: '2026-12-16T18:00:00' }),
      match('d', { status: 'FINISHED', kickoffTime: '2026-12-12T18:00:00' }),
    ]);
    const heads = () => w.findAll('.day-head').map((h) => h.text());
    const day = (iso: string) => {
      const d = local(Date.parse(`${iso}Z`));
      return `${d.getMonth() + 1}月${d.getDate()}日`;
    };
    expect(heads().map((h) => h.split(' ')[0])).toEqual([
      day('2026-12-15T18:00:00'),
      day('2026-12-16T18:00:00'),
      day('2026-12-12T18:00:00'),
    ]);
    expect(heads()[0]).toContain('明天');
    const order = w.findAll('.tbody > *').map((el) => (el.classes('day-head') ? 'day' : el.attributes('data-id')));
    expect(order).toEqual(['a', 'day', 'x', 'day', 'c', 'day', 'd']);
    const time = (id: string) => w.find(`.trow[data-id="${id}"] .c-time`);
    expect(time('a').find('.kick-date').exists()).toBe(false);
    expect(time('d').find('.kick-date').text()).toMatch(/^12\/1[23]$/);
    // A sort by another column drops the headers.
    await w.setProps({ sort: { key: 'league', dir: 'asc' } });
    expect(heads()).toEqual([]);
    w.unmount();
  });

  it('closes the hover card on a click or a pin of its row, and when the list scrolls', async () => {
    loaders.loadH2h.mockResolvedValue([]);
    loaders.loadOpeningPrices.mockResolvedValue({ ah: null, ou: null, htAh: null, htOu: null });
    loaders.loadMatchExtra.mockResolvedValue({ timing: null, events: [], stats: null });
    const w = mountTable([match('a'), match('b')]);
    const open = async () => {
      await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
      await vi.advanceTimersByTimeAsync(250);
      await flushPromises();
      expect(w.find('.hover-card').exists()).toBe(true);
    };
    await open();
    await w.find('.trow').trigger('click');
    expect(w.find('.hover-card').exists()).toBe(false);
    await open();
    await w.find('.trow .pin-btn').trigger('click');
    expect(w.find('.hover-card').exists()).toBe(false);
    await open();
    await w.find('.match-table').trigger('scroll');
    expect(w.find('.hover-card').exists()).toBe(false);
    expect(w.emitted('select')).toHaveLength(1);
    expect(w.emitted('togglePin')).toEqual([['a']]);
    // A start still pending when the row is clicked shows nothing later.
    await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
    await w.find('.trow').trigger('click');
    await vi.advanceTimersByTimeAsync(300);
    await flushPromises();
    expect(w.find('.hover-card').exists()).toBe(false);
    w.unmount();
  });

  it('a card still loading when its row is clicked never shows', async () => {
    let release!: (v: unknown) => void;
    loaders.loadH2h.mockImplementation(() => new Promise((res) => (release = res)));
    loaders.loadOpeningPrices.mockResolvedValue({ ah: null, ou: null, htAh: null, htOu: null });
    loaders.loadMatchExtra.mockResolvedValue({ timing: null, events: [], stats: null });
    const w = mountTable([match('a')]);
    await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
    await vi.advanceTimersByTimeAsync(250);
    expect(loaders.loadH2h).toHaveBeenCalledTimes(1);
    await w.find('.trow').trigger('click');
    release([]);
    await flushPromises();
    expect(w.find('.hover-card').exists()).toBe(false);
    w.unmount();
  });

  it('names the original team and competition names in the card, not in tooltips over it', async () => {
    loaders.loadH2h.mockResolvedValue([]);
    loaders.loadOpeningPrices.mockResolvedValue({ ah: null, ou: null, htAh: null, htOu: null });
    loaders.loadMatchExtra.mockResolvedValue({ timing: null, events: [], stats: null });
    const w = mountTable([match('a')]);
    expect(w.findAll('.trow [title]').map((e) => e.attributes('title'))).toEqual(['置顶']);
    await w.find('.trow').trigger('mouseenter', { clientX: 100, clientY: 100 });
    await vi.advanceTimersByTimeAsync(250);
    await flushPromises();
    expect(w.find('.hover-card .hc-title').text()).toBe('红队 vs 蓝队 Red vs Blue · EPL');
    w.unmount();
  });

  it('shows the empty text without matches', () => {
    const w = mountTable([]);
    expect(w.find('.empty').text()).toBe('暂无比赛');
    w.unmount();
  });
});
