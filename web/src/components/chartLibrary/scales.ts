// The chart library's scales and shapes, read and run ahead of the chart itself (see readChartScript in WeekView.tsx).
export * as scales from 'victory-vendor/d3-scale';
export * as shapes from 'victory-vendor/d3-shape';
