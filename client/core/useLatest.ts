// "Latest reply wins": a view asks again before the last answer came (another
// match selected, the pointer moved on), and only the answer to its latest
// question may reach the screen. Loading and error follow that question alone.
import { ref, type Ref } from 'vue';

export interface LatestOptions<T> {
  /** Applies the latest reply, before `loading` clears. */
  onReply?: (value: T) => void;
  /** The text `error` shows for a failure of the latest question. */
  errorText?: (err: unknown) => string;
}

export interface Latest<A extends unknown[]> {
  readonly loading: Ref<boolean>;
  readonly error: Ref<string>;
  /** Asks, showing `loading` and clearing `error`; resolves true when its reply was applied. */
  run(...args: A): Promise<boolean>;
  /** Asks without showing `loading` or a failure (a silent refresh). */
  quiet(...args: A): Promise<boolean>;
  /** Drops the pending reply, if any; `loading` clears, `error` stays. */
  cancel(): void;
}

/**
 * `fn` gets a signal that aborts once a later question (or `cancel`) has
 * superseded it, for work between two awaits that is no longer wanted.
 */
export function useLatest<T, A extends unknown[] = []>(
  fn: (signal: AbortSignal, ...args: A) => Promise<T>,
  options: LatestOptions<T> = {},
): Latest<A> {
  const loading = ref(false);
  const error = ref('');
  let current: AbortController | null = null;
  const text = options.errorText ?? ((err: unknown) => (err instanceof Error ? err.message : String(err)));

  function cancel(): void {
    current?.abort();
    current = null;
    loading.value = false;
  }

  async function ask(shown: boolean, args: A): Promise<boolean> {
    current?.abort();
    const mine = new AbortController();
    current = mine;
    if (shown) {
      loading.value = true;
      error.value = '';
    }
    try {
      const value = await fn(mine.signal, ...args);
      if (mine !== current) return false;
      options.onReply?.(value);
      return true;
    } catch (err) {
      if (mine === current && shown) error.value = text(err);
      return false;
    } finally {
      if (mine === current) loading.value = false;
    }
  }

  return {
    loading,
    error,
    run: (...args: A) => ask(true, args),
    quiet: (...args: A) => ask(false, args),
    cancel,
  };
}
