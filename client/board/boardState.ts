// What the board view binds to, and what the board is built from.
import type { EmitAny } from '../core/events';
import type {
  ClassifiedMessage,
  LiveUpdate,
  MainOddsSummary,
  MarketRecord,
  MatchRecord,
  OddsReply,
  OddsUpdate,
} from '../core/types';
import type { ApiFn, DetailTab } from './board';
import type { BookmakerKey, LotteryKey, SortState, StatusTab } from './filters';
import type { GoalDelay } from './goalDelay';
import type { Announcement, GoalReactionDeps } from './goalReactions';
import type { GoalToast, raiseGoalAlert } from './goalAlert';
import type { LiveMemory } from './listStore';
import type { LiveHandlers, LiveManagerLike } from './liveLink';
import type { KickoffNotice } from './reminders';

export interface BoardState {
  list: MatchRecord[];
  statusTab: StatusTab;
  leagueFilter: string;
  lotteryFilter: LotteryKey;
  bookmakerFilter: BookmakerKey;
  pinnedIds: string[];
  selected: MatchRecord | null;
  selectedOdds: OddsReply | null;
  oddsUpdatedAt: number | null;
  detailTab: DetailTab;
  listError: string;
  oddsError: string;
  liveConnected: boolean;
  pollingAlive: boolean;
  idle: boolean;
  toasts: GoalToast[];
  /** The team/competition search of the table. */
  search: string;
  /** The keyboard cursor's row. */
  cursorId: string | null;
  /** The table's column sort; null keeps the board's order. */
  sort: SortState | null;
}

export function initialBoardState(pinnedIds: string[]): BoardState {
  return {
    list: [],
    statusTab: 'all',
    leagueFilter: '',
    lotteryFilter: '',
    bookmakerFilter: '',
    pinnedIds,
    selected: null,
    selectedOdds: null,
    oddsUpdatedAt: null,
    detailTab: 'odds',
    listError: '',
    oddsError: '',
    liveConnected: false,
    pollingAlive: false,
    idle: false,
    toasts: [],
    search: '',
    cursorId: null,
    sort: null,
  };
}

export interface BoardCore {
  classifyFeedMessage: (channel: string, message: unknown) => ClassifiedMessage;
  mergeLiveUpdate: (match: MatchRecord, update: LiveUpdate) => MatchRecord;
  applyOddsUpdate: (summary: MainOddsSummary | null, update: OddsUpdate) => MainOddsSummary;
  mainOddsSummary: (markets: MarketRecord[]) => MainOddsSummary;
}

export interface BoardDeps {
  api: ApiFn;
  getAccessToken: () => Promise<string | null>;
  createLive: (handlers: LiveHandlers) => LiveManagerLike;
  emit: EmitAny;
  core: BoardCore;
  storage?: Storage | null;
  now?: () => number;
  /** Goal alert (whistle / speech); the real one by default. */
  alert?: typeof raiseGoalAlert;
  /** Desktop notification of a goal; none unless given. */
  notifyGoal?: GoalReactionDeps['notify'];
  armAudioUnlock?: () => void;
  /** The window that reports activity, focus and visibility. */
  win?: Pick<Window, 'addEventListener' | 'removeEventListener'> | null;
  doc?: Pick<Document, 'addEventListener' | 'removeEventListener'> | null;
  /** Idle pause threshold; only automation builds shorten it. */
  idleAfterMs?: number;
  /** Called with null once a select request has been applied. */
  onSelectApplied?: () => void;
  /** What this document knows of live fields across boards; the document's own by default. */
  liveMemory?: LiveMemory;
  /** When the request behind an `api` reply was sent; the real client's by default. */
  replySentAt?: (reply: unknown) => number | undefined;
  /** Where delayed goal announcements wait; the document's own by default. */
  goalDelay?: GoalDelay<Announcement>;
  /** Desktop notification (kick-off reminders); without it the board does not remind. */
  notify?: (n: KickoffNotice) => Promise<unknown>;
  /** Where a refused notification is reported. */
  warn?: (message: string) => void;
}
