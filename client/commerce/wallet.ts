// Service requests of paid content and gold, the money formats and the
// access-state rule shared by the analysis panel and the orders page.

import { api } from '../core/api';
import { getAccessToken } from '../core/session';

/** 100 cents of gold make one gold. */
export const centsPerGold = 100;

export type AccessState = 'UNLOCKED' | 'LOCKED' | 'UNAVAILABLE';

export interface AuthorTag {
  tagLabel?: string | null;
  tagCode?: string | null;
  scope?: string | null;
  confidence?: number | null;
}

export interface AuthorHighlight {
  settled?: number | null;
  won?: number | null;
  kind?: string | null;
  leagueName?: string | null;
  streak?: number | null;
}

/** One analysis, as listed and as opened. */
export interface PredictionRecord {
  id: string;
  authorId?: string | null;
  authorNickname?: string | null;
  authorAvatar?: string | null;
  certLevel?: string | null;
  authorWinRateBps?: number | null;
  authorTags?: AuthorTag[] | null;
  authorHighlight?: AuthorHighlight | null;
  type?: string | null;
  homeTeamName?: string | null;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string | null;
  awayTeamNameI18n?: string | null;
  leagueName?: string | null;
  leagueNameI18n?: string | null;
  accessState?: string | null;
  canViewFullContent?: boolean | null;
  answerLocked?: boolean | null;
  salesClosed?: boolean | null;
  soldOut?: boolean | null;
  priceCents?: number | null;
  soldCount?: number | null;
  selectionLabel?: string | null;
  handicapLine?: string | number | null;
  outcome?: string | null;
  reason?: string | null;
}

export interface CouponRecord {
  couponNo: string;
  templateName?: string | null;
  remainingQuantity?: number | null;
}

export interface PredictionPage {
  records?: PredictionRecord[] | null;
}

export interface ContentPaymentStart {
  unlocked?: boolean;
  payUrl?: string | null;
  payNo?: string | null;
}

export interface ContentPaymentConfirm {
  unlocked?: boolean;
  expired?: boolean;
  status?: string | null;
  failReason?: string | null;
}

export interface GoldWallet {
  balance?: number | string | null;
}

export interface RechargeOrder {
  orderNo?: string | null;
  payUrl?: string | null;
}

export interface ListPredictionsQuery {
  matchId?: string | number | null;
  pageNum?: number;
  pageSize?: number;
  sort?: 'LATEST' | 'HOT' | null;
  onlyOnSale?: boolean;
}

const enc = encodeURIComponent;

async function call<T>(
  method: 'GET' | 'POST',
  path: string,
  opts: { body?: unknown; fresh?: boolean } = {},
): Promise<T> {
  const token = await getAccessToken();
  return (await api(method, path, { ...opts, token })) as T;
}

/** Query text in the order the service documents: matchId, pageNum, pageSize, sort, onlyOnSale. */
export function predictionsQuery(q: ListPredictionsQuery = {}): string {
  const parts: string[] = [];
  if (q.matchId !== undefined && q.matchId !== null && q.matchId !== '')
    parts.push(`matchId=${enc(String(q.matchId))}`);
  parts.push(`pageNum=${q.pageNum ?? 1}`);
  parts.push(`pageSize=${q.pageSize ?? 20}`);
  if (q.sort) parts.push(`sort=${enc(q.sort)}`);
  if (q.onlyOnSale) parts.push('onlyOnSale=true');
  return parts.join('&');
}

export const listPredictions = (q: ListPredictionsQuery = {}) =>
  call<PredictionPage | null>('GET', `/predictions?${predictionsQuery(q)}`);

export const getPrediction = (id: string) => call<PredictionRecord>('GET', `/predictions/${enc(id)}`, { fresh: true });

export const unlockFreePrediction = (id: string) => call<PredictionRecord>('POST', `/predictions/${enc(id)}/unlock`);

export const buyPredictionWithGold = (predictionId: string) =>
  call<{ orderNo?: string | null } | null>('POST', '/orders', { body: { predictionId } });

export const listUnlockCoupons = () =>
  call<CouponRecord[] | null>('GET', '/predictions/unlock-coupons', { fresh: true });

export const unlockWithCoupon = (id: string, couponNo: string) =>
  call<PredictionRecord>('POST', `/predictions/${enc(id)}/unlock-with-coupon`, { body: { couponNo } });

export const startContentPayment = (predictionId: string) =>
  call<ContentPaymentStart | null>('POST', '/orders/content-payments', { body: { predictionId } });

export const confirmContentPayment = (payNo: string) =>
  call<ContentPaymentConfirm | null>('POST', `/orders/content-payments/${enc(payNo)}/confirm`);

export const getGoldWallet = () => call<GoldWallet | null>('GET', '/gold', { fresh: true });

/** `amountGold` is a whole number of gold; the service takes cents. */
export const createRecharge = (amountGold: number) =>
  call<RechargeOrder | null>('POST', '/wallet/recharges', {
    body: { amountCents: amountGold * centsPerGold, channel: 'STRIPE' },
  });

export const captureRecharge = (orderNo: string) => call<unknown>('POST', `/wallet/recharges/${enc(orderNo)}/capture`);

// ---- access and price ---------------------------------------------------------

export function accessStateOf(p: PredictionRecord | null | undefined): AccessState {
  if (!p) return 'LOCKED';
  if (typeof p.accessState === 'string') {
    const s = p.accessState.trim().toUpperCase();
    if (s === 'UNLOCKED') return 'UNLOCKED';
    if (s === 'LOCKED') return 'LOCKED';
    if (s === 'SALES_CLOSED') return 'UNAVAILABLE';
  }
  if (p.canViewFullContent === true || p.answerLocked === false) return 'UNLOCKED';
  if (p.salesClosed === true || p.soldOut === true) return 'UNAVAILABLE';
  return 'LOCKED';
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const isFreePrice = (cents: unknown): boolean => isNum(cents) && cents === 0;
export const isPayablePrice = (cents: unknown): boolean => isNum(cents) && cents > 0;
export const isValidPrice = (cents: unknown): boolean => isFreePrice(cents) || isPayablePrice(cents);

// ---- money formats --------------------------------------------------------------

export function formatGoldNumber(x: number): string {
  if (!Number.isFinite(x) || !(x > 0)) return '0';
  const [intPart, decPart = ''] = x.toFixed(2).split('.');
  const grouped = intPart.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const dec = decPart.replace(/0+$/, '');
  return dec ? `${grouped}.${dec}` : grouped;
}

export function formatGoldCents(cents: number | string | null | undefined): string {
  const gold = Number(cents) / centsPerGold;
  return `${formatGoldNumber(Number.isFinite(gold) && gold > 0 ? gold : 0)} 金币`;
}

export function formatGoldBalance(balance: number | string | null | undefined): string {
  let n: number;
  if (typeof balance === 'number') n = balance;
  else if (typeof balance === 'string') n = Number(balance.replace(/,/g, ''));
  else n = 0;
  return `${formatGoldNumber(Number.isFinite(n) ? n : 0)} 金币`;
}
