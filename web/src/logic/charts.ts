// The figures behind the dashboards' charts: TOP APPS, PEAK HOURS, PEAK DAYS, HEATMAP, PRODUCTIVITY.
import type { Activity, Overrides } from '../types';
import { activitySeconds } from './aggregates';
import { categorizeActivity, isLockScreenApp } from './categories';
import { addDays, calendarDaysBetween, parseInstant, shortMonthDay } from './time';

/** The week charts draw the selected period, or everything loaded when the period is empty. */
export function chartSource(viewActivities: Activity[], allActivities: Activity[]): Activity[] {
  return viewActivities.length > 0 ? viewActivities : allActivities;
}

export interface TopApp {
  app: string;
  color: string;
  seconds: number;
  titles: string[];
  width: number;
  share: number;
}

/** Active `duration_seconds` and window titles by app, as TOP APPS adds them up. */
export type AppTotals = Map<string, { color: string; seconds: number; titles: string[] }>;

/** Adds one row to the app totals. */
export function addToAppTotals(byApp: AppTotals, a: Activity, overrides: Overrides) {
  if (!a.is_active) return;
  const app = a.app_name ?? '';
  let entry = byApp.get(app);
  if (!entry) {
    entry = { color: categorizeActivity(app, a.window_title, overrides).color, seconds: 0, titles: [] };
    byApp.set(app, entry);
  }
  entry.seconds += a.duration_seconds ?? 0;
  if (a.window_title && !entry.titles.includes(a.window_title)) entry.titles.push(a.window_title);
}

/** The six apps of the totals with the most seconds, largest first. */
export function topAppsOf(byApp: AppTotals): TopApp[] {
  const top = [...byApp.entries()]
    .map(([app, e]) => ({ app, ...e, titles: [...e.titles] }))
    .sort((x, y) => y.seconds - x.seconds)
    .slice(0, 6);
  const first = top[0]?.seconds ?? 0;
  const total = top.reduce((sum, e) => sum + e.seconds, 0);
  return top.map((e) => ({
    ...e,
    width: first > 0 ? (e.seconds / first) * 100 : 0,
    share: total > 0 ? Math.round((e.seconds / total) * 100) : 0,
  }));
}

/** The six apps with the most active `duration_seconds`, largest first. */
export function rankTopApps(source: Activity[], overrides: Overrides): TopApp[] {
  const byApp: AppTotals = new Map();
  for (const a of source) addToAppTotals(byApp, a, overrides);
  return topAppsOf(byApp);
}

/** Lock or screensaver window, as the PEAK charts see it. */
export function chartLockTest(a: Activity): boolean {
  const title = a.window_title ?? '';
  return (
    a.app_name === 'loginwindow' ||
    a.app_name === 'ScreenSaverEngine' ||
    title.includes('loginwindow') ||
    title.includes('ScreenSaver') ||
    isLockScreenApp(a.app_name)
  );
}

export function isChartIdle(a: Activity): boolean {
  return !a.is_meeting && (!a.is_active || chartLockTest(a));
}

export interface ActiveIdle {
  active: number;
  idle: number;
}

export interface Buckets {
  buckets: ActiveIdle[];
  max: number;
}

const emptyBuckets = (n: number): ActiveIdle[] => Array.from({ length: n }, () => ({ active: 0, idle: 0 }));
export const maxOf = (buckets: ActiveIdle[]) => buckets.reduce((m, b) => Math.max(m, b.active + b.idle), 0);

/** Start of the next local full hour after `t`. */
function nextLocalHour(t: number): number {
  const d = new Date(t);
  const next = new Date(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours() + 1).getTime();
  return next > t ? next : t + 3_600_000;
}

export const emptyHourBuckets = () => emptyBuckets(24);

/** Adds one row's active or idle seconds to the 24 hour buckets; its span is cut at the full hours it crosses. */
export function addToPeakHours(buckets: ActiveIdle[], a: Activity) {
  const start = parseInstant(a.timestamp);
  if (Number.isNaN(start)) return;
  const s = activitySeconds(a);
  if (!(s > 0)) return;
  const idle = isChartIdle(a);
  const end = start + s * 1000;
  let t = start;
  while (t < end) {
    const cut = Math.min(nextLocalHour(t), end);
    const hour = new Date(t).getHours();
    const piece = (cut - t) / 1000;
    if (idle) buckets[hour].idle += piece;
    else buckets[hour].active += piece;
    t = cut;
  }
}

/** The buckets as PEAK HOURS draws them (a copy). */
export const hourBucketsOf = (buckets: ActiveIdle[]): Buckets => ({ buckets: buckets.map((b) => ({ ...b })), max: maxOf(buckets) });

/** Active and idle seconds per local hour of day; each span is cut at the full hours it crosses. */
export function peakHours(source: Activity[]): Buckets {
  const buckets = emptyBuckets(24);
  for (const a of source) addToPeakHours(buckets, a);
  return hourBucketsOf(buckets);
}

/** Day of the week (0 = Sunday) of an activity's local start date, or -1 outside the week. */
export function dayIndex(weekSunday: Date, timestamp: string): number {
  const t = parseInstant(timestamp);
  if (Number.isNaN(t)) return -1;
  const i = calendarDaysBetween(weekSunday, new Date(t));
  return i >= 0 && i <= 6 ? i : -1;
}

export function peakDays(source: Activity[], weekSunday: Date): Buckets {
  const buckets = emptyBuckets(7);
  for (const a of source) {
    const i = dayIndex(weekSunday, a.timestamp);
    if (i < 0) continue;
    const s = activitySeconds(a);
    if (!(s > 0)) continue;
    if (isChartIdle(a)) buckets[i].idle += s;
    else buckets[i].active += s;
  }
  return { buckets, max: maxOf(buckets) };
}

export interface Heatmap {
  cells: number[][];
  max: number;
}

/** Active `duration_seconds` by day of the week and local hour of the start. */
export function heatmap(source: Activity[], weekSunday: Date): Heatmap {
  const cells = Array.from({ length: 7 }, () => new Array<number>(24).fill(0));
  for (const a of source) {
    if (!a.is_active) continue;
    const i = dayIndex(weekSunday, a.timestamp);
    if (i < 0) continue;
    cells[i][new Date(parseInstant(a.timestamp)).getHours()] += a.duration_seconds ?? 0;
  }
  return heatmapOf(cells);
}

/** The heat map of its cells (seven rows of 24 hours). */
export const heatmapOf = (cells: number[][]): Heatmap => ({ cells, max: cells.reduce((m, row) => Math.max(m, ...row), 0) });

export function heatmapColor(value: number, max: number): string {
  if (value === 0) return 'rgb(30, 41, 59)';
  const r = Math.min(value / max, 1);
  if (r < 0.25) return 'rgb(14, 116, 144)';
  if (r < 0.5) return 'rgb(8, 145, 178)';
  if (r < 0.75) return 'rgb(6, 182, 212)';
  return 'rgb(34, 211, 238)';
}

export interface ProductivityDay {
  date: string;
  /** Null for a day still to come: it has no figure yet. */
  productivity: number | null;
  activeHours: number;
  totalHours: number;
}

export interface Productivity {
  days: ProductivityDay[];
  average: number;
}

const hours1 = (seconds: number) => Math.round((seconds / 3600) * 10) / 10;

/** Tracked and active seconds per day of the week, Sunday first, as PRODUCTIVITY adds them up. */
export type WeekTotals = { total: number; active: number }[];

export function productivityTotals(source: Activity[], weekSunday: Date): WeekTotals {
  const totals = Array.from({ length: 7 }, () => ({ total: 0, active: 0 }));
  for (const a of source) {
    const i = dayIndex(weekSunday, a.timestamp);
    if (i < 0) continue;
    totals[i].total += activitySeconds(a);
    if (a.is_active) totals[i].active += a.duration_seconds ?? 0;
  }
  return totals;
}

/** PRODUCTIVITY from the week's totals (see `productivity`). */
export function productivityOf(totals: WeekTotals, weekSunday: Date, today: Date): Productivity {
  const elapsed = Math.min(7, Math.max(0, calendarDaysBetween(weekSunday, today) + 1));
  const days = totals.map((t, i) => ({
    date: shortMonthDay(addDays(weekSunday, i)),
    productivity: i >= elapsed ? null : t.total > 0 ? Math.round((t.active / t.total) * 100) : 0,
    activeHours: hours1(t.active),
    totalHours: hours1(t.total),
  }));
  const sum = days.reduce((acc, d) => acc + (d.productivity ?? 0), 0);
  const average = elapsed > 0 ? Math.round(sum / elapsed) : 0;
  return { days, average };
}

/**
 * Share of tracked time that was active, per day of the week, Sunday first. Days after `today`'s
 * local date have no figure and stay out of the average; past days without activity count as 0.
 */
export function productivity(source: Activity[], weekSunday: Date, today: Date): Productivity {
  return productivityOf(productivityTotals(source, weekSunday), weekSunday, today);
}

/**
 * Where the average's label sits at the right end of its line: above it, or below it when the line
 * runs so near the top that a label above would sit on the chart's edge. For a line the chart
 * library writes "inside bottom" above it and "inside top" under it.
 */
export function averageLabelPosition(average: number): 'insideTopRight' | 'insideBottomRight' {
  return average >= 90 ? 'insideTopRight' : 'insideBottomRight';
}

/** The height of the average's line on the fixed 0 to 100 axis; an average above 100 runs along the top. */
export const averageLineY = (average: number) => Math.min(100, Math.max(0, average));
