import { describe, expect, it, vi } from 'vitest';
import {
  competitionOptions,
  isFilterActive,
  makeOpeningBookmakerLoader,
  nextSort,
  readPins,
  sortRows,
  togglePinList,
  visibleList,
  writePins,
  type FilterState,
  type FilterableMatch,
  type SortState,
  type SortableMatch,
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

  it("reads none without a storage (the widget's reader before there was one)", () => {
    expect(readPins(null)).toEqual([]);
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

describe('column sort', () => {
  // Kick-offs as service texts (UTC); scores as the service sends them.
  const ft = (h: number, a: number) => JSON.stringify({ fulltime: { home: h, away: a } });
  const rows: SortableMatch[] = [
    { id: 'live1', status: 'IN_PLAY', kickoffTime: '2026-12-14T11:00:00', leagueNameI18n: '英超', score: ft(2, 1) },
    { id: 'ns1', status: 'NS', kickoffTime: '2026-12-14T18:00:00', leagueNameI18n: '德甲', score: null },
    { id: 'fin-old', status: 'FINISHED', kickoffTime: '2026-12-13T09:00:00', leagueNameI18n: '意甲', score: ft(0, 0) },
    { id: 'fin-new', status: 'FINISHED', kickoffTime: '2026-12-14T08:00:00', leagueNameI18n: '西甲', score: ft(3, 2) },
    { id: 'live2', status: 'PAUSED', kickoffTime: '2026-12-14T10:30:00', leagueNameI18n: '法甲', score: ft(1, 1) },
    { id: 'ns2', status: 'NS', kickoffTime: '2026-12-15T02:00:00', leagueNameI18n: '', leagueName: '', score: null },
  ];
  const ids = (list: SortableMatch[]) => list.map((m) => m.id);

  it.each([
    {
      name: 'default: board order, finished newest first',
      sort: null,
      want: ['live1', 'ns1', 'live2', 'ns2', 'fin-new', 'fin-old'],
    },
    {
      name: 'time ascending',
      sort: { key: 'time', dir: 'asc' },
      want: ['fin-old', 'fin-new', 'live2', 'live1', 'ns1', 'ns2'],
    },
    {
      name: 'time descending',
      sort: { key: 'time', dir: 'desc' },
      want: ['ns2', 'ns1', 'live1', 'live2', 'fin-new', 'fin-old'],
    },
    // zh-CN collation reads by pinyin: 德 de, 法 fa, 西 xi, 意 yi, 英 ying; no name sorts last.
    {
      name: 'competition ascending, nameless last',
      sort: { key: 'league', dir: 'asc' },
      want: ['ns1', 'live2', 'fin-new', 'fin-old', 'live1', 'ns2'],
    },
    {
      name: 'competition descending, nameless still last',
      sort: { key: 'league', dir: 'desc' },
      want: ['live1', 'fin-old', 'fin-new', 'live2', 'ns1', 'ns2'],
    },
    {
      name: 'score: most goals first, no score last',
      sort: { key: 'score', dir: 'desc' },
      want: ['fin-new', 'live1', 'live2', 'fin-old', 'ns2', 'ns1'],
    },
    {
      name: 'score ascending',
      sort: { key: 'score', dir: 'asc' },
      want: ['fin-old', 'live2', 'live1', 'fin-new', 'ns1', 'ns2'],
    },
    {
      name: 'status: in play, upcoming, finished',
      sort: { key: 'status', dir: 'asc' },
      want: ['live2', 'live1', 'ns1', 'ns2', 'fin-old', 'fin-new'],
    },
    {
      name: 'status descending',
      sort: { key: 'status', dir: 'desc' },
      want: ['fin-new', 'fin-old', 'ns2', 'ns1', 'live1', 'live2'],
    },
  ] as Array<{ name: string; sort: SortState | null; want: string[] }>)('$name', ({ sort, want }) => {
    expect(ids(sortRows(rows, sort, new Set()))).toEqual(want);
  });

  it('pinned rows stay first in pin-list order whatever the column', () => {
    const pins = new Set(['ns2', 'fin-old']);
    expect(ids(sortRows(rows, { key: 'time', dir: 'desc' }, pins)).slice(0, 2)).toEqual(['fin-old', 'ns2']);
    expect(ids(sortRows(rows, null, pins))).toEqual(['fin-old', 'ns2', 'live1', 'ns1', 'live2', 'fin-new']);
  });

  it('a header click flips its own column and starts another in its natural direction', () => {
    expect(nextSort(null, 'time')).toEqual({ key: 'time', dir: 'asc' });
    expect(nextSort({ key: 'time', dir: 'asc' }, 'time')).toEqual({ key: 'time', dir: 'desc' });
    expect(nextSort({ key: 'time', dir: 'desc' }, 'time')).toEqual({ key: 'time', dir: 'asc' });
    expect(nextSort({ key: 'time', dir: 'desc' }, 'score')).toEqual({ key: 'score', dir: 'desc' });
    expect(nextSort(null, 'league')).toEqual({ key: 'league', dir: 'asc' });
  });
});
