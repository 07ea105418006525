// Orders and refund applications: requests and the page's rules.

import { api } from '../core/api';
import { parseServerTimeTrimmed } from '../core/matches';
import { getAccessToken } from '../core/session';
import { errorCode, errorText } from './errors';

export interface OrderRecord {
  orderNo: string;
  priceCents?: number | null;
  status?: string | null;
  statusName?: string | null;
  payTime?: string | null;
  refundEligibleUntil?: string | null;
  refundEligibleReason?: string | null;
  refundTime?: string | null;
  refundCents?: number | null;
}

export type RefundStatus = 'PENDING' | 'EXECUTING' | 'EXECUTED' | 'FAILED';

export interface RefundApplication {
  refundNo: string;
  status?: RefundStatus | (string & {}) | null;
  refundAmountCents?: number | null;
  reviewComment?: string | null;
  failReason?: string | null;
}

export const DEFAULT_REFUND_REASON = '比赛延期/取消';
const DAY_MS = 86_400_000;

const enc = encodeURIComponent;
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

export async function listOrders(pageNum = 1, pageSize = 20): Promise<OrderRecord[]> {
  const token = await getAccessToken();
  const page = await api<{ records?: OrderRecord[] | null } | null>(
    'GET',
    `/orders?pageNum=${pageNum}&pageSize=${pageSize}`,
    { token },
  );
  return Array.isArray(page?.records) ? page.records : [];
}

export async function listRefundApplications(orderNo: string): Promise<RefundApplication[]> {
  const token = await getAccessToken();
  const apps = await api<RefundApplication[] | null>('GET', `/orders/${enc(orderNo)}/refund-applications`, {
    token,
    fresh: true,
  });
  return Array.isArray(apps) ? apps : [];
}

export async function applyRefund(orderNo: string, refundAmountCents: number, reason: string): Promise<unknown> {
  const token = await getAccessToken();
  return api('POST', `/orders/${enc(orderNo)}/refund-applications`, { token, body: { refundAmountCents, reason } });
}

export function refundReason(o: OrderRecord): string {
  return text(o.refundEligibleReason) || DEFAULT_REFUND_REASON;
}

/** End of the refund window in ms, or null when there is none or it is unreadable. */
function windowEndMs(o: OrderRecord): number | null {
  const until = text(o.refundEligibleUntil);
  if (!until) return null;
  const ms = parseServerTimeTrimmed(until).getTime();
  return Number.isFinite(ms) ? ms : null;
}

export function refundWindowOpen(o: OrderRecord, now = Date.now()): boolean {
  const end = windowEndMs(o);
  return end !== null && now < end;
}

/** "{reason} · {days} 天内可申请全额退款" while the window is open, else empty. */
export function refundWindowText(o: OrderRecord, now = Date.now()): string {
  const end = windowEndMs(o);
  if (end === null || !(now < end)) return '';
  const days = Math.max(1, Math.ceil((end - now) / DAY_MS));
  return `${refundReason(o)} · ${days} 天内可申请全额退款`;
}

export function isOpenApplication(a: RefundApplication): boolean {
  return a.status === 'PENDING' || a.status === 'EXECUTING';
}

export function refundOffered(o: OrderRecord, apps: RefundApplication[], now = Date.now()): boolean {
  // An executed application means the order is refunded even while the order
  // list (cached for a few seconds) does not show its refund time yet.
  const refunded = !!text(o.refundTime) || apps.some((a) => a.status === 'EXECUTED');
  return refundWindowOpen(o, now) && !apps.some(isOpenApplication) && !refunded;
}

/** Orders that may have applications worth loading. */
export function needsApplications(o: OrderRecord): boolean {
  const cents = o.refundCents;
  const refunded =
    typeof cents === 'number' ? cents !== 0 : typeof cents === 'string' && cents !== '' && Number(cents) !== 0;
  return text(o.refundEligibleUntil) !== '' || text(o.refundTime) !== '' || refunded;
}

const STATUS_LABEL: Record<string, string> = {
  PENDING: '审核中',
  EXECUTING: '退款处理中',
  EXECUTED: '已退款',
  FAILED: '退款未通过',
};

export function applicationStatusLabel(status: unknown): string {
  const s = text(status);
  if (!s) return '审核中';
  return STATUS_LABEL[s] ?? s;
}

export function applicationBadgeClass(status: unknown): string {
  return status === 'EXECUTED' ? 'ok' : status === 'FAILED' ? 'bad' : 'neutral';
}

const REFUSALS: Record<number, string> = {
  104002: '该订单不属于当前账号',
  104005: '当前订单状态不允许申请退款',
  104012: '退款金额超过订单原价',
  104011: '该订单已有未完结的退款申请',
};

/** What the user sees when a refund application is refused. */
export function refusalText(err: unknown): string {
  const code = errorCode(err);
  if (code === undefined) return errorText(err);
  if (REFUSALS[code]) return REFUSALS[code];
  const message = errorText(err);
  return /refund_window_expired/i.test(message) ? '申请窗口已过' : message;
}

/** Amount shown for an order refunded without loaded applications. */
export function refundedAmountCents(o: OrderRecord): number | null | undefined {
  return o.refundCents ?? o.priceCents;
}
