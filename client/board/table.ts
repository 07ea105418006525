// The match table's rules, one module a concern; this name keeps the old
// import path working.
export * from './cells';
export * from './priceFlash';
export * from './hoverPlacement';
export * from './hoverTexts';
export * from './days';
export * from './tableWindow';
