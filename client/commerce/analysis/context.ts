// The open panel's commerce state and flows, shared by its list, detail and dialogs.
import { inject, type InjectionKey } from 'vue';
import type { CommerceController } from '../payments';
import type { CommerceState } from '../state';

export interface AnalysisContext {
  state: CommerceState;
  ctl: CommerceController;
}

export const analysisKey: InjectionKey<AnalysisContext> = Symbol('analysis');

export function useAnalysis(): AnalysisContext {
  const found = inject(analysisKey);
  if (!found) throw new Error('useAnalysis outside an AnalysisPanel');
  return found;
}
