// Goal detection and the goal alert, shared by the board and the score widget:
// one module a concern; this name keeps the old import path working.
export { isReversal, parseFulltime, type ScorePair } from '../core/score';
export { safeStorage } from '../core/storage';
export * from './goalEvents';
export * from './goalLedger';
export * from './alertSettings';
export * from './alertAudio';
export * from './goalAlert';
