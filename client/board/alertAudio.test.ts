import { beforeEach, describe, expect, it, vi } from 'vitest';
import { armAudioUnlock, playWhistle, resetAudioForTests, speakGoal } from './alertAudio';

describe('audio', () => {
  beforeEach(() => resetAudioForTests());

  function fakeAudio(state = 'running') {
    const calls: string[] = [];
    const param = (name: string) => ({
      setValueAtTime: (v: number, t: number) => calls.push(`${name}.set ${v}@${t.toFixed(2)}`),
      exponentialRampToValueAtTime: (v: number, t: number) => calls.push(`${name}.ramp ${v}@${t.toFixed(2)}`),
    });
    const ctx = {
      state,
      currentTime: 10,
      destination: {},
      resume: vi.fn(async () => undefined),
      createOscillator: () => ({
        type: '',
        frequency: param('freq'),
        connect: () => undefined,
        start: (t: number) => calls.push(`start@${t.toFixed(2)}`),
        stop: (t: number) => calls.push(`stop@${t.toFixed(2)}`),
      }),
      createGain: () => ({ gain: param('gain'), connect: () => undefined }),
    };
    class Ctor {
      constructor() {
        return ctx;
      }
    }
    return { calls, ctx, host: { AudioContext: Ctor as unknown as new () => AudioContext } };
  }

  it('plays two tones with the envelope and timing of the whistle', () => {
    const { calls, host } = fakeAudio();
    expect(playWhistle(host)).toBe(true);
    expect(calls).toEqual([
      'freq.set 2093@10.00',
      'gain.set 0.0001@10.00',
      'gain.ramp 0.3@10.02',
      'gain.ramp 0.0001@10.11',
      'start@10.00',
      'stop@10.14',
      'freq.set 2637@10.14',
      'gain.set 0.0001@10.14',
      'gain.ramp 0.3@10.16',
      'gain.ramp 0.0001@10.30',
      'start@10.14',
      'stop@10.33',
    ]);
  });

  it('returns false without audio support or when a node throws', () => {
    expect(playWhistle({})).toBe(false);
    resetAudioForTests();
    const { ctx, host } = fakeAudio();
    ctx.createOscillator = () => {
      throw new Error('boom');
    };
    expect(playWhistle(host)).toBe(false);
  });

  it('resumes a suspended context on the first pointer or key', () => {
    const { ctx, host } = fakeAudio('suspended');
    const target = new EventTarget();
    const h = { ...host, addEventListener: target.addEventListener.bind(target) as Window['addEventListener'] };
    armAudioUnlock(h);
    armAudioUnlock(h);
    target.dispatchEvent(new Event('keydown'));
    target.dispatchEvent(new Event('keydown'));
    expect(ctx.resume).toHaveBeenCalledTimes(1);
  });

  it('speaks in zh-CN at rate 1.05, and reports missing speech', () => {
    const spoken: Array<{ text: string; lang: string; rate: number }> = [];
    class U {
      lang = '';
      rate = 1;
      constructor(public text: string) {}
    }
    const host = {
      speechSynthesis: {
        speak: (u: U) => spoken.push({ text: u.text, lang: u.lang, rate: u.rate }),
      } as unknown as SpeechSynthesis,
      SpeechSynthesisUtterance: U as unknown as typeof SpeechSynthesisUtterance,
    };
    expect(speakGoal('进球！', host)).toBe(true);
    expect(spoken).toEqual([{ text: '进球！', lang: 'zh-CN', rate: 1.05 }]);
    expect(speakGoal('x', {})).toBe(false);
  });
});
