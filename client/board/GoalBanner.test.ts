import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import type { GoalEvent } from './goalEvents';
import GoalBanner from './GoalBanner.vue';
import { GoalReactions } from './goalReactions';

describe('GoalBanner', () => {
  it('shows at most the five latest goals, in the corner stack, each closable', async () => {
    const state = { toasts: [] as never[], pinnedIds: [] as string[] };
    const reactions = new GoalReactions({
      state,
      goalIds: new Set(),
      alert: vi.fn(() => ({ played: false, spoke: false })),
      emit: vi.fn(),
      later: vi.fn(),
    });
    for (let n = 1; n <= 6; n++) {
      const goal: GoalEvent = { type: 'goal', matchId: `m${n}`, side: 'home', home: n, away: 0, elapsed: 10 + n };
      reactions.announce({ goal, homeName: `主${n}`, awayName: `客${n}` });
    }
    const w = mount(GoalBanner, { props: { toasts: state.toasts } });
    // A compact stack in the window's corner, not the banner across the top.
    expect(w.classes()).toEqual(expect.arrayContaining(['goal-banner', 'goal-corner']));
    const toasts = w.findAll('.goal-toast');
    expect(toasts.map((t) => t.attributes('data-match'))).toEqual(['m2', 'm3', 'm4', 'm5', 'm6']);
    expect(toasts[4].element.children.length).toBe(6);
    expect([...toasts[4].element.children].map((c) => c.textContent?.trim())).toEqual([
      '⚽',
      '主6',
      '进球',
      '6 : 0',
      "主6 vs 客6 · 16'",
      '✕',
    ]);
    expect(toasts[0].attributes('title')).toBe('触碰或点击关闭');
    await toasts[0].find('.close').trigger('click');
    await toasts[1].trigger('mouseenter');
    expect(w.emitted('dismiss')).toEqual([[2], [3]]);
  });
});
