// The model of one match, assembled: expected goals, the one grid (from the
// current score in play), the market's fair prices and every reader's edge.
// Numbers only; explain.ts words them.
import { historyMarkets } from '../history';
import { firstNumber, latestMarketOdds, type MarketRecord, type SnapshotPoint } from '../records';
import { consensusNumbers, edgeNumbers, type ConsensusNumbers, type EdgeNumbers } from './edges';
import {
  expectedGoals,
  inPlayState,
  type ExpectedGoals,
  type FormSummary,
  type InPlay,
  type LiveStats,
  type MatchState,
} from './form';
import { poissonGrid, type Probabilities } from './grid';
import { fairProbabilities, type FairSet } from './implied';
import { movementNumbers, type MovementNumbers } from './movement';

export const DEFAULT_GOAL_LINE = 2.5;

export interface QuantInput {
  homeForm: FormSummary | null;
  awayForm: FormSummary | null;
  odds: { markets?: MarketRecord[] | null } | null;
  /** Opening-snapshot points followed by the odds-history points. */
  history: SnapshotPoint[] | null;
  live: LiveStats | null;
  elapsed: number | null;
  /** Status, clock and score of an in-play match; absent before kick-off. */
  state?: MatchState | null;
}

export interface QuantNumbers {
  homePlayed: number | null;
  awayPlayed: number | null;
  lambdas: ExpectedGoals | null;
  /** Set when the probabilities start from the current score. */
  inPlay: InPlay | null;
  probabilities: Probabilities | null;
  /** The live correction read shots on target for want of xG. */
  shotsProxy: boolean;
  /** Fair prices of the main lines: win-draw-win, the goal line, the Asian handicap. */
  wdw: FairSet | null;
  totals: FairSet | null;
  handicap: FairSet | null;
  /** Win-draw-win, then totals, then handicap. */
  edges: EdgeNumbers[];
  consensus: ConsensusNumbers[];
  movement: MovementNumbers[];
  ouLine: number | null;
}

const CONSENSUS_MARKETS = [
  ['Match Winner', 'Home'],
  ['Goal Line', 'Over'],
  ['Asian Handicap', 'Home'],
] as const;

export function quantNumbers(input: QuantInput): QuantNumbers {
  const { homeForm, awayForm, live, elapsed } = input;
  const markets = input.odds?.markets ?? null;
  const lambdas = expectedGoals(homeForm, awayForm, live, elapsed);
  const inPlay = lambdas ? inPlayState(lambdas, input.state) : null;
  const probabilities = inPlay
    ? poissonGrid(inPlay.home, inPlay.away, inPlay.score)
    : lambdas
      ? poissonGrid(lambdas.home, lambdas.away)
      : null;

  const fair = (market: string) => fairProbabilities(latestMarketOdds(markets ?? [], market));
  const wdw = fair('Match Winner');
  const totals = fair('Goal Line') ?? fair('Over/Under');
  const handicap = fair('Asian Handicap');
  const edges = [wdw, totals, handicap].flatMap((set) => edgeNumbers(probabilities, set));

  const consensus = CONSENSUS_MARKETS.map(([m, prefix]) => consensusNumbers(markets, m, prefix)).filter(
    (c): c is ConsensusNumbers => c != null,
  );
  const history = input.history ?? [];
  const over = totals?.items.find((i) => i.value.startsWith('Over'));
  return {
    homePlayed: homeForm ? homeForm.played : null,
    awayPlayed: awayForm ? awayForm.played : null,
    lambdas,
    inPlay,
    probabilities,
    shotsProxy: !!lambdas?.blended && live?.homeXg == null,
    wdw,
    totals,
    handicap,
    edges,
    consensus,
    movement: historyMarkets(history).map((m) => movementNumbers(history, m)),
    ouLine: over ? firstNumber(over.value) : null,
  };
}
