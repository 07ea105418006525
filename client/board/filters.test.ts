import { describe, expect, it, vi } from 'vitest';
import {
  competitionOptions,
  isFilterActive,
  makeOpeningBookmakerLoader,
  readPins,
  togglePinList,
  visibleList,
  writePins,
  type FilterState,
  type FilterableMatch,
} from './filters';

const list: FilterableMatch[] = [
  { id: 'a', status: 'IN_PLAY', leagueName: 'EPL', leagueNameI18n: '英超', jingcaiNumber: '001' },
  { id: 'b', status: 'NS', leagueName: 'Serie A', leagueNameI18n: '意甲', beidanNumber: 12 },
  { id: 'c', status: 'PAUSED', leagueName: 'La Liga', jingcaiNumber: 3, beidanNumber: 4 },
  { id: 'd', status: 'FINISHED', leagueName: 'EPL', leagueNameI18n: '英超', jingcaiNumber: 0 },
  { id: 'e', status: 'UNKNOWN', leagueName: 'Bundesliga' },
];
const base: FilterState = { statusTab: 'all', leagueFilter: '', lotteryFilter: '', bookmakerFilter: '' };
const books = new Map<string, string[]>([
  ['a', ['Crown', 'Bet365']],
  ['b', ['Bet365']],
  ['c', []],
]);

describe('visible list', () => {
  it.each([
    { name: 'all keeps every status, UNKNOWN included', f: {}, pins: [], ids: ['a', 'b', 'c', 'd', 'e'] },
    { name: 'live keeps IN_PLAY and PAUSED', f: { statusTab: 'live' }, pins: [], ids: ['a', 'c'] },
    { name: 'upcoming keeps NS', f: { statusTab: 'upcoming' }, pins: [], ids: ['b'] },
    { name: 'finished keeps FINISHED', f: { statusTab: 'finished' }, pins: [], ids: ['d'] },
    { name: 'competition by display name', f: { leagueFilter: '英超' }, pins: [], ids: ['a', 'd'] },
    { name: 'plain name when no I18n', f: { leagueFilter: 'La Liga' }, pins: [], ids: ['c'] },
    { name: '竞彩 ignores a zero number', f: { lotteryFilter: 'jc' }, pins: [], ids: ['a', 'c'] },
    { name: '北单', f: { lotteryFilter: 'bd' }, pins: [], ids: ['b', 'c'] },
    { name: 'Crown opening, unknown entries hidden', f: { bookmakerFilter: 'Crown' }, pins: [], ids: ['a'] },
    { name: '365 opening', f: { bookmakerFilter: 'Bet365' }, pins: [], ids: ['a', 'b'] },
    {
      name: 'pins float first in pin-list order of the board',
      f: {},
      pins: ['e', 'c'],
      ids: ['c', 'e', 'a', 'b', 'd'],
    },
    {
      name: 'a pinned match of another competition is hidden',
      f: { statusTab: 'live', leagueFilter: '英超' },
      pins: ['c'],
      ids: ['a'],
    },
    { name: 'a competition that left the list gives nothing', f: { leagueFilter: '法甲' }, pins: [], ids: [] },
  ])('$name', ({ f, pins, ids }) => {
    const state = { ...base, ...f } as FilterState;
    expect(visibleList(list, state, new Set(pins), books).map((m) => m.id)).toEqual(ids);
  });

  it('competition options come from the whole list, distinct, by character code', () => {
    expect(competitionOptions(list)).toEqual(['Bundesliga', 'La Liga', '意甲', '英超']);
  });

  it.each([
    [{}, false],
    [{ statusTab: 'live' }, true],
    [{ leagueFilter: '英超' }, true],
    [{ lotteryFilter: 'bd' }, true],
    [{ bookmakerFilter: 'Crown' }, true],
  ])('filter active for %j is %s', (f, out) => {
    expect(isFilterActive({ ...base, ...f } as FilterState)).toBe(out);
  });
});

describe('pins', () => {
  const storageWith = (raw: string | null) => ({ getItem: () => raw });
  it.each([
    ['["3","1",2]', ['3', '1', '2']],
    [null, []],
    ['{not json', []],
    ['{"a":1}', []],
    ['"7"', []],
  ])('reads %s', (raw, out) => {
    expect(readPins(storageWith(raw))).toEqual(out);
  });

  it('survives a storage that throws', () => {
    expect(
      readPins({
        getItem: () => {
          throw new Error('x');
        },
      }),
    ).toEqual([]);
    expect(() =>
      writePins(
        {
          setItem: () => {
            throw new Error('full');
          },
        },
        ['1'],
      ),
    ).not.toThrow();
  });

  it('unpinning and pinning again moves the id to the end', () => {
    let pins = ['1', '2', '3'];
    pins = togglePinList(pins, '2');
    expect(pins).toEqual(['1', '3']);
    pins = togglePinList(pins, '2');
    expect(pins).toEqual(['1', '3', '2']);
  });
});

describe('opening-bookmaker loader', () => {
  function setup(fail: Set<string> = new Set(), onFetch: (id: string) => void = () => undefined) {
    let filter = 'Crown';
    const store = new Map<string, string[]>();
    const fetched: string[] = [];
    const ids = Array.from({ length: 14 }, (_, i) => `m${i}`);
    const run = makeOpeningBookmakerLoader({
      filter: () => filter,
      missingIds: () => ids.filter((id) => !store.has(id)),
      getToken: async () => 'tok',
      fetchOdds: async (id) => {
        fetched.push(id);
        onFetch(id);
        if (fail.has(id)) throw new Error('down');
        return {
          markets: [
            {
              market: 'Asian Handicap',
              bookmakers: [{ bookmaker: 'Crown' }, { bookmaker: 'Bet365' }, { bookmaker: 'Crown' }],
            },
          ],
        };
      },
      store: (id, b) => store.set(id, b),
    });
    return { run, store, fetched, setFilter: (v: string) => (filter = v) };
  }

  it('loads all missing matches in batches and stores distinct names', async () => {
    const { run, store, fetched } = setup();
    await run();
    expect(fetched).toHaveLength(14);
    expect(store.get('m13')).toEqual(['Crown', 'Bet365']);
  });

  it('stops after the batch where a request failed', async () => {
    const { run, store, fetched } = setup(new Set(['m7']));
    await run();
    expect(fetched).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11']);
    expect(store.has('m7')).toBe(false);
    expect(store.has('m8')).toBe(true);
  });

  it('does nothing with an empty filter, ignores a second start, and ends when the filter is cleared', async () => {
    // The filter is cleared while the first batch is in flight.
    const s = setup(new Set(), (id) => id === 'm0' && s.setFilter(''));
    s.setFilter('');
    await s.run();
    expect(s.fetched).toEqual([]);
    s.setFilter('Bet365');
    const first = s.run();
    const second = s.run();
    await Promise.all([first, second]);
    expect(s.fetched).toHaveLength(6);
  });
});

vi.restoreAllMocks();
