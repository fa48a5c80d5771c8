// Every figure the dashboards draw, worked out in one call from the rows they show, so the call can run in a
// worker: the request and the answer are plain values that survive a structured clone (dates included).
import type { Activity, Overrides, ViewMode } from '../types';
import { computeDayAggregates, computeWeekDay, emptyDayAggregates, type DayAggregates, type WeekDay } from './aggregates';
import { heatmap, peakDays, peakHours, productivity, rankTopApps, type Buckets, type Heatmap, type Productivity, type TopApp } from './charts';
import { rowsOfDay, rowsOfWeek, type ActivityStore } from './activityStore';
import { addDays, weekStart } from './time';
import { activityFeedOrder } from './view';

export interface FiguresRequest {
  viewMode: ViewMode;
  /** Local midnight of the week's Sunday (the week charts' day index counts from it). */
  sunday: Date;
  /** The moment the figures are asked for: the week's days after its local date have no productivity yet. */
  today: Date;
  overrides: Overrides;
  /** The selected day's or week's rows, in list order. */
  viewActivities: Activity[];
  /** The chart source when it is not `viewActivities` (everything loaded, when the period is empty); else null. */
  fallbackSource: Activity[] | null;
  /** Week view with anything loaded: the rows of each of the seven days from Sunday; else null. */
  weekRows: Activity[][] | null;
}

/** A figure, or the mark that working it out failed (its card then shows its error text). */
export type Attempt<T> = { ok: true; value: T } | { ok: false };

export interface Figures {
  dayAggregates: DayAggregates;
  weekDays: WeekDay[];
  /** TOP APPS: of `viewActivities` in the day view, of the chart source in the week view. */
  topApps: Attempt<TopApp[]>;
  /** Day view only. */
  peakHours: Attempt<Buckets> | null;
  /** Week view only. */
  peakDays: Attempt<Buckets> | null;
  heatmap: Attempt<Heatmap> | null;
  productivity: Attempt<Productivity> | null;
  /** The ACTIVITY feed as indexes into `viewActivities`, newest first. */
  feed: number[];
  /** Console lines the computation wrote, for the page to print: its log lines and its errors. */
  logs: unknown[][];
  errors: unknown[][];
}

function attempt<T>(what: string, errors: unknown[][], compute: () => T): Attempt<T> {
  try {
    return { ok: true, value: compute() };
  } catch (e) {
    errors.push([what, String(e)]);
    return { ok: false };
  }
}

export function computeFigures(req: FiguresRequest): Figures {
  const logs: unknown[][] = [];
  const errors: unknown[][] = [];
  const source = req.fallbackSource ?? req.viewActivities;
  const week = req.viewMode === 'week';
  const dayAggregates =
    req.viewActivities.length === 0 ? emptyDayAggregates() : computeDayAggregates(req.viewActivities, req.overrides, (...args) => logs.push(args));
  const weekDays = req.weekRows
    ? req.weekRows.map((rows, i) => computeWeekDay(addDays(req.sunday, i), rows, req.overrides))
    : [];
  return {
    dayAggregates,
    weekDays,
    topApps: attempt('Top apps error:', errors, () => rankTopApps(week ? source : req.viewActivities, req.overrides)),
    peakHours: week ? null : attempt('Peak hours error:', errors, () => peakHours(source)),
    peakDays: week ? attempt('Peak days error:', errors, () => peakDays(source, req.sunday)) : null,
    heatmap: week ? attempt('Heatmap error:', errors, () => heatmap(source, req.sunday)) : null,
    productivity: week ? attempt('Productivity error:', errors, () => productivity(source, req.sunday, req.today)) : null,
    feed: week ? [] : activityFeedOrder(req.viewActivities),
    logs,
    errors,
  };
}

/** The request for the figures of the day or week of `date`, from the rows of `store`. */
export function figuresRequest(
  store: ActivityStore,
  view: { viewMode: ViewMode; date: Date; today: Date; overrides: Overrides },
): FiguresRequest {
  const { viewMode, date, today, overrides } = view;
  const all = store.list;
  const sunday = weekStart(date);
  const viewActivities = viewMode === 'day' ? rowsOfDay(store, date) : rowsOfWeek(store, date);
  return {
    viewMode,
    sunday,
    today,
    overrides,
    viewActivities,
    fallbackSource: viewActivities.length > 0 ? null : all,
    weekRows: viewMode === 'week' && all.length > 0 ? Array.from({ length: 7 }, (_, i) => rowsOfDay(store, addDays(sunday, i))) : null,
  };
}

/** The answer before anything is loaded. */
export const NO_FIGURES: Figures = computeFigures({
  viewMode: 'day',
  sunday: new Date(0),
  today: new Date(0),
  overrides: {},
  viewActivities: [],
  fallbackSource: null,
  weekRows: null,
});
