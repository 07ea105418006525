// The one entry for service requests. Each document has its own cache,
// in-flight table and rate-limit cooldown (module state).
import { apiRequest, getEndpoints, type Endpoints, type RelayReply } from '../host';
import { isObject } from './json';

export const GET_CACHE_TTL_MS = 10_000;
export const DEFAULT_429_COOLDOWN_MS = 30_000;
export const GET_CACHE_MAX_ENTRIES = 300;
/**
 * Reply text the cache may hold in all. Some replies are large (an in-play
 * match's odds history is ~400 KB), and entries of matches looked at once would
 * otherwise stay for hours.
 */
export const GET_CACHE_MAX_CHARS = 6_000_000;

export class ApiError extends Error {
  code: number;
  status: number;
  retryAfterMs?: number;

  constructor(code: number, message: string, status: number, retryAfterMs?: number) {
    super(message);
    this.name = 'ApiError';
    this.code = code;
    this.status = status;
    if (retryAfterMs !== undefined) this.retryAfterMs = retryAfterMs;
  }
}

export interface ApiOptions {
  /** Any JSON value; absent means no body. */
  body?: unknown;
  token?: string | null;
  /** GET only: skip the cache-age test. */
  fresh?: boolean;
}

/** A relay reply, optionally with a header map. */
export type ReplyLike = Partial<RelayReply> & { headers?: Record<string, string> };

interface CacheEntry {
  at: number;
  data: unknown;
  /** Length of the reply text behind `data`. */
  size: number;
}

const getCache = new Map<string, CacheEntry>();
// When the request behind a reply object was sent: a cached or shared reply
// reports the moment its data was asked for, not when a caller got it.
const sentAtOf = new WeakMap<object, number>();
const sizeOf = new WeakMap<object, number>();
let cachedChars = 0;
const inFlight = new Map<string, Promise<unknown>>();
let cooldownDeadline = 0;
let endpointsPending: Promise<Endpoints> | null = null;

/** djb2 of the token's UTF-16 code units, base 36; "anon" without a token. */
export function tokenFingerprint(token?: string | null): string {
  if (!token) return 'anon';
  let h = 5381;
  for (let i = 0; i < token.length; i++) {
    h = (Math.imul(h, 33) + token.charCodeAt(i)) >>> 0;
  }
  return h.toString(36);
}

export function requestKey(method: string, path: string, token?: string | null): string {
  return `${method} ${path} ${tokenFingerprint(token)}`;
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

// The three date forms HTTP allows (IMF-fixdate, RFC 850, asctime). A general
// date reader would accept texts such as "1.5" as dates.
function parseHttpDate(text: string): number | null {
  let m = /^[A-Za-z]{3}, (\d{2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$/.exec(text);
  let day: string, mon: string, year: number, hh: string, mm: string, ss: string;
  if (m) {
    [, day, mon, , hh, mm, ss] = m;
    year = Number(m[3]);
  } else if ((m = /^[A-Za-z]+, (\d{2})-([A-Za-z]{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$/.exec(text))) {
    [, day, mon, , hh, mm, ss] = m;
    const yy = Number(m[3]);
    year = yy < 70 ? 2000 + yy : 1900 + yy;
  } else if ((m = /^[A-Za-z]{3} ([A-Za-z]{3}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$/.exec(text))) {
    [, mon, day, hh, mm, ss] = m;
    year = Number(m[6]);
  } else {
    return null;
  }
  const month = MONTHS.indexOf(mon.toLowerCase());
  if (month < 0) return null;
  const d = Number(day.trim());
  const t = Date.UTC(year, month, d, Number(hh), Number(mm), Number(ss));
  const check = new Date(t);
  // Reject impossible dates instead of letting them roll over.
  if (check.getUTCDate() !== d || Number(hh) > 23 || Number(mm) > 59 || Number(ss) > 60) return null;
  return t;
}

/** A Retry-After value (seconds as number or text, or an HTTP date) in ms. */
export function parseRetryAfterMs(value: unknown, now: number = Date.now()): number | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') {
    if (!Number.isFinite(value) || value < 0) return null;
    return Math.round(value * 1000);
  }
  if (typeof value === 'string') {
    const text = value.trim();
    if (text === '') return null;
    if (/^[0-9]+$/.test(text)) return Number(text) * 1000;
    const date = parseHttpDate(text);
    if (date === null) return null;
    return Math.max(0, date - now);
  }
  return null;
}

export function retryAfterFromReply(reply: ReplyLike): number | null {
  if (reply.headers) {
    for (const [name, value] of Object.entries(reply.headers)) {
      if (name.toLowerCase() !== 'retry-after') continue;
      const ms = parseRetryAfterMs(value);
      if (ms !== null) return ms;
    }
  }
  const fromField = parseRetryAfterMs(reply.retryAfter);
  if (fromField !== null) return fromField;
  if (typeof reply.body === 'string') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(reply.body);
    } catch {
      return null;
    }
    if (isObject(parsed)) {
      const top = parseRetryAfterMs(parsed.retryAfter);
      if (top !== null) return top;
      if (isObject(parsed.data)) return parseRetryAfterMs(parsed.data.retryAfter);
    }
  }
  return null;
}

function startCooldown(ms: number): void {
  cooldownDeadline = Math.max(cooldownDeadline, Date.now() + ms);
}

export function cooldownRemainingMs(now: number = Date.now()): number {
  return Math.max(0, cooldownDeadline - now);
}

function cooldownError(remaining: number): ApiError {
  return new ApiError(429, `限流冷却中（${Math.ceil(remaining / 1000)}s 后重试）`, 429, remaining);
}

async function sendRequest(method: string, path: string, options: ApiOptions): Promise<unknown> {
  const sentAt = Date.now();
  // A failing host command rejects here and reaches the caller unchanged.
  const reply = await apiRequest({
    method,
    path,
    body: options.body === undefined ? null : JSON.stringify(options.body),
    token: options.token ?? null,
  });
  const status = reply.status;
  if (status === 429) {
    const wait = retryAfterFromReply(reply) ?? DEFAULT_429_COOLDOWN_MS;
    startCooldown(wait);
    throw new ApiError(429, `HTTP 429：限流，${Math.ceil(wait / 1000)}s 后重试`, 429, wait);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply.body);
  } catch {
    throw new ApiError(status, `HTTP ${status}：非 JSON 响应`, status);
  }
  const env = isObject(parsed) ? parsed : {};
  if (status >= 400 || env.code !== 0) {
    const code = typeof env.code === 'number' ? env.code : status;
    const message = typeof env.message === 'string' && env.message !== '' ? env.message : `HTTP ${status}`;
    throw new ApiError(code, message, status);
  }
  const data = env.data ?? null;
  if (typeof data === 'object' && data !== null) {
    sentAtOf.set(data, sentAt);
    sizeOf.set(data, reply.body.length);
  }
  return data;
}

/**
 * When the request that produced `data` (a reply of `api`) was sent, or
 * undefined for values that did not come from `api`. The data reflects the
 * service no earlier than this moment, however late a caller received it.
 */
export function replySentAt(data: unknown): number | undefined {
  return typeof data === 'object' && data !== null ? sentAtOf.get(data) : undefined;
}

function dropEntry(key: string): void {
  const e = getCache.get(key);
  if (!e) return;
  cachedChars -= e.size;
  getCache.delete(key);
}

function putEntry(key: string, data: unknown): void {
  // A renewed key keeps its place in the order.
  cachedChars -= getCache.get(key)?.size ?? 0;
  const size = (typeof data === 'object' && data !== null ? sizeOf.get(data) : undefined) ?? 0;
  getCache.set(key, { at: Date.now(), data, size });
  cachedChars += size;
  pruneGetCache();
}

function pruneGetCache(): void {
  const over = () => getCache.size > GET_CACHE_MAX_ENTRIES || cachedChars > GET_CACHE_MAX_CHARS;
  if (!over()) return;
  const now = Date.now();
  for (const [key, entry] of getCache) {
    if (now - entry.at >= GET_CACHE_TTL_MS) dropEntry(key);
  }
  // Map iteration follows first insertion, which is the order to drop in.
  for (const key of getCache.keys()) {
    if (!over()) break;
    dropEntry(key);
  }
}

/** Sends one service request and resolves with the envelope's `data`. */
export function api<T = unknown>(method: string, path: string, options: ApiOptions = {}): Promise<T> {
  if (method !== 'GET') {
    const r = cooldownRemainingMs();
    if (r > 0) return Promise.reject(cooldownError(r));
    return sendRequest(method, path, options) as Promise<T>;
  }
  const key = requestKey(method, path, options.token);
  const now = Date.now();
  const entry = getCache.get(key);
  if (!options.fresh && entry && now - entry.at < GET_CACHE_TTL_MS) return Promise.resolve(entry.data as T);
  const r = cooldownRemainingMs(now);
  if (r > 0) {
    if (entry) return Promise.resolve(entry.data as T);
    return Promise.reject(cooldownError(r));
  }
  const pending = inFlight.get(key);
  if (pending) return pending as Promise<T>;
  const started = sendRequest(method, path, options).then(
    (data) => {
      putEntry(key, data);
      inFlight.delete(key);
      return data;
    },
    (err: unknown) => {
      inFlight.delete(key);
      throw err;
    },
  );
  inFlight.set(key, started);
  return started as Promise<T>;
}

/** The host's endpoint record, asked for once per document; a failed lookup is asked again next time. */
export function endpoints(): Promise<Endpoints> {
  if (!endpointsPending) {
    const lookup = getEndpoints();
    endpointsPending = lookup;
    lookup.catch(() => {
      if (endpointsPending === lookup) endpointsPending = null;
    });
  }
  return endpointsPending;
}
