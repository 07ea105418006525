// What the board view binds to.
import type { MatchRecord, OddsReply } from '../core/types';
import type { DetailTab } from './board';
import type { BookmakerKey, LotteryKey, SortState, StatusTab } from './filters';
import type { GoalToast } from './goals';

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
