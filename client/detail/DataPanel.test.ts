import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import DataPanel from './DataPanel.vue';

const svc = vi.hoisted(() => ({
  api: vi.fn(),
  getAccessToken: vi.fn(async () => 'tok'),
  loadOddsHistory: vi.fn(),
  loadOpeningSnapshot: vi.fn(),
  loadHtSnapshot: vi.fn(),
}));
vi.mock('./source', () => svc);

const intel = (text: string) => [{ kind: 'NEWS', text }];
const point = (capturedAt: string, odd: string) => ({
  capturedAt,
  bookmaker: 'Crown',
  market: 'Match Winner',
  handicapLine: null,
  odds: JSON.stringify([{ value: 'Home', odd }]),
});

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('DataPanel', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    for (const f of Object.values(svc)) f.mockReset();
    svc.getAccessToken.mockResolvedValue('tok');
  });
  afterEach(() => vi.useRealTimers());

  it('loads the tab, refreshes it silently every 15 s and keeps data when a refresh fails', async () => {
    svc.api.mockResolvedValueOnce(intel('first'));
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'intel-brief', homeTeamId: 1, awayTeamId: 2 } });
    expect(w.text()).toBe('加载中…');
    await flushPromises();
    expect(svc.api).toHaveBeenLastCalledWith('GET', '/matches/m1/intel-brief', { token: 'tok', fresh: false });
    expect(w.find('.intel').text()).toContain('first');

    svc.api.mockRejectedValueOnce(new Error('boom'));
    await vi.advanceTimersByTimeAsync(15000);
    expect(svc.api).toHaveBeenLastCalledWith('GET', '/matches/m1/intel-brief', { token: 'tok', fresh: true });
    expect(w.text()).not.toContain('加载中');
    expect(w.text()).not.toContain('boom');
    expect(w.find('.intel').text()).toContain('first');

    svc.api.mockResolvedValueOnce(intel('second'));
    await vi.advanceTimersByTimeAsync(15000);
    expect(w.find('.intel').text()).toContain('second');
    expect(svc.api).toHaveBeenCalledTimes(3);

    w.unmount();
    await vi.advanceTimersByTimeAsync(60000);
    expect(svc.api).toHaveBeenCalledTimes(3);
  });

  it('shows a failed normal load as its message, and the quant tab instead of the old error', async () => {
    svc.api.mockRejectedValueOnce(new Error('服务繁忙'));
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'lineups' } });
    await flushPromises();
    expect(w.find('.error').text()).toBe('服务繁忙');
    svc.api.mockResolvedValue(null);
    await w.setProps({ tab: 'quant' });
    expect(w.find('.error').exists()).toBe(false);
    expect(w.find('.quant').exists()).toBe(true);
  });

  it('shows 暂无数据 for a null reply and, without a match, requests nothing', async () => {
    svc.api.mockResolvedValueOnce(null);
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'h2h' } });
    await flushPromises();
    expect(w.text()).toBe('暂无数据');
    w.unmount();
    svc.api.mockClear();
    const none = mount(DataPanel, { props: { matchId: null, tab: 'h2h' } });
    await vi.advanceTimersByTimeAsync(60000);
    expect(none.text()).toBe('暂无数据');
    expect(svc.api).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('never lets a reply of an earlier selection replace the current tab', async () => {
    const slow = deferred<unknown>();
    svc.api.mockImplementation((_m: string, path: string) =>
      path.endsWith('/intel-brief') ? slow.promise : Promise.resolve([{ kind: 'X', text: 'current' }]),
    );
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'intel-brief' } });
    await flushPromises();
    await w.setProps({ matchId: 'm2', tab: 'h2h' });
    await flushPromises();
    slow.resolve(intel('stale'));
    await flushPromises();
    expect(w.text()).not.toContain('stale');
    expect(w.find('.h2h').exists()).toBe(true);
  });

  it('puts opening-snapshot points before the history points without touching the loaded reply', async () => {
    const history = { points: [point('2025-03-01T10:00:00', '2.00')] };
    svc.loadOddsHistory.mockResolvedValue(history);
    svc.loadOpeningSnapshot.mockResolvedValue([point('2025-03-01T08:00:00', '2.20')]);
    svc.loadHtSnapshot.mockResolvedValue({ points: [], reason: 'not_paused_yet' });
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'odds-history' } });
    await flushPromises();
    const row = w.find('.history-table tbody tr');
    expect(row.find('.opening b').text()).toBe('2.20');
    expect(row.find('.current b').text()).toBe('2.00');
    expect(row.find('.net').text()).toBe('-0.20');
    expect(w.find('.ht-reason').text()).toBe('中场：未到中场');
    await vi.advanceTimersByTimeAsync(15000);
    // The reply object may be the API cache's: it must not grow on each refresh.
    expect(history.points).toHaveLength(1);
    expect(w.findAll('.history-table tbody tr')).toHaveLength(1);
  });

  it('shows the history alone when the snapshot loaders fail', async () => {
    svc.loadOddsHistory.mockResolvedValue({ points: [point('2025-03-01T10:00:00', '2.00')] });
    svc.loadOpeningSnapshot.mockRejectedValue(new Error('x'));
    svc.loadHtSnapshot.mockRejectedValue(new Error('y'));
    const w = mount(DataPanel, { props: { matchId: 'm1', tab: 'odds-history' } });
    await flushPromises();
    expect(w.find('.history-table tbody tr .opening b').text()).toBe('2.00');
    expect(w.find('.ht').text()).toBe('—');
    expect(w.find('.ht-reason').exists()).toBe(false);
  });
});
