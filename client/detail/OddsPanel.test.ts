import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import OddsPanel from './OddsPanel.vue';
import type { OddsReply } from './records';

const items = (...pairs: [string, string][]): string => JSON.stringify(pairs.map(([value, odd]) => ({ value, odd })));
const inPlay = { id: '7', status: 'IN_PLAY', kickoffTime: '2025-03-01T12:00:00' };

const reply = (homeOdd: string): OddsReply => ({
  markets: [
    {
      market: 'Asian Handicap',
      bookmakers: [
        {
          bookmaker: 'Crown',
          capturedAt: '2025-03-01T12:30:00.123456',
          handicapLine: -0.25,
          odds: items(['Home -0.25', homeOdd], ['Away +0.25', '1.90']),
        },
      ],
    },
    {
      market: 'Goal Line',
      bookmakers: [
        { bookmaker: 'Mystery Books', capturedAt: '2025-03-01T11:00:00', odds: items(['Over 2.5', '1.85']) },
      ],
    },
  ],
});

describe('OddsPanel', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks for a selection without odds', () => {
    const w = mount(OddsPanel, { props: { odds: null, match: null } });
    expect(w.text()).toBe('选择左侧比赛查看盘口');
  });

  it('splits live and pre-match prices with labels and tooltips', () => {
    const w = mount(OddsPanel, { props: { odds: reply('1.95'), match: inPlay } });
    expect(w.find('.phase-note').text()).toBe('进行中 · 含滚球盘（实时）与赛前盘');
    const sections = w.findAll('.odds-section');
    expect(sections.map((s) => s.find('.section-title').text())).toEqual(['滚球盘 · 实时 2 项', '赛前盘 1 项']);
    const live = sections[0];
    expect(live.find('.market-title').text()).toBe('亚洲让球');
    expect(live.findAll('tr').map((r) => r.findAll('td').map((c) => c.text()))).toEqual([
      ['皇冠', '主 -0.25', '1.95'],
      ['皇冠', '客 -0.25', '1.90'],
    ]);
    expect(live.find('.bk').attributes('title')).toBe('Crown');
    const pre = sections[1];
    expect(pre.find('.market-title').text()).toBe('大小球');
    expect(pre.find('.bk').text()).toBe('Mystery Books');
    expect(pre.find('.sel').text()).toBe('大 2.5');
  });

  it('shows the not-started note and the empty text', () => {
    const ns = mount(OddsPanel, {
      props: { odds: reply('1.9'), match: { ...inPlay, status: 'NS', kickoffTime: '2030-01-01T00:00:00' } },
    });
    expect(ns.find('.phase-note').text()).toBe('未开赛 · 以下均为赛前盘');
    expect(ns.find('.phase-note b').classes()).toContain('brand');
    expect(ns.findAll('.odds-section')).toHaveLength(1);
    const empty = mount(OddsPanel, { props: { odds: { markets: [] }, match: inPlay } });
    expect(empty.text()).toBe('该场暂无盘口数据');
  });

  it.each([
    [
      'finished: closing prices, never live',
      { ...inPlay, status: 'FINISHED', statusShort: 'FT' },
      '已完场 · 以下为收盘价（各公司最后报价，不再变动）',
      ['滚球盘 · 收盘 2 项', '赛前盘 · 收盘 1 项'],
    ],
    [
      'in play at half-time',
      { ...inPlay, status: 'PAUSED', statusShort: 'HT' },
      '进行中 · 含滚球盘（实时）与赛前盘',
      ['滚球盘 · 实时 2 项', '赛前盘 1 项'],
    ],
    ['status unknown: no claim of play', { ...inPlay, status: 'POSTPONED' }, null, ['滚球盘 2 项', '赛前盘 1 项']],
  ])('says what the match is by its status (%s)', (_name, match, note, titles) => {
    const w = mount(OddsPanel, { props: { odds: reply('1.95'), match } });
    if (note === null) expect(w.find('.phase-note').exists()).toBe(false);
    else expect(w.find('.phase-note').text()).toBe(note);
    expect(w.findAll('.section-title').map((t) => t.text())).toEqual(titles);
    expect(w.find('.section-title.live').exists()).toBe(match.status === 'PAUSED');
  });

  it('marks a first-half market closed once the first half is over', async () => {
    const half: OddsReply = {
      markets: [
        {
          market: 'Goal Line Half',
          bookmakers: [{ bookmaker: 'Crown', capturedAt: '2025-03-01T12:44:00', odds: items(['Over 1.5', '1.01']) }],
        },
        {
          market: 'Goal Line',
          bookmakers: [{ bookmaker: 'Crown', capturedAt: '2025-03-01T13:30:00', odds: items(['Over 3.5', '1.80']) }],
        },
      ],
    };
    const w = mount(OddsPanel, { props: { odds: half, match: { ...inPlay, statusShort: '1H' } } });
    const titles = () => w.findAll('.market-title').map((t) => t.text());
    expect(titles()).toEqual(['半场大小', '大小球']);
    await w.setProps({ match: { ...inPlay, statusShort: '2H' } });
    expect(titles()).toEqual(['半场大小上半场已结束 · 收盘', '大小球']);
  });

  it('flashes a moved price once, clears it after 1.7 s and never flashes a new selection', async () => {
    const w = mount(OddsPanel, { props: { odds: reply('1.90'), match: inPlay } });
    const homeCell = () => w.findAll('.odds-section')[0].find('.odd');
    expect(homeCell().classes()).not.toContain('flash-up');

    await w.setProps({ odds: reply('1.95') });
    expect(homeCell().classes()).toContain('flash-up');
    expect(w.findAll('.flash-up, .flash-down')).toHaveLength(1);

    // A second move inside the fade window renders a fresh cell so the fade restarts.
    const first = homeCell().element;
    await w.setProps({ odds: reply('1.98') });
    expect(homeCell().classes()).toContain('flash-up');
    expect(homeCell().element).not.toBe(first);

    await w.setProps({ odds: reply('1.98') });
    // Still within the flash window: the mark stays until its timer runs out.
    vi.advanceTimersByTime(1700);
    await w.vm.$nextTick();
    expect(w.findAll('.flash-up, .flash-down')).toHaveLength(0);

    await w.setProps({ odds: reply('1.80') });
    expect(homeCell().classes()).toContain('flash-down');

    // New selection: the board passes null first; the next match's prices do not flash.
    await w.setProps({ odds: null });
    await w.setProps({ odds: reply('2.50') });
    expect(w.findAll('.flash-up, .flash-down')).toHaveLength(0);
  });
});
