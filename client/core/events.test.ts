import { describe, expect, it } from 'vitest';
import type { EmitFn, ListenFn, WindowEvents } from './events';

// The type checker runs over this file too: each @ts-expect-error below fails
// the check once the map stops refusing that call.
describe('events between windows', () => {
  it('take only the mapped names, each with its payload', async () => {
    const sent: Array<[string, unknown]> = [];
    const handlers = new Map<string, (p: never) => void>();
    const emit: EmitFn = async (event, payload) => void sent.push([event, payload]);
    const listen: ListenFn = async (event, handler) => {
      handlers.set(event, handler as (p: never) => void);
      return () => handlers.delete(event);
    };
    await emit('live://pins', ['1']);
    await emit('widget://select', '7');
    await emit('session://request', null);
    // @ts-expect-error not an event between windows
    await emit('live://pin', ['1']);
    // @ts-expect-error pins are a list of ids
    await emit('live://pins', '1');
    // @ts-expect-error the widget selects by id
    await emit('widget://select', { id: '7' });
    const stop = await listen('goal://scored', (g: WindowEvents['goal://scored']) => void g.homeName);
    // @ts-expect-error not an event between windows
    await listen('goal://score', () => undefined);
    expect(sent.map(([e]) => e)).toEqual([
      'live://pins',
      'widget://select',
      'session://request',
      'live://pin',
      'live://pins',
      'widget://select',
    ]);
    expect([...handlers.keys()]).toEqual(['goal://scored', 'goal://score']);
    stop();
    expect(handlers.has('goal://scored')).toBe(false);
  });
});
