// Price-move alerts, one module a concern; this name keeps the old import path
// working.
export * from './moveSettings';
export * from './moveObservations';
export * from './moveDetector';
export * from './moveDisplay';
