// Who is logged in. The record lives in this document's memory and in the
// credential store; the stored entry is the only thing windows share.
import { tokenClear, tokenLoad, tokenStore } from '../host';
import { api, ApiError } from './api';
import type { RegistrationForm, SessionRecord, TokenReply } from './types';

export const SESSION_ACCOUNT = 'session';
/** Refresh when the access token expires within this time. */
export const REFRESH_MARGIN_MS = 120_000;
const DEFAULT_LIFETIME_S = 3600;

export type SessionListener = (session: SessionRecord | null) => void;
export type StoreFailureListener = (failure: string | null) => void;

let current: SessionRecord | null = null;
const listeners: SessionListener[] = [];
let pendingRefresh: Promise<SessionRecord | null> | null = null;
let storeFailure: string | null = null;
const storeFailureListeners: StoreFailureListener[] = [];

export function getSession(): SessionRecord | null {
  return current;
}

export function onSessionChange(listener: SessionListener): () => void {
  return addListener(listeners, listener);
}

/**
 * Why the current login could not be remembered (the store's failure text),
 * or null when it is stored. Such a login works but ends with the program.
 */
export function getStoreFailure(): string | null {
  return storeFailure;
}

export function onStoreFailureChange(listener: StoreFailureListener): () => void {
  return addListener(storeFailureListeners, listener);
}

function addListener<L>(list: L[], listener: L): () => void {
  list.push(listener);
  return () => {
    const i = list.indexOf(listener);
    if (i >= 0) list.splice(i, 1);
  };
}

function notify(): void {
  const value = current;
  for (const l of [...listeners]) l(value);
}

function setStoreFailure(failure: string | null): void {
  if (failure === storeFailure) return;
  storeFailure = failure;
  for (const l of [...storeFailureListeners]) l(failure);
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * Replaces the session, persists it, then tells the listeners. A record that
 * cannot be stored (no keyring, a cancelled prompt, a locked store) is kept in
 * memory only: being logged in matters more than being remembered.
 */
export async function setSession(record: SessionRecord | null): Promise<void> {
  current = record;
  if (record) {
    try {
      await tokenStore(SESSION_ACCOUNT, JSON.stringify(record));
      setStoreFailure(null);
    } catch (e) {
      setStoreFailure(messageOf(e));
    }
  } else {
    await tokenClear(SESSION_ACCOUNT);
    setStoreFailure(null);
  }
  notify();
}

function parseRecord(text: unknown): SessionRecord | null {
  if (typeof text !== 'string' || text === '') return null;
  let value: unknown = null;
  try {
    value = JSON.parse(text);
  } catch {
    value = null;
  }
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as SessionRecord) : null;
}

/** Restores the stored session; none (and no listener call) when nothing is stored. */
export async function loadSession(): Promise<SessionRecord | null> {
  const text = await tokenLoad(SESSION_ACCOUNT);
  if (typeof text !== 'string' || text === '') return null;
  // Fields and expiry are not checked; a refresh sorts out a stale record.
  // Anything that is not an object cannot be a session at all.
  current = parseRecord(text);
  notify();
  return current;
}

export function makeSession(account: string, reply: TokenReply): SessionRecord {
  const lifetime = reply.expiresIn ?? DEFAULT_LIFETIME_S;
  return {
    account,
    accessToken: reply.accessToken,
    refreshToken: reply.refreshToken,
    expiresAt: Date.now() + lifetime * 1000,
  };
}

export async function login(account: string, password: string): Promise<SessionRecord> {
  const reply = await api<TokenReply>('POST', '/auth/login', { body: { account, password } });
  const record = makeSession(account, reply);
  await setSession(record);
  return record;
}

export async function register(form: RegistrationForm): Promise<SessionRecord> {
  await api('POST', '/auth/register', {
    body: {
      username: form.username,
      nickname: form.nickname,
      email: form.email,
      password: form.password,
      birthDate: form.birthDate,
      residenceRegion: form.residenceRegion,
      termsAccepted: true,
      utmSource: 'desktop-viewer',
      utmMedium: 'desktop-app',
      utmCampaign: 'zentrovia-viewer-p1',
    },
  });
  return login(form.email !== '' ? form.email : form.username, form.password);
}

const rejectsSession = (err: unknown) =>
  err instanceof ApiError && (err.status === 401 || err.status === 403 || err.code === 401 || err.code === 403);

const needsRefresh = (s: SessionRecord) => s.expiresAt - Date.now() < REFRESH_MARGIN_MS;

type Stored = { readable: true; record: SessionRecord | null } | { readable: false };

async function readStored(): Promise<Stored> {
  try {
    return { readable: true, record: parseRecord(await tokenLoad(SESSION_ACCOUNT)) };
  } catch {
    return { readable: false };
  }
}

/**
 * The stored record when another window has refreshed the same login since
 * `s` was taken: same account, another refresh token, a later expiry.
 */
function successorIn(stored: Stored, s: SessionRecord): SessionRecord | null {
  if (!stored.readable) return null;
  const r = stored.record;
  if (!r || r.account !== s.account || r.refreshToken === s.refreshToken) return null;
  if (typeof r.expiresAt !== 'number' || !(r.expiresAt > s.expiresAt)) return null;
  return r;
}

/** Takes over another window's record; it is stored already, so nothing is written. */
function adopt(record: SessionRecord): SessionRecord {
  current = record;
  notify();
  return record;
}

/**
 * Takes over the session another window handed over (its login, refresh or
 * logout). That window stored it, or could not: nothing is written here.
 */
export function adoptSession(record: SessionRecord | null): void {
  current = record;
  notify();
}

async function runRefresh(): Promise<SessionRecord | null> {
  let s = current;
  if (!s) return null;
  // The other window may have refreshed already and rotated our refresh
  // token away; using it would only earn a 401.
  const newer = successorIn(await readStored(), s);
  if (newer) {
    if (current !== s) return current;
    s = adopt(newer);
    if (!needsRefresh(s)) return s;
  }
  try {
    const reply = await api<TokenReply>('POST', '/auth/refresh', { body: { refreshToken: s.refreshToken } });
    const record = makeSession(s.account, reply);
    await setSession(record);
    return record;
  } catch (err) {
    // Only a rejection of the refresh token ends the session; anything else
    // (network, cooldown, 5xx) keeps it for the next attempt.
    if (!rejectsSession(err)) throw err;
    // The other window may have won a refresh race with the same token.
    const stored = await readStored();
    const successor = successorIn(stored, s);
    if (successor) return current === s ? adopt(successor) : current;
    // A newer record handed over by the other window meanwhile is still good.
    if (current && current !== s && current.refreshToken !== s.refreshToken) return current;
    await dropSession(s, stored);
    throw err;
  }
}

/**
 * Ends a session whose refresh was rejected. The stored entry goes only when
 * it is that same login: a login stored since (another account) stays.
 */
async function dropSession(rejected: SessionRecord, stored: Stored): Promise<void> {
  current = null;
  const other = stored.readable && stored.record !== null && stored.record.refreshToken !== rejected.refreshToken;
  if (!other) {
    try {
      await tokenClear(SESSION_ACCOUNT);
    } catch {
      // The rejected record cannot be used again anyway; the window must still leave it.
    }
  }
  setStoreFailure(null);
  notify();
}

/** At most one refresh per document; concurrent callers share it. */
export function refreshSession(): Promise<SessionRecord | null> {
  if (pendingRefresh) return pendingRefresh;
  if (!current) return Promise.resolve(null);
  const p = runRefresh().finally(() => {
    if (pendingRefresh === p) pendingRefresh = null;
  });
  pendingRefresh = p;
  return p;
}

/** A usable access token, refreshed first when it is about to expire. */
export async function getAccessToken(): Promise<string | null> {
  const s = current;
  if (!s) return null;
  if (needsRefresh(s)) {
    try {
      await refreshSession();
    } catch {
      // The old token is still handed out; the next call tries again.
    }
  }
  return current?.accessToken ?? null;
}

/** Ends the session; the service's answer does not matter. */
export async function logout(): Promise<void> {
  const s = current;
  if (s) {
    try {
      await api('POST', '/auth/logout', { token: s.accessToken });
    } catch {
      // Logging out locally must work even when the service is unreachable.
    }
  }
  try {
    await setSession(null);
  } catch (e) {
    // The session is gone from memory already: the windows must leave it too,
    // or the user stays on a board that can no longer act for them.
    notify();
    throw e;
  }
}

// The avatar goes up with the session's token; it has its own module.
export { uploadAvatar } from './avatar';
