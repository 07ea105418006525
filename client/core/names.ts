// Chinese display names of the service's markets, bookmakers and selections.
// One table for every view; a name the tables do not know is shown as it comes.

export const MARKET_LABELS: Readonly<Record<string, string>> = {
  'Match Winner': '胜平负',
  'Asian Handicap': '亚洲让球',
  'Goal Line': '大小球',
  // The fixed 2.5 total beside the moving main line: both read 大小球 otherwise.
  'Over/Under': '大小球 2.5',
  'Both Teams Score': '双方进球',
  BTTS: '双方进球',
  'Double Chance': '双重机会',
  'Corner Line': '角球盘',
  'Card Line': '牌盘',
  'Goal Line Half': '半场大小',
  'Asian Handicap Half': '半场让球',
  'Corner Asian Handicap': '角球让球',
  'Card Asian Handicap': '牌让球',
  'Corner Line Half': '半场角球',
};

export const BOOKMAKER_LABELS: Readonly<Record<string, string>> = {
  Bet365: '365',
  Crown: '皇冠',
  Macauslot: '澳门',
  Pinnacle: '平博',
  '12bet': '12bet',
  '1xBet': '1xBet',
  '18Bet': '18Bet',
  Ladbrokes: '立博',
  Bwin: '必赢',
  '10BET': '10BET',
  Interwetten: 'Interwetten',
  'William Hill': '威廉希尔',
  Vcbet: '伟德',
  Easybets: '易胜博',
  Coral: '珊瑚',
  Betano: 'Betano',
  Betsson: 'Betsson',
  Superbet: 'Superbet',
  Betfair: 'Betfair',
  HKJC: '香港马会',
  'Bet-at-home': 'Bet-at-home',
  SNAI: 'SNAI',
  'China Sports Lottery': '中国体彩',
};

const lookup = (table: Readonly<Record<string, string>>, key: string): string =>
  Object.hasOwn(table, key) ? table[key] : key;

export const marketLabel = (market: string): string => lookup(MARKET_LABELS, market);
export const bookmakerLabel = (bookmaker: string): string => lookup(BOOKMAKER_LABELS, bookmaker);

/** Half-match markets: their prices end with the first half. */
export const isFirstHalfMarket = (market: string): boolean => / Half$/.test(market);

const SIDE_LABELS: ReadonlyArray<[string, string]> = [
  ['Home', '主'],
  ['Away', '客'],
  ['Draw', '平'],
  ['Over', '大'],
  ['Under', '小'],
];

/** Whole selections that are not a side word followed by a line. */
const WHOLE_LABELS: Readonly<Record<string, string>> = {
  Yes: '是',
  No: '否',
};

const SIDE_WORD: Readonly<Record<string, string>> = { Home: '主', Draw: '平', Away: '客' };

/**
 * Chinese selection label: a leading side word becomes 主/客/平/大/小, "Yes"/"No"
 * become 是/否 and a double chance "Home/Draw" becomes 主/平. With `flipAway`
 * (handicap markets) the away side shows the home side's sign.
 */
export function outcomeLabel(value: string, flipAway = false): string {
  if (Object.hasOwn(WHOLE_LABELS, value)) return WHOLE_LABELS[value];
  const pair = /^(Home|Draw|Away)\/(Home|Draw|Away)$/.exec(value);
  if (pair) return `${SIDE_WORD[pair[1]]}/${SIDE_WORD[pair[2]]}`;
  let out = value;
  for (const [en, zh] of SIDE_LABELS) {
    if (value.startsWith(en)) {
      out = zh + value.slice(en.length);
      break;
    }
  }
  if (flipAway && out.startsWith('客')) {
    out = out.replace(/([+-])(\d+(?:\.\d+)?)/, (_m, sign: string, num: string) => (sign === '+' ? '-' : '+') + num);
  }
  return out;
}

/** Selection label within a market: handicap markets show both sides with the home side's sign. */
export const selectionLabel = (market: string, value: string): string =>
  outcomeLabel(value, market.includes('Asian Handicap'));
