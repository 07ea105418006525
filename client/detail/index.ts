// Match detail panels for the board's right column.
//
// Mounting (props in, nothing emitted):
// - Tab "odds" (盘口): <OddsPanel :odds :match />
//     odds:  the selected match's odds reply ({ markets }) or null. Set it to
//            null whenever the selection changes, so the first prices of a new
//            match never flash.
//     match: the selected match record or null (kickoffTime, status).
// - Every other tab except "analysis": <DataPanel :match-id :tab :home-team-id :away-team-id />
//     matchId:    selected match id or null.
//     tab:        the tab key: "odds-history", "stats", "quant", "recent-form",
//                 "h2h", "lineups", "intel-brief".
//     homeTeamId, awayTeamId: the match's team ids or null.
//   DataPanel loads the tab's data, refreshes it silently (15 s; the quant
//   tab 20 s) and shows the matching view below.
// The views are exported too for direct use:
// - <OddsHistory :data :ht-points :ht-reason />, <StatsPanel :data />, <Sparkline :points />,
//   <QuantPanel :match-id :home-team-id :away-team-id />,
//   <RecentForm :data :home-team-id :away-team-id />, <H2H :data />,
//   <Lineups :data />, <IntelBrief :data />.
import './detail.css';

export { default as DataPanel } from './DataPanel.vue';
export { default as H2H } from './H2H.vue';
export { default as IntelBrief } from './IntelBrief.vue';
export { default as Lineups } from './Lineups.vue';
export { default as OddsHistory } from './OddsHistory.vue';
export { default as OddsPanel } from './OddsPanel.vue';
export { default as QuantPanel } from './quant/QuantPanel.vue';
export { default as RecentForm } from './RecentForm.vue';
export { default as Sparkline } from './Sparkline.vue';
export { default as StatsPanel } from './StatsPanel.vue';
