// A score text as rows and cards show it; goal detection reads its pair in score.ts.
import { isObject, parseJson, type Obj } from './json';

function pairOf(v: unknown): [unknown, unknown] | null {
  if (!isObject(v)) return null;
  return v.home != null && v.away != null ? [v.home, v.away] : null;
}

function scoreObject(score: string | null | undefined): Obj | null {
  const r = parseJson(score);
  return r.ok && isObject(r.value) ? r.value : null;
}

export function fulltimeText(score: string | null | undefined): string {
  const obj = scoreObject(score);
  if (!obj) return '';
  const pair = pairOf(obj.fulltime) ?? pairOf(obj);
  return pair ? `${pair[0]} : ${pair[1]}` : '';
}

export function scoreText(score: string | null | undefined): string {
  const full = fulltimeText(score);
  if (full) return full;
  const pair = pairOf(scoreObject(score)?.halftime);
  return pair ? `${pair[0]} : ${pair[1]}` : '';
}

export function halftimePair(score: string | null | undefined): [number, number] | null {
  const pair = pairOf(scoreObject(score)?.halftime);
  return pair ? [pair[0] as number, pair[1] as number] : null;
}
