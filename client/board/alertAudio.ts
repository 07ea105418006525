// The goal alert's sounds and voice. They touch only the platform objects
// handed to them (the window by default).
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
