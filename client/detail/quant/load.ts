// What the 量化 tab asks the service for: six requests in parallel, each
// failure counted as missing, turned into the model's input.
import type { MarketRecord, MatchRecord, SnapshotPoint } from '../records';
import { api, getAccessToken, loadOddsHistory, loadOpeningSnapshot } from '../source';
import { teamFormSummary, type FormEntry, type LiveStats, type MatchState } from './form';
import type { QuantInput } from './model';

type TeamId = string | number | null;

/** The model's input, or null when the form, the odds, the history and the live stats are all missing. */
export async function loadQuantInput(id: string, homeTeamId: TeamId, awayTeamId: TeamId): Promise<QuantInput | null> {
  const token = await getAccessToken();
  const path = `/matches/${encodeURIComponent(id)}`;
  const opt = { token };
  const [form, odds, history, opening, live, inPlay] = await Promise.all([
    api<{ home?: FormEntry[]; away?: FormEntry[] } | null>('GET', `${path}/recent-form`, opt).catch(() => null),
    api<{ markets?: MarketRecord[] } | null>('GET', `${path}/odds?scope=all&bookmakers=all`, opt).catch(() => null),
    loadOddsHistory(id, token).catch(() => null),
    loadOpeningSnapshot(id, token).catch(() => [] as SnapshotPoint[]),
    api<LiveStats | null>('GET', `${path}/live-stats`, opt).catch(() => null),
    api<{ records?: MatchRecord[] } | null>('GET', '/matches?status=IN_PLAY&pageSize=100', opt).catch(() => null),
  ]);
  if (form == null && odds == null && history == null && live == null) return null;
  const record = Array.isArray(inPlay?.records) ? inPlay.records.find((r) => r && String(r.id) === id) : undefined;
  const elapsed = typeof record?.elapsed === 'number' ? record.elapsed : null;
  const state: MatchState | null = record
    ? { status: record.status, statusShort: record.statusShort, elapsed, score: record.score }
    : null;
  const historyPoints = Array.isArray(history?.points) ? (history.points as SnapshotPoint[]) : [];
  return {
    homeForm: teamFormSummary(form?.home, homeTeamId),
    awayForm: teamFormSummary(form?.away, awayTeamId),
    odds,
    history: [...(Array.isArray(opening) ? opening : []), ...historyPoints],
    live,
    elapsed,
    state,
  };
}
