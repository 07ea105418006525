import { describe, expect, it } from 'vitest';
import { useLatest } from './useLatest';

interface Question {
  id: string;
  signal: AbortSignal;
  answer: { resolve: (v: string) => void; reject: (e: unknown) => void };
}

/** Each question waits until the test answers it by hand. */
function setup() {
  const asked: Question[] = [];
  const applied: string[] = [];
  const latest = useLatest(
    (signal, id: string) =>
      new Promise<string>((resolve, reject) => asked.push({ id, signal, answer: { resolve, reject } })),
    { onReply: (v) => applied.push(v), errorText: (e) => `失败：${(e as Error).message}` },
  );
  return { latest, asked, applied };
}

describe('useLatest', () => {
  it('applies only the reply to the latest question, whatever order the replies come in', async () => {
    const { latest, asked, applied } = setup();
    const first = latest.run('a');
    const second = latest.run('b');
    expect(asked[0].signal.aborted).toBe(true);
    expect(asked[1].signal.aborted).toBe(false);
    asked[1].answer.resolve('B');
    expect(await second).toBe(true);
    asked[0].answer.resolve('A');
    expect(await first).toBe(false);
    expect(applied).toEqual(['B']);
    expect(latest.loading.value).toBe(false);
  });

  it('loading stays on until the latest question is answered, not an earlier one', async () => {
    const { latest, asked } = setup();
    const first = latest.run('a');
    void latest.run('b');
    asked[0].answer.resolve('A');
    await first;
    expect(latest.loading.value).toBe(true);
    asked[1].answer.resolve('B');
    await Promise.resolve();
    await Promise.resolve();
    expect(latest.loading.value).toBe(false);
  });

  it('the reply is applied before loading clears', async () => {
    const seen: boolean[] = [];
    const latest = useLatest(async () => 'x', { onReply: () => seen.push(latest.loading.value) });
    await latest.run();
    expect(seen).toEqual([true]);
  });

  it.each([
    ['the latest question fails: its error shows', [1], '失败：坏了'],
    ['an earlier question fails: nothing shows', [0], ''],
  ])('%s', async (_name, failing, shown) => {
    const { latest, asked } = setup();
    const done = [latest.run('a'), latest.run('b')];
    for (const i of failing) asked[i].answer.reject(new Error('坏了'));
    for (const i of [0, 1]) if (!failing.includes(i)) asked[i].answer.resolve('ok');
    await Promise.all(done);
    expect(latest.error.value).toBe(shown);
    expect(latest.loading.value).toBe(false);
  });

  it('a new question clears the last error; a quiet one neither shows loading nor touches the error', async () => {
    const { latest, asked, applied } = setup();
    const failed = latest.run('a');
    asked[0].answer.reject(new Error('坏了'));
    await failed;
    const quiet = latest.quiet('b');
    expect(latest.loading.value).toBe(false);
    expect(latest.error.value).toBe('失败：坏了');
    asked[1].answer.reject(new Error('又坏了'));
    expect(await quiet).toBe(false);
    expect(latest.error.value).toBe('失败：坏了');
    const again = latest.quiet('c');
    asked[2].answer.resolve('C');
    expect(await again).toBe(true);
    expect(applied).toEqual(['C']);
    void latest.run('d');
    expect(latest.error.value).toBe('');
    expect(latest.loading.value).toBe(true);
  });

  it('cancel drops the pending reply and clears loading', async () => {
    const { latest, asked, applied } = setup();
    const pending = latest.run('a');
    latest.cancel();
    expect(asked[0].signal.aborted).toBe(true);
    expect(latest.loading.value).toBe(false);
    asked[0].answer.resolve('A');
    expect(await pending).toBe(false);
    expect(applied).toEqual([]);
  });

  it('without an errorText the error is the message of the failure', async () => {
    const latest = useLatest(async () => {
      throw new Error('网络错误');
    });
    await latest.run();
    expect(latest.error.value).toBe('网络错误');
  });
});
