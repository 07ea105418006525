// Test double of the service behind `api`, shared by the commerce and
// analysis-panel tests. Routes are "METHOD /path" without the query.

import { ApiError } from '../core/api';

export interface Call {
  method: string;
  path: string;
  body: unknown;
  token: string | null | undefined;
  fresh: boolean | undefined;
}

export type Handler = (call: Call) => unknown;

export class FakeService {
  readonly calls: Call[] = [];
  private routes = new Map<string, Handler>();

  on(route: string, handler: Handler | unknown): this {
    this.routes.set(route, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  /** Makes a route fail with a service code. */
  fail(route: string, code: number, message = `service error ${code}`): this {
    return this.on(route, () => {
      throw new ApiError(code, message, 400);
    });
  }

  callsTo(route: string): Call[] {
    return this.calls.filter((c) => `${c.method} ${c.path.split('?')[0]}` === route);
  }

  /** Drop-in for `api`. */
  readonly api = async (
    method: string,
    path: string,
    opts: { body?: unknown; token?: string | null; fresh?: boolean } = {},
  ) => {
    const call: Call = { method, path, body: opts.body, token: opts.token, fresh: opts.fresh };
    this.calls.push(call);
    const handler = this.routes.get(`${method} ${path.split('?')[0]}`);
    if (!handler) throw new ApiError(404, `no route ${method} ${path}`, 404);
    return handler(call);
  };
}
