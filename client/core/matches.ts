// Readers and combiners of match records, scores, odds and feed messages, one
// module a concern; this path re-exports them for the modules that import it.
export * from './times';
export * from './scoreText';
export * from './matchFacts';
export * from './mainOdds';
export * from './feedMessages';
