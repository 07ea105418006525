// Display rules of the analysis tab: pure functions of a prediction record.

import { accessStateOf, formatGoldCents, isValidPrice, type PredictionRecord } from '../wallet';

/** The platform's own analyst account. */
export const platformAnalystId = '7000000000000000901';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function authorName(p: PredictionRecord): string {
  if (p.authorId !== undefined && p.authorId !== null && String(p.authorId) === platformAnalystId) return '平台分析师';
  return text(p.authorNickname) || '分析师';
}

/** Character of the round placeholder shown when no picture can be shown. */
export function avatarInitial(p: PredictionRecord): string {
  const name = authorName(p).trim();
  return name ? Array.from(name)[0] : '析';
}

/**
 * Picture address the document may show, or null. The content policy only
 * admits data: and blob: images; anything else would render as a broken image.
 */
export function avatarSrc(p: PredictionRecord): string | null {
  const src = text(p.authorAvatar).trim();
  return /^(data:image\/|blob:)/i.test(src) ? src : null;
}

export function isCertified(p: PredictionRecord): boolean {
  const level = text(p.certLevel);
  return level !== '' && level !== 'NONE';
}

export function hitRateText(p: PredictionRecord): string {
  if (!isNum(p.authorWinRateBps)) return '';
  return `命中率 ${Math.round(p.authorWinRateBps / 100)}%`;
}

export interface TagChip {
  label: string;
  cls: string;
}

const TAG_CLASS: Record<string, string> = {
  PREDICTION_TYPE: 'tag-market',
  PERFORMANCE: 'tag-perf',
  PLAYSTYLE: 'tag-style',
  LOCALE: 'tag-locale',
  ACTIVITY: 'tag-active',
};

export function authorTags(p: PredictionRecord): TagChip[] {
  const out: TagChip[] = [];
  for (const tag of Array.isArray(p.authorTags) ? p.authorTags : []) {
    if (out.length >= 3) break;
    if (!tag || typeof tag !== 'object') continue;
    if (isNum(tag.confidence) && tag.confidence < 50) continue;
    const label = (text(tag.tagLabel) || text(tag.tagCode)).trim();
    if (!label) continue;
    out.push({ label, cls: TAG_CLASS[text(tag.scope).toUpperCase()] ?? 'tag-default' });
  }
  return out;
}

export function authorHighlight(p: PredictionRecord): string {
  const h = p.authorHighlight;
  if (!h || !isNum(h.settled) || h.settled <= 0) return '';
  const won = isNum(h.won) ? h.won : 0;
  const rate = Math.round((won / h.settled) * 100);
  const league = h.kind === 'LEAGUE' && text(h.leagueName) ? `${h.leagueName} ` : '';
  const streak = isNum(h.streak) && h.streak > 1 ? ` · 连红${h.streak}` : '';
  return `${league}${h.settled}场${won}中 ${rate}%${streak}`;
}

const MARKET_LABEL: Record<string, string> = {
  WIN_DRAW_WIN: '胜平负',
  HANDICAP: '让球',
  ASIAN_HANDICAP: '让球',
  TOTAL_GOALS: '大小球',
  OVER_UNDER: '大小球',
  CORNER: '角球',
  CORNERS: '角球',
  BTTS: '双方进球',
  BOTH_TEAMS_TO_SCORE: '双方进球',
  CARD: '红黄牌',
  CARDS: '红黄牌',
  HALF_RESULT: '半场结果',
};

export function marketTypeLabel(type: unknown): string {
  const raw = text(type);
  const key = raw.trim().toUpperCase();
  if (!key) return '';
  if (MARKET_LABEL[key]) return MARKET_LABEL[key];
  if (key.includes('HANDICAP')) return '让球';
  if (key.includes('TOTAL') || key.includes('OVER')) return '大小球';
  if (key.includes('CORNER')) return '角球';
  if (key.includes('CARD')) return '红黄牌';
  if (key.includes('BTTS') || key.includes('BOTH')) return '双方进球';
  return raw;
}

export function fixtureText(p: PredictionRecord): string {
  const home = text(p.homeTeamNameI18n) || text(p.homeTeamName) || '—';
  const away = text(p.awayTeamNameI18n) || text(p.awayTeamName) || '—';
  const league = text(p.leagueNameI18n) || text(p.leagueName);
  return `${home} vs ${away} · ${league}`;
}

const OUTCOME_LABEL: Record<string, string> = {
  WON: '判对',
  LOST: '未判对',
  VOID: '走盘',
  HALF_WON: '半赢',
  HALF_LOST: '半输',
};

export function outcomeLabel(outcome: unknown): string {
  return OUTCOME_LABEL[text(outcome)] ?? '';
}

export function priceText(p: PredictionRecord): string {
  const cents = p.priceCents;
  if (isNum(cents) && cents === 0) return '免费';
  if (isNum(cents) && cents > 0) return formatGoldCents(cents);
  return '价格待刷新';
}

export function hasValidPrice(p: PredictionRecord): boolean {
  return isValidPrice(p.priceCents);
}

export function unavailableText(p: PredictionRecord): string {
  return p.soldOut === true ? '已售罄' : '已开赛 · 已停售';
}

/** Label of the gold purchase button. */
export function goldButtonText(p: PredictionRecord): string {
  return hasValidPrice(p) ? `金币购买 · ${formatGoldCents(p.priceCents)}` : '价格待刷新';
}

export function couponButtonText(n: number): string {
  return ` 用券解锁（${n}） `;
}

export function couponText(c: { templateName?: string | null; remainingQuantity?: number | null }): string {
  return `${text(c.templateName) || '免费解锁券'} ×${c.remainingQuantity ?? ''}`;
}

export { accessStateOf };
