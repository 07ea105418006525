// Commerce views for the board and the frame.
//
// AnalysisPanel — the board's 分析 detail tab:
//   <AnalysisPanel :match-id="selectedMatchId" />   (string/number id, or null)
//   No events. Mount it only while the tab is active; unmounting stops any
//   pending card-payment confirmation (the pending marker survives, and the
//   confirmation resumes when the same analysis is opened again).
//
// OrdersPanel — the frame's 订单 page:
//   <OrdersPanel />   No props, no events; it loads on mount and on 刷新.

import './commerce.css';

export { default as AnalysisPanel } from './analysis/AnalysisPanel.vue';
export { default as OrdersPanel } from './OrdersPanel.vue';
export { formatGoldCents, formatGoldBalance, formatGoldNumber, centsPerGold } from './wallet';
