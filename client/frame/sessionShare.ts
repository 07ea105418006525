// The login lives in the main window; the score widget takes it from there.
// Without a keyring the stored entry does not exist, and a widget that read
// the store before the user logged in would never learn of the login: so the
// main window hands its session to the widget on request and on every change,
// and the widget hands back the tokens of a refresh it made itself (the old
// refresh token is spent by then).
import type { SessionRecord } from '../core/types';
import type { EmitFn, ListenFn, WindowEventName } from '../core/events';

export const SESSION_REQUEST_EVENT = 'session://request' satisfies WindowEventName;
export const SESSION_CHANGED_EVENT = 'session://changed' satisfies WindowEventName;

export type WindowRole = 'main' | 'widget';

export interface SessionMessage {
  from: WindowRole;
  session: SessionRecord | null;
}

export interface ShareDeps {
  emit: EmitFn;
  listen: ListenFn;
  getSession(): SessionRecord | null;
  onSessionChange(listener: (s: SessionRecord | null) => void): () => void;
  adoptSession(record: SessionRecord | null): void;
}

function isRecord(v: unknown): v is SessionRecord {
  if (typeof v !== 'object' || v === null) return false;
  const r = v as Record<string, unknown>;
  return typeof r.account === 'string' && typeof r.accessToken === 'string';
}

/** A later state of the same login: another refresh token and a later expiry. */
export function isSuccessor(next: SessionRecord, prev: SessionRecord): boolean {
  return (
    next.account === prev.account &&
    next.refreshToken !== prev.refreshToken &&
    typeof next.expiresAt === 'number' &&
    next.expiresAt > prev.expiresAt
  );
}

const same = (a: SessionRecord | null, b: SessionRecord | null) =>
  a === b || (!!a && !!b && a.accessToken === b.accessToken && a.refreshToken === b.refreshToken);

/**
 * What a window does with a session another window sent: the record to take
 * over, or undefined to keep its own. The widget follows the main window's
 * login and logout; the main window takes only a refresh of its own login.
 */
export function decide(role: WindowRole, msg: unknown, own: SessionRecord | null): SessionRecord | null | undefined {
  if (typeof msg !== 'object' || msg === null) return undefined;
  const { from, session } = msg as Partial<SessionMessage>;
  if (from === role || (from !== 'main' && from !== 'widget')) return undefined;
  const incoming = isRecord(session) ? session : null;
  if (session != null && !incoming) return undefined;
  if (same(incoming, own)) return undefined;
  if (role === 'widget') {
    if (!incoming || !own || incoming.account !== own.account) return incoming;
    return isSuccessor(incoming, own) ? incoming : undefined;
  }
  return incoming && own && isSuccessor(incoming, own) ? incoming : undefined;
}

/**
 * Keeps this window's session in step with the other window's. The widget
 * asks the main window once it listens. Resolves to the function that stops.
 */
export async function shareSession(role: WindowRole, deps: ShareDeps): Promise<() => void> {
  let adopting = false;
  const send = (session: SessionRecord | null) => {
    deps.emit(SESSION_CHANGED_EVENT, { from: role, session } satisfies SessionMessage).catch(() => undefined);
  };
  const stopChange = deps.onSessionChange((s) => {
    if (adopting) return;
    // A widget that lost its session has nothing to tell the main window.
    if (role === 'widget' && !s) return;
    send(s);
  });
  const stops = [stopChange];
  try {
    stops.push(
      await deps.listen(SESSION_CHANGED_EVENT, (msg: unknown) => {
        const next = decide(role, msg, deps.getSession());
        if (next === undefined) return;
        adopting = true;
        try {
          deps.adoptSession(next);
        } finally {
          adopting = false;
        }
      }),
    );
    if (role === 'main') {
      stops.push(await deps.listen(SESSION_REQUEST_EVENT, () => send(deps.getSession())));
    } else {
      await deps.emit(SESSION_REQUEST_EVENT, null).catch(() => undefined);
    }
  } catch {
    // Without events each window keeps what the credential store gave it.
  }
  return () => stops.splice(0).forEach((f) => f());
}
