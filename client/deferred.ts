// The views the board and the frame load when first shown (the detail panels,
// the 分析 tab, the 订单 page). Each embedded file is compressed alone, and one
// chunk for all of them is smaller than one per folder.
export * from './detail';
export * from './commerce';
