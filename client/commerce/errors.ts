import { ApiError } from '../core/api';

/** Service code of a failure, or undefined when it is not a service error. */
export function errorCode(err: unknown): number | undefined {
  return err instanceof ApiError ? err.code : undefined;
}

/** What the user sees for a failure: the error's message, or its own text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  return String(err);
}
