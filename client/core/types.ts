// Records shared by every view. Field names are the service's own (camelCase).

export type { RelayReply, Endpoints } from '../host';

/** Service reply body: `code` 0 is success. */
export interface Envelope<T = unknown> {
  code: number;
  message: string;
  data: T;
}

// ---- session ------------------------------------------------------------------

export interface SessionRecord {
  account: string;
  accessToken: string;
  /** Absent when the token reply carried none. */
  refreshToken?: string;
  /** End of the access token's life, ms since the epoch. */
  expiresAt: number;
}

/** `data` of "/auth/login" and "/auth/refresh". */
export interface TokenReply {
  accessToken: string;
  refreshToken?: string;
  /** Lifetime in seconds; 3600 when missing. */
  expiresIn?: number | null;
}

export interface RegistrationForm {
  username: string;
  nickname: string;
  email: string;
  password: string;
  birthDate: string;
  residenceRegion: string;
}

// ---- matches ------------------------------------------------------------------

export type MatchStatus = 'NS' | 'IN_PLAY' | 'PAUSED' | 'FINISHED' | 'UNKNOWN' | (string & {});

export interface MatchRecord {
  id: string;
  status: MatchStatus;
  statusShort?: string | null;
  statusReason?: string | null;
  elapsed?: number | null;
  /** JSON text of a score object, see `ScoreObject`. */
  score?: string | null;
  kickoffTime: string;
  leagueName: string;
  leagueNameI18n?: string | null;
  homeTeamName: string;
  homeTeamNameI18n?: string | null;
  awayTeamName: string;
  awayTeamNameI18n?: string | null;
  homeTeamId?: string | number | null;
  awayTeamId?: string | number | null;
  jingcaiNumber?: string | number | null;
  beidanNumber?: string | number | null;
}

/** List reply of "/matches". */
export interface MatchListReply {
  records: MatchRecord[];
  [key: string]: unknown;
}

/** One side-by-side pair of a score text as it comes, either side possibly missing. */
export interface ScoreFields {
  home: number | null;
  away: number | null;
}

/** What a score text holds: either full-time and half-time pairs, or one flat pair. */
export interface ScoreObject {
  fulltime?: ScoreFields | null;
  halftime?: ScoreFields | null;
  home?: number | null;
  away?: number | null;
}

// ---- odds ---------------------------------------------------------------------

export interface OutcomeItem {
  /** "Home", "Draw", "Away", or side + blank + line ("Home -0.5", "Over 2.5"). */
  value: string;
  /** Decimal price as text. */
  odd: string;
}

export interface BookmakerRecord {
  bookmaker: string;
  /** JSON text of a list of outcome items. */
  odds: string;
  capturedAt: string;
  handicapLine?: number | null;
}

export interface MarketRecord {
  market: string;
  bookmakers: BookmakerRecord[];
}

/** Reply of "/matches/{id}/odds?scope=all". */
export interface OddsReply {
  markets: MarketRecord[];
}

export interface HandicapSummary {
  homeOdd: string;
  awayOdd: string;
  /** From the home side's point of view; negative: the home team gives goals. */
  line: number;
  homeLets: boolean;
  label: string;
}

export interface OverUnderSummary {
  overOdd: string;
  underOdd: string;
  line: number;
  label: string;
}

export interface MainOddsSummary {
  ah: HandicapSummary | null;
  ou: OverUnderSummary | null;
  /** Latest capture time, ms since the epoch. */
  at?: number | null;
}

// ---- feed messages ----------------------------------------------------------------

export interface LiveUpdate {
  matchId: string;
  score: string | null;
  status: string;
  statusShort: string | null;
  elapsed: number | null;
  capturedAt: string | null;
}

export interface OddsUpdate {
  matchId: string;
  market: string;
  bookmaker: string | null;
  handicapLine: number | null;
  /** JSON text of outcome items. */
  odds: string;
  capturedAt: string | null;
}

export type ClassifiedMessage =
  { kind: 'live'; data: LiveUpdate } | { kind: 'odds'; data: OddsUpdate } | { kind: 'unknown' };

export interface LotteryTag {
  k: 'jc' | 'bd';
  t: '竞彩' | '北单';
  n: string | number;
}

export interface SideStats {
  possession: number | null;
  shots_on_target: number | null;
  attacks: number | null;
  dangerous_attacks: number | null;
}

export interface FirstHalfStats {
  home: SideStats;
  away: SideStats;
}

export interface MatchEvent {
  type?: string | null;
  minute?: number | null;
  side?: 'home' | 'away' | string | null;
  [key: string]: unknown;
}

// ---- detail loaders -------------------------------------------------------------

export interface SnapshotPoint {
  capturedAt: string;
  bookmaker: string;
  market: string;
  handicapLine: number | null;
  odds: string;
  /** Half-time snapshot only. */
  htSource?: string | null;
}

export interface HtSnapshot {
  points: SnapshotPoint[];
  reason: string | null;
}

export interface PriceLine {
  line: number;
  label: string;
  /** Home or over price; "—" when missing. */
  a: string;
  /** Away or under price; "—" when missing. */
  b: string;
}

export interface OpeningPrices {
  ah: PriceLine | null;
  ou: PriceLine | null;
  htAh: PriceLine | null;
  htOu: PriceLine | null;
}

export interface GoalTimingSegment {
  seg: string;
  scoredPct: number;
  concededPct: number;
}

export interface GoalTiming {
  home: GoalTimingSegment[];
  away: GoalTimingSegment[];
  [key: string]: unknown;
}

export interface MatchExtra {
  timing: GoalTiming | null;
  events: MatchEvent[];
  stats: unknown;
}

export interface H2hRow {
  id: string | number;
  matchKickoffTime: string;
  homeTeamName?: string;
  homeTeamNameI18n?: string | null;
  awayTeamName?: string;
  awayTeamNameI18n?: string | null;
  homeScore: number | null;
  awayScore: number | null;
  winner?: string | null;
  referenceTeamIsHome?: boolean;
  [key: string]: unknown;
}

export interface OddsHistoryReply {
  points?: unknown[];
  [key: string]: unknown;
}
