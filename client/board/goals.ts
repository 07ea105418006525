// Goal detection and the goal alert (whistle + spoken sentence), shared by the
// board and the score widget. Pure parts first; the audio parts touch only the
// platform objects handed to them (window by default).
import { parseFulltime, type ScorePair } from '../core/score';
import { readJson, safeStorage, writeJson } from '../core/storage';

export { isReversal, parseFulltime, type ScorePair } from '../core/score';
export { safeStorage } from '../core/storage';

export interface BaselineEntry {
  score: ScorePair | null;
  status: string;
  elapsed: number | null;
}

export type ScoreBaseline = Map<string, BaselineEntry>;

export interface GoalEvent {
  type: 'goal';
  matchId: string;
  side: 'home' | 'away';
  home: number;
  away: number;
  elapsed: number | null;
}

export interface StatusChangeEvent {
  type: 'statusChange';
  matchId: string;
  from: string;
  to: string;
}

export type DetectedEvent = GoalEvent | StatusChangeEvent;

export interface ScoredMatch {
  id: string;
  status: string;
  score?: string | null;
  elapsed?: number | null;
}

export interface GoalScoredPayload extends GoalEvent {
  homeName: string;
  awayName: string;
}

export interface GoalToast {
  key: number;
  matchId: string;
  side: 'home' | 'away';
  home: number;
  away: number;
  homeName: string;
  awayName: string;
  elapsed: number | null;
}

export interface AlertSettings {
  sound: boolean;
  voice: boolean;
  scope: 'pinned' | 'all';
  /** Desktop notification while the main window is not in front. */
  notify: boolean;
}

export const ALERT_SETTINGS_KEY = 'aa-goal-alert';
export const TICK_STALE_MS = 25_000;
export const GOAL_MARK_MS = 8_000;
export const GOAL_TOAST_MS = 30_000;
export const MAX_TOASTS = 5;

export function snapshotEntry(prev: BaselineEntry | undefined, m: ScoredMatch): BaselineEntry {
  return {
    score: parseFulltime(m.score) ?? prev?.score ?? null,
    status: m.status,
    elapsed: typeof m.elapsed === 'number' ? m.elapsed : null,
  };
}

/** New baseline from a list; ids not in the list are dropped. */
export function snapshotScores(baseline: ScoreBaseline, list: readonly ScoredMatch[]): ScoreBaseline {
  const next: ScoreBaseline = new Map();
  for (const m of list) next.set(m.id, snapshotEntry(baseline.get(m.id), m));
  return next;
}

export function detectGoals(baseline: ScoreBaseline, list: readonly ScoredMatch[]): DetectedEvent[] {
  const out: DetectedEvent[] = [];
  if (baseline.size === 0) return out;
  for (const m of list) {
    const entry = baseline.get(m.id);
    if (!entry) continue;
    const now = parseFulltime(m.score);
    if (entry.score && now) {
      const elapsed = typeof m.elapsed === 'number' ? m.elapsed : null;
      // Several goals in one update each get the score they made; the order
      // between the sides is unknown, so home goals are counted first.
      const base = entry.score;
      for (let h = base.home + 1; h <= now.home; h++)
        out.push({ type: 'goal', matchId: m.id, side: 'home', home: h, away: Math.min(base.away, now.away), elapsed });
      for (let a = base.away + 1; a <= now.away; a++)
        out.push({ type: 'goal', matchId: m.id, side: 'away', home: Math.max(base.home, now.home), away: a, elapsed });
    }
    if (m.status !== entry.status) out.push({ type: 'statusChange', matchId: m.id, from: entry.status, to: m.status });
  }
  return out;
}

/**
 * The goals announced in this session, by match and score: whichever path
 * brings a score (feed, refresh, reload, polling, the other window), it is
 * announced once. With a storage (local storage, shared by both windows and
 * every board the frame mounts) the record outlives one board and is seen by
 * the widget. A score that the service takes back (VAR) frees the scores
 * above it, so the goal that follows is news again.
 */
export const GOAL_LEDGER_KEY = 'aa-goal-ledger';
const LEDGER_KEEP_MS = 6 * 3600_000;

type LedgerRecord = Record<string, { at: number; scores: string[] }>;

export class GoalLedger {
  private readonly seen = new Map<string, Set<string>>();

  constructor(
    private readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null = null,
    private readonly now: () => number = Date.now,
  ) {}

  /** True the first time this (match, score) is offered. */
  admit(goal: Pick<GoalEvent, 'matchId' | 'home' | 'away'>): boolean {
    const key = `${goal.home}:${goal.away}`;
    const stored = this.read();
    const scores = this.scoresOf(goal.matchId, stored);
    if (scores.has(key)) return false;
    scores.add(key);
    this.write(stored, goal.matchId, scores);
    return true;
  }

  has(goal: Pick<GoalEvent, 'matchId' | 'home' | 'away'>): boolean {
    return this.scoresOf(goal.matchId, this.read()).has(`${goal.home}:${goal.away}`);
  }

  /** The service lowered the score of a match to `now`. */
  reverse(matchId: string, now: ScorePair): void {
    const stored = this.read();
    const scores = this.scoresOf(matchId, stored);
    let changed = false;
    for (const key of [...scores]) {
      const [h, a] = key.split(':').map(Number);
      if (h > now.home || a > now.away) changed = scores.delete(key) || changed;
    }
    if (changed) this.write(stored, matchId, scores);
  }

  private scoresOf(matchId: string, stored: LedgerRecord | null): Set<string> {
    let scores = this.seen.get(matchId);
    if (!scores) this.seen.set(matchId, (scores = new Set()));
    // The other window (or an earlier board) may have announced or freed scores.
    if (stored) {
      const entry = stored[matchId];
      scores.clear();
      for (const k of entry?.scores ?? []) scores.add(k);
    }
    return scores;
  }

  private read(): LedgerRecord | null {
    if (!this.storage) return null;
    const v = readJson(this.storage, GOAL_LEDGER_KEY);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as LedgerRecord) : {};
  }

  private write(stored: LedgerRecord | null, matchId: string, scores: Set<string>): void {
    if (!this.storage || !stored) return;
    const now = this.now();
    const next: LedgerRecord = {};
    for (const [id, e] of Object.entries(stored)) {
      if (e && typeof e.at === 'number' && now - e.at < LEDGER_KEEP_MS && Array.isArray(e.scores)) next[id] = e;
    }
    next[matchId] = { at: now, scores: [...scores] };
    // Storage full: this document's memory still holds the record.
    writeJson(this.storage, GOAL_LEDGER_KEY, next);
  }
}

export function isTickStale(lastTick: number | null | undefined, now: number): boolean {
  return !lastTick || now - lastTick > TICK_STALE_MS;
}

export function goalSentence(side: 'home' | 'away', home: number, away: number, teamName?: string | null): string {
  const word = side === 'home' ? '主队' : '客队';
  return teamName ? `进球！${word} ${teamName}，比分 ${home} 比 ${away}` : `进球！${word}得分，比分 ${home} 比 ${away}`;
}

export const DEFAULT_ALERT_SETTINGS: Readonly<AlertSettings> = Object.freeze({
  sound: true,
  voice: false,
  scope: 'pinned',
  notify: true,
});

export function normalizeAlertSettings(value: unknown): AlertSettings {
  const d = { ...DEFAULT_ALERT_SETTINGS };
  if (!value || typeof value !== 'object' || Array.isArray(value)) return d;
  const v = value as Record<string, unknown>;
  return {
    sound: typeof v.sound === 'boolean' ? v.sound : d.sound,
    voice: typeof v.voice === 'boolean' ? v.voice : d.voice,
    scope: v.scope === 'all' || v.scope === 'pinned' ? v.scope : d.scope,
    notify: typeof v.notify === 'boolean' ? v.notify : d.notify,
  };
}

export function loadAlertSettings(storage: Pick<Storage, 'getItem'> | null = safeStorage()): AlertSettings {
  return normalizeAlertSettings(readJson(storage, ALERT_SETTINGS_KEY));
}

export function saveAlertSettings(settings: unknown, storage: Pick<Storage, 'setItem'> | null = safeStorage()): void {
  writeJson(storage, ALERT_SETTINGS_KEY, normalizeAlertSettings(settings));
}

// ---- audio ------------------------------------------------------------------

type AudioCtor = new () => AudioContext;
interface AudioHost {
  AudioContext?: AudioCtor;
  webkitAudioContext?: AudioCtor;
  speechSynthesis?: SpeechSynthesis;
  SpeechSynthesisUtterance?: typeof SpeechSynthesisUtterance;
  addEventListener?: Window['addEventListener'];
}

let audioCtx: AudioContext | null = null;
let audioTried = false;
let unlockArmed = false;

function host(): AudioHost {
  return (typeof window === 'undefined' ? {} : window) as unknown as AudioHost;
}

export function getAudioContext(h: AudioHost = host()): AudioContext | null {
  if (audioCtx) return audioCtx;
  if (audioTried) return null;
  const Ctor = h.AudioContext ?? h.webkitAudioContext;
  if (!Ctor) return null;
  try {
    audioCtx = new Ctor();
  } catch {
    audioCtx = null;
  }
  audioTried = true;
  return audioCtx;
}

/** Test hook: forget the window's audio context and unlock state. */
export function resetAudioForTests(): void {
  audioCtx = null;
  audioTried = false;
  unlockArmed = false;
}

export function armAudioUnlock(h: AudioHost = host()): void {
  if (unlockArmed || !h.addEventListener) return;
  unlockArmed = true;
  const resume = () => {
    const ctx = getAudioContext(h);
    if (ctx && ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
  };
  h.addEventListener('pointerdown', resume, { once: true });
  h.addEventListener('keydown', resume, { once: true });
}

export const WHISTLE_TONES = [
  { freq: 2093, start: 0, duration: 0.11 },
  { freq: 2637, start: 0.14, duration: 0.16 },
] as const;

export interface Tone {
  freq: number;
  start: number;
  duration: number;
}

/** Short notes on the document's audio context; false when there is none. */
export function playTones(
  audio: () => AudioContext | null,
  tones: readonly Tone[],
  voice: { wave: OscillatorType; peak: number; attack: number; release: number },
): boolean {
  try {
    const ctx = audio();
    if (!ctx) return false;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    const t0 = ctx.currentTime;
    for (const tone of tones) {
      const at = t0 + tone.start;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = voice.wave;
      osc.frequency.setValueAtTime(tone.freq, at);
      gain.gain.setValueAtTime(0.0001, at);
      gain.gain.exponentialRampToValueAtTime(voice.peak, at + voice.attack);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + tone.duration);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(at);
      osc.stop(at + tone.duration + voice.release);
    }
    return true;
  } catch {
    return false;
  }
}

export function playWhistle(h: AudioHost = host()): boolean {
  return playTones(() => getAudioContext(h), WHISTLE_TONES, { wave: 'sine', peak: 0.3, attack: 0.02, release: 0.03 });
}

export function speakGoal(text: string, h: AudioHost = host()): boolean {
  try {
    const synth = h.speechSynthesis;
    const Utter = h.SpeechSynthesisUtterance;
    if (!synth || !Utter) return false;
    const u = new Utter(text);
    u.lang = 'zh-CN';
    u.rate = 1.05;
    synth.speak(u);
    return true;
  } catch {
    return false;
  }
}

export interface RaiseOptions {
  role: 'main' | 'widget';
  mainAlive: boolean;
  pinnedIds: Iterable<string>;
  teamName?: string | null;
  settings?: AlertSettings;
}

export interface AlertOutputs {
  playWhistle: () => boolean;
  speakGoal: (text: string) => boolean;
}

export function raiseGoalAlert(
  goal: GoalEvent,
  opts: RaiseOptions,
  out: AlertOutputs = { playWhistle: () => playWhistle(), speakGoal: (t) => speakGoal(t) },
): { played: boolean; spoke: boolean } {
  const none = { played: false, spoke: false };
  if (opts.role !== 'main' && opts.mainAlive) return none;
  const settings = opts.settings ?? loadAlertSettings();
  if (settings.scope !== 'all' && !new Set(opts.pinnedIds).has(goal.matchId)) return none;
  let played = false;
  let spoke = false;
  if (settings.sound) {
    try {
      played = out.playWhistle();
    } catch {
      played = false;
    }
  }
  if (settings.voice) {
    try {
      spoke = out.speakGoal(goalSentence(goal.side, goal.home, goal.away, opts.teamName));
    } catch {
      spoke = false;
    }
  }
  return { played, spoke };
}

/** Appends a toast, keeping the last five. */
export function pushToast(list: readonly GoalToast[], toast: GoalToast): GoalToast[] {
  return [...list, toast].slice(-MAX_TOASTS);
}

/**
 * Whether a goal reaches the board's alert: with any filter active or any pin,
 * only pinned or visible matches count; otherwise every goal does.
 */
export function isInView(
  matchId: string,
  filterActive: boolean,
  pinnedIds: ReadonlySet<string> | readonly string[],
  visibleIds: ReadonlySet<string>,
): boolean {
  const pins = pinnedIds instanceof Set ? pinnedIds : new Set(pinnedIds as readonly string[]);
  if (!filterActive && pins.size === 0) return true;
  return pins.has(matchId) || visibleIds.has(matchId);
}
