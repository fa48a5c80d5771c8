// The chart library's animation and tick arithmetic, read and run ahead of the chart itself (see readChartScript in
// WeekView.tsx).
export { default as Animate } from 'react-smooth';
export * as ticks from 'recharts-scale';
export { default as EventEmitter } from 'eventemitter3';
