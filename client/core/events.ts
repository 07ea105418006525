// The events the windows send each other (the host relays them to every
// document): each name with the payload it carries. `emit` and `listen` take
// only these names; a payload comes from another document as JSON, so
// listeners that must not trust it still check it.
import type { TickPayload } from '../board/board';
import type { GoalScoredPayload } from '../board/goals';
import type { SessionMessage } from '../frame/sessionShare';
import type { DownloadEvent } from '../host';

export interface WindowEvents {
  /** The board's rows, odds and pins, for the widget to mirror. */
  'live://tick': TickPayload;
  /** The pinned ids after a change on the board. */
  'live://pins': string[];
  /** A goal the main window announced (after the alert delay). */
  'goal://scored': GoalScoredPayload;
  /** A match picked in the widget, to show on the board. */
  'widget://select': string;
  /** The widget asks the main window for its session. */
  'session://request': null;
  /** A window's session changed (or was asked for). */
  'session://changed': SessionMessage;
  /** A desktop notification was clicked (sent by the host). */
  'notification://clicked': { matchId?: string | null } | null;
  /** Download progress of an update (sent by the host). */
  'updater://progress': { rid: number } & DownloadEvent;
}

export type WindowEventName = keyof WindowEvents;

/** An emitter whose answer does not matter to the sender (the board's). */
export type EmitAny = <K extends WindowEventName>(event: K, payload: WindowEvents[K]) => unknown;

export type EmitFn = <K extends WindowEventName>(event: K, payload: WindowEvents[K]) => Promise<void>;
export type ListenFn = <K extends WindowEventName>(
  event: K,
  handler: (payload: WindowEvents[K]) => void,
) => Promise<() => void>;
