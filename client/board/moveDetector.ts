// Price-move alerts: several bookmakers moving one selection the same way by
// enough within a short window.
import { PREFERRED_BOOKMAKERS } from '../core/matches';
import type { MoveSettings } from './moveSettings';
import { WATCHED_MARKETS as WATCHED, type OddsObservation } from './moveObservations';

export type MoveDir = 'up' | 'down';

/** In play a book that sent nothing for this long was stale: its next price is a catch-up, not a move. */
export const STALE_GAP_MS = 240_000;

const LINED = new Set(['Asian Handicap', 'Goal Line', 'Over/Under']);

export interface MoveAlert {
  /** Stable while the move is updated by later books. */
  key: string;
  matchId: string;
  market: string;
  /** Side word: "Home", "Draw", "Away", "Over", "Under". */
  side: string;
  dir: MoveDir;
  /** Size of the named book's price move (`from` → `to`), percent (0 when only lines moved). */
  pct: number;
  books: string[];
  from: string;
  to: string;
  /** Capture time of the price that completed the move, ms. */
  at: number;
}

/**
 * Direction a line change means for a side, read as a price would: a home
 * line going from -0.25 to -0.5 backs home (its price "falls"); a total going
 * up backs the over.
 */
function lineDir(market: string, side: string, from: number, to: number): MoveDir | null {
  if (from === to) return null;
  const rising = to > from;
  if (market === 'Asian Handicap') {
    if (side === 'Home') return rising ? 'up' : 'down';
    if (side === 'Away') return rising ? 'down' : 'up';
  } else if (side === 'Over') return rising ? 'down' : 'up';
  else if (side === 'Under') return rising ? 'up' : 'down';
  return null;
}

interface Snap {
  at: number;
  line: number | null;
  prices: Record<string, number>;
}

interface Mover {
  book: string;
  change: number | null;
  from: string;
  to: string;
}

const fmtPrice = (p: number) => p.toFixed(2);
const fmtLine = (l: number | null) => (l == null ? '—' : String(l));

/** Keeps each (match, market, bookmaker)'s recent captures and tells when a move completes. */
export class MoveDetector {
  private readonly snaps = new Map<string, Map<string, Snap[]>>();
  private readonly active = new Map<string, MoveAlert>();

  /** Feeds one capture; returns the move it completes or extends, with `fresh` for a new one. */
  observe(o: OddsObservation, s: MoveSettings): { alert: MoveAlert; fresh: boolean } | null {
    if (!WATCHED.has(o.market)) return null;
    const windowMs = s.minutes * 60_000;
    const mk = `${o.matchId}|${o.market}`;
    let books = this.snaps.get(mk);
    if (!books) this.snaps.set(mk, (books = new Map()));
    let list = books.get(o.bookmaker);
    if (!list) books.set(o.bookmaker, (list = []));
    const last = list[list.length - 1];
    // Repeats of a known capture (replies and feed overlap) and late arrivals add nothing.
    if (last && o.at <= last.at) return null;
    const snap: Snap = { at: o.at, line: o.line, prices: o.prices };
    // Stale is a long silence while the ball rolls: a pre-match price is in force until kick-off,
    // and a book's first price soon after it is news, not a catch-up.
    const since = o.playSince;
    if (last && since != null && o.at >= since && o.at - Math.max(last.at, since) > STALE_GAP_MS) list.length = 0;
    list.push(snap);
    // Keep the capture in force at the window's start, drop what is older.
    while (list.length > 1 && list[1].at < o.at - windowMs) list.shift();
    return this.evaluate(o, books, s, windowMs);
  }

  private evaluate(
    o: OddsObservation,
    books: Map<string, Snap[]>,
    s: MoveSettings,
    windowMs: number,
  ): { alert: MoveAlert; fresh: boolean } | null {
    const end = o.at;
    const start = end - windowMs;
    const threshold = s.pct / 100 - 1e-9;
    const movers = new Map<string, Mover[]>(); // "side|dir" → movers
    const add = (side: string, dir: MoveDir, m: Mover) => {
      const k = `${side}|${dir}`;
      const l = movers.get(k);
      if (l) l.push(m);
      else movers.set(k, [m]);
    };
    for (const [book, list] of books) {
      const current = list[list.length - 1];
      if (current.at < start || current.at > end) continue;
      let base = list[0];
      // The price in force just before the window opened; a change at its very start counts.
      for (const x of list) if (x.at < start) base = x;
      if (base === current) continue;
      if (LINED.has(o.market) && base.line != null && current.line != null && base.line !== current.line) {
        for (const side of Object.keys(current.prices)) {
          const dir = lineDir(o.market, side, base.line, current.line);
          if (dir) add(side, dir, { book, change: null, from: fmtLine(base.line), to: fmtLine(current.line) });
        }
        continue;
      }
      for (const [side, to] of Object.entries(current.prices)) {
        const from = base.prices[side];
        if (from == null) continue;
        const change = to / from - 1;
        if (Math.abs(change) < threshold) continue;
        add(side, change < 0 ? 'down' : 'up', { book, change, from: fmtPrice(from), to: fmtPrice(to) });
      }
    }

    // One move per match and market: falling prices (money coming in) first, then the widest.
    let best: { side: string; dir: MoveDir; list: Mover[] } | null = null;
    for (const [k, list] of movers) {
      if (list.length < s.books) continue;
      const [side, dir] = k.split('|') as [string, MoveDir];
      if (!best || (dir === 'down' && best.dir === 'up') || (dir === best.dir && list.length > best.list.length))
        best = { side, dir, list };
    }
    if (!best) return null;

    const marketKey = `${o.matchId}|${o.market}`;
    const prev = this.active.get(marketKey);
    const live = prev && prev.at >= end - windowMs ? prev : null;
    // The mirror side of a move already shown (home falls, away rises) is the same news.
    if (live && (live.side !== best.side || live.dir !== best.dir)) return null;

    const priced = best.list.filter((m) => m.change != null);
    // From → to of one book, the app's preferred one, priced moves before line changes.
    const pool = priced.length ? priced : best.list;
    const lead = PREFERRED_BOOKMAKERS.map((b) => pool.find((m) => m.book === b)).find(Boolean) ?? pool[0];
    // The size is that book's own move, the one its from → to names: late in a match the
    // books' prices lie far apart (one at 67, another at the 151 cap), so a mean says nothing.
    const pct = lead.change != null ? Math.abs(lead.change) * 100 : 0;
    const alert: MoveAlert = {
      key: live?.key ?? `${marketKey}|${best.side}|${end}`,
      matchId: o.matchId,
      market: o.market,
      side: best.side,
      dir: best.dir,
      pct,
      books: best.list.map((m) => m.book).sort(),
      from: lead.from,
      to: lead.to,
      at: live?.at ?? end,
    };
    if (live && live.books.length === alert.books.length && live.to === alert.to) return null;
    this.active.set(marketKey, alert);
    return { alert, fresh: !live };
  }

  /** Forgets matches that left the board. */
  retain(ids: ReadonlySet<string>): void {
    for (const k of [...this.snaps.keys()]) if (!ids.has(k.split('|')[0])) this.snaps.delete(k);
    for (const k of [...this.active.keys()]) if (!ids.has(k.split('|')[0])) this.active.delete(k);
  }
}
