// A match's score as the service writes it: a JSON text whose `fulltime` pair
// is the one that counts for goals. Parsed here, once, for every reader.

export interface ScorePair {
  home: number;
  away: number;
}

const fulltimeMemo = new Map<string, ScorePair | null>();

/** The `fulltime` pair of a score text, or null. Only this pair counts for goals. */
export function parseFulltime(score: string | null | undefined): ScorePair | null {
  if (typeof score !== 'string' || score === '') return null;
  // The same few texts come by again and again; parsing is the hot path of a busy feed.
  const hit = fulltimeMemo.get(score);
  if (hit !== undefined) return hit;
  let result: ScorePair | null = null;
  try {
    const v: unknown = JSON.parse(score);
    if (v && typeof v === 'object') {
      const ft = (v as { fulltime?: unknown }).fulltime;
      if (ft && typeof ft === 'object') {
        const { home, away } = ft as { home?: unknown; away?: unknown };
        if (typeof home === 'number' && Number.isFinite(home) && typeof away === 'number' && Number.isFinite(away)) {
          result = { home, away };
        }
      }
    }
  } catch {
    result = null;
  }
  if (fulltimeMemo.size > 5000) fulltimeMemo.clear();
  fulltimeMemo.set(score, result);
  return result;
}

/** A score text whose full-time pair reads `pair`; the rest of the text is kept. */
export function holdScore(score: string | null | undefined, pair: ScorePair): string {
  let v: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(score ?? '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) v = parsed as Record<string, unknown>;
  } catch {
    /* an unreadable text is replaced by the pair alone */
  }
  return JSON.stringify({ ...v, fulltime: { home: pair.home, away: pair.away } });
}

/** Whether `now` takes a goal back from `before` (either side lower). */
export function isReversal(before: ScorePair | null, now: ScorePair | null): now is ScorePair {
  return !!before && !!now && (now.home < before.home || now.away < before.away);
}

/** The score a row shows: while goals wait for the alert delay, the pair they were scored on. */
export function shownScore(score: string | null | undefined, held: ScorePair | undefined): string | null | undefined {
  return held ? holdScore(score, held) : score;
}
