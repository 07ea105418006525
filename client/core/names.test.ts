import { describe, expect, it } from 'vitest';
import { bookmakerLabel, isFirstHalfMarket, marketLabel, outcomeLabel, selectionLabel } from './names';

// Every market, bookmaker and selection the demo service sends.
const SERVICE_MARKETS: [string, string][] = [
  ['Match Winner', '胜平负'],
  ['Asian Handicap', '亚洲让球'],
  ['Goal Line', '大小球'],
  ['Over/Under', '大小球 2.5'],
  ['Both Teams Score', '双方进球'],
  ['Double Chance', '双重机会'],
  ['Corner Line', '角球盘'],
  ['Asian Handicap Half', '半场让球'],
  ['Goal Line Half', '半场大小'],
];

const SERVICE_BOOKMAKERS: [string, string][] = [
  ['Bet365', '365'],
  ['Crown', '皇冠'],
  ['Macauslot', '澳门'],
  ['Pinnacle', '平博'],
  ['William Hill', '威廉希尔'],
  ['Ladbrokes', '立博'],
  ['Bwin', '必赢'],
  ['1xBet', '1xBet'],
  ['Interwetten', 'Interwetten'],
  ['HKJC', '香港马会'],
];

const hasLatinWord = (s: string) => /[A-Za-z]{2,}/.test(s);

describe('display names', () => {
  it.each(SERVICE_MARKETS)('market %s shows as %s', (market, label) => {
    expect(marketLabel(market)).toBe(label);
    expect(hasLatinWord(marketLabel(market))).toBe(false);
  });

  it('gives each market the service sends a name of its own', () => {
    const labels = SERVICE_MARKETS.map(([m]) => marketLabel(m));
    expect(new Set(labels).size).toBe(labels.length);
  });

  it.each(SERVICE_BOOKMAKERS)('bookmaker %s shows as %s', (bookmaker, label) =>
    expect(bookmakerLabel(bookmaker)).toBe(label),
  );

  it.each([
    ['Match Winner', 'Home', '主'],
    ['Match Winner', 'Draw', '平'],
    ['Match Winner', 'Away', '客'],
    ['Both Teams Score', 'Yes', '是'],
    ['Both Teams Score', 'No', '否'],
    ['Double Chance', 'Home/Draw', '主/平'],
    ['Double Chance', 'Home/Away', '主/客'],
    ['Double Chance', 'Draw/Away', '平/客'],
    ['Goal Line', 'Over 2.75', '大 2.75'],
    ['Corner Line', 'Under 9.5', '小 9.5'],
    ['Goal Line Half', 'Over 1.5', '大 1.5'],
    ['Asian Handicap', 'Away +0.25', '客 -0.25'],
    ['Asian Handicap Half', 'Away -0.5', '客 +0.5'],
    ['Asian Handicap Half', 'Home -0.5', '主 -0.5'],
  ])('%s selection %s shows as %s', (market, value, label) => {
    expect(selectionLabel(market, value)).toBe(label);
  });

  it.each([
    ['market', marketLabel('Exotic Market'), 'Exotic Market'],
    ['market toString', marketLabel('toString'), 'toString'],
    ['bookmaker', bookmakerLabel('Mystery Books'), 'Mystery Books'],
    ['selection', outcomeLabel('Exact 2:1'), 'Exact 2:1'],
    ['selection pair', outcomeLabel('Home/Nobody'), '主/Nobody'],
  ])('an unknown %s is shown as it comes', (_kind, shown, raw) => expect(shown).toBe(raw));

  it.each([
    ['Goal Line Half', true],
    ['Asian Handicap Half', true],
    ['Corner Line Half', true],
    ['Goal Line', false],
    ['Corner Line', false],
  ])('%s is a first-half market: %s', (market, half) => expect(isFirstHalfMarket(market)).toBe(half));
});
