// Which world the viewer shows: the service's own simulation or a real data provider
// (GET /source). While it is simulated the frame says so; 设置 shows the source, its credit line,
// the requests left today and what is wrong, in plain Chinese.
import { onMounted, onUnmounted, ref, watch, type Ref } from 'vue';
import { captureTimeMs } from '../core/matches';

export interface SourceQuota {
  limit: number;
  remaining: number;
}

export interface SourceInfo {
  kind: 'simulated' | 'provider';
  name: string;
  attribution: string | null;
  updatedAt: string | null;
  quota: SourceQuota | null;
  problem: string | null;
}

export const SIMULATED_BADGE = '演示数据';
export const SIMULATED_TIP = '比赛、比分与赔率均为模拟生成，不是真实比赛，也不是真实的市场价格';

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

/** The service's reply, or null when it is not one (an older service, a failed request). */
export function parseSource(data: unknown): SourceInfo | null {
  if (!data || typeof data !== 'object') return null;
  const d = data as Record<string, unknown>;
  if (d.kind !== 'simulated' && d.kind !== 'provider') return null;
  let quota: SourceQuota | null = null;
  if (d.quota && typeof d.quota === 'object') {
    const q = d.quota as Record<string, unknown>;
    const limit = count(q.limit);
    const remaining = count(q.remaining);
    if (limit !== null && remaining !== null) quota = { limit, remaining };
  }
  return {
    kind: d.kind,
    name: text(d.name) ?? (d.kind === 'simulated' ? '模拟数据' : '数据源'),
    attribution: text(d.attribution),
    updatedAt: text(d.updatedAt),
    quota,
    problem: text(d.problem),
  };
}

/** The badge shows only when the service says its world is simulated. */
export function isSimulated(s: SourceInfo | null): boolean {
  return s?.kind === 'simulated';
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "HH:mm" local; "" for none. */
export function clockText(serviceTime: string | null): string {
  const ms = captureTimeMs(serviceTime);
  if (ms === null) return '';
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** What is wrong, as the user reads it; null when nothing is. */
export function problemText(s: SourceInfo | null): string | null {
  if (!s) return null;
  if (s.problem) return s.problem;
  // The service said nothing, but the day's requests are gone: the data stands still.
  if (s.kind === 'provider' && s.quota && s.quota.remaining === 0) {
    const at = clockText(s.updatedAt);
    return at ? `今日请求额度已用完，数据停在 ${at}` : '今日请求额度已用完';
  }
  return null;
}

export interface SourceLine {
  label: string;
  value: string;
}

/** The rows of 设置's source section. */
export function sourceLines(s: SourceInfo): SourceLine[] {
  const lines: SourceLine[] = [
    { label: '数据源', value: s.kind === 'simulated' ? `${s.name}（模拟数据，非真实比赛）` : `${s.name}（真实比赛）` },
  ];
  if (s.attribution) lines.push({ label: '数据来源', value: s.attribution });
  if (s.quota) lines.push({ label: '今日剩余请求', value: `${s.quota.remaining} / ${s.quota.limit}` });
  const at = clockText(s.updatedAt);
  if (at) lines.push({ label: '最近更新', value: at });
  return lines;
}

/**
 * The source as a reactive value: asked for whenever `active` turns true (a session exists) and,
 * with `everyMs`, again at that interval while mounted. A failed request keeps what was known.
 */
export function useSource(active: Ref<unknown>, load: () => Promise<unknown>, everyMs = 0): Ref<SourceInfo | null> {
  const source = ref<SourceInfo | null>(null);
  let timer: ReturnType<typeof setInterval> | null = null;
  let latest = 0;
  async function refresh(): Promise<void> {
    if (!active.value) return;
    const mine = ++latest;
    try {
      const got = parseSource(await load());
      if (mine === latest && got) source.value = got;
    } catch {
      // Keep the last known source: the badge must not flicker on a failed request.
    }
  }
  watch(active, (now, before) => {
    if (now && !before) void refresh();
    if (!now) source.value = null;
  });
  onMounted(() => {
    void refresh();
    if (everyMs > 0) timer = setInterval(() => void refresh(), everyMs);
  });
  onUnmounted(() => {
    if (timer) clearInterval(timer);
    timer = null;
  });
  return source;
}
