import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import { isSimulated, parseSource, problemText, sourceLines, useSource, type SourceInfo } from './source';

const provider = (over: Partial<SourceInfo> = {}): SourceInfo => ({
  kind: 'provider',
  name: 'API-Football',
  attribution: '比赛与赔率数据来自 API-Football（api-football.com）',
  updatedAt: '2026-12-14T06:08:01',
  quota: { limit: 100, remaining: 37 },
  problem: null,
  ...over,
});

describe('parseSource', () => {
  it.each([
    [
      'the simulation',
      { kind: 'simulated', name: '模拟世界', attribution: null, updatedAt: null, quota: null, problem: null },
      'simulated',
    ],
    ['a provider', { kind: 'provider', name: 'API-Football', quota: { limit: 7500, remaining: 7000 } }, 'provider'],
    ['an unknown kind', { kind: 'other' }, null],
    ['no object', 'simulated', null],
    ['nothing', null, null],
  ])('%s', (_name, data, kind) => {
    expect(parseSource(data)?.kind ?? null).toBe(kind);
  });

  it('drops a quota it cannot read and blank texts', () => {
    const s = parseSource({ kind: 'provider', name: '', quota: { limit: 'x', remaining: 3 }, problem: '' });
    expect(s).toEqual({
      kind: 'provider',
      name: '数据源',
      attribution: null,
      updatedAt: null,
      quota: null,
      problem: null,
    });
  });
});

describe('the badge', () => {
  it.each([
    ['simulated', { kind: 'simulated' }, true],
    ['provider', { kind: 'provider' }, false],
    ['not known', null, false],
  ])('%s', (_n, data, shown) => {
    expect(isSimulated(parseSource(data))).toBe(shown);
  });
});

describe('problemText', () => {
  it.each([
    ['the service names it', provider({ problem: '数据源密钥无效' }), '数据源密钥无效'],
    ['nothing wrong', provider(), null],
    [
      'quota gone, unnamed',
      provider({ quota: { limit: 100, remaining: 0 } }),
      /^今日请求额度已用完，数据停在 \d\d:\d\d$/,
    ],
    [
      'quota gone, never updated',
      provider({ quota: { limit: 100, remaining: 0 }, updatedAt: null }),
      '今日请求额度已用完',
    ],
    ['the simulation', { ...provider(), kind: 'simulated', quota: null } as SourceInfo, null],
    ['not known', null, null],
  ])('%s', (_n, s, want) => {
    const got = problemText(s);
    if (want instanceof RegExp) expect(got).toMatch(want);
    else expect(got).toBe(want);
  });

  it('shows the time of the last data in local time', () => {
    const updatedAt = '2026-12-14T06:08:01';
    const local = new Date(Date.UTC(2026, 11, 14, 6, 8, 1));
    const hhmm = `${String(local.getHours()).padStart(2, '0')}:${String(local.getMinutes()).padStart(2, '0')}`;
    expect(problemText(provider({ updatedAt, quota: { limit: 100, remaining: 0 } }))).toBe(
      `今日请求额度已用完，数据停在 ${hhmm}`,
    );
  });
});

describe('sourceLines', () => {
  it('names the source, its credit line, the requests left and the last update', () => {
    expect(sourceLines(provider()).map((l) => l.label)).toEqual(['数据源', '数据来源', '今日剩余请求', '最近更新']);
    expect(sourceLines(provider())[2].value).toBe('37 / 100');
    const sim = sourceLines({
      ...provider(),
      kind: 'simulated',
      name: '模拟世界',
      attribution: null,
      quota: null,
      updatedAt: null,
    });
    expect(sim).toEqual([{ label: '数据源', value: '模拟世界（模拟数据，非真实比赛）' }]);
  });
});

describe('useSource', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function host(active: ReturnType<typeof ref<boolean>>, load: () => Promise<unknown>, every = 0) {
    let exposed: ReturnType<typeof useSource> | null = null;
    const C = defineComponent({
      setup() {
        exposed = useSource(active, load, every);
        return () => h('div');
      },
    });
    const w = mount(C);
    return { w, source: () => exposed!.value };
  }

  it('asks once a session exists, again at its interval, keeps the last answer when a request fails', async () => {
    const active = ref(false);
    const answers: unknown[] = [{ kind: 'simulated', name: 'a' }, new Error('down'), { kind: 'provider', name: 'b' }];
    const load = vi.fn(async () => {
      const a = answers.shift();
      if (a instanceof Error) throw a;
      return a;
    });
    const { w, source } = host(active, load, 30_000);
    await flushPromises();
    expect(load).not.toHaveBeenCalled();
    active.value = true;
    await flushPromises();
    expect(source()?.name).toBe('a');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(load).toHaveBeenCalledTimes(2);
    expect(source()?.name).toBe('a');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(source()?.name).toBe('b');
    active.value = false;
    await flushPromises();
    expect(source()).toBeNull();
    w.unmount();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(load).toHaveBeenCalledTimes(3);
  });
});
