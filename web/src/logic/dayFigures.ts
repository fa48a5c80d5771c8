// The day view's figures kept between refreshes: the totals of the rows already counted stay, and a refresh that
// brings rows newer than all of them adds those alone. Anything else (a row gone, an edited row, a row older than
// the newest counted, other category overrides) counts the day again from its rows. Either way the answer equals
// computeFigures' for the same rows.
import type { Activity, Overrides } from '../types';
import { DayTally } from './aggregates';
import { addToAppTotals, addToPeakHours, emptyHourBuckets, hourBucketsOf, topAppsOf, type AppTotals } from './charts';
import { computeFigures, type Figures } from './figures';
import { parseInstant } from './time';
import { activityFeed } from './view';

/** The day's figures, with the ACTIVITY feed as rows (newest first) in place of indexes. */
export interface DayAnswer {
  figures: Figures;
  feedRows: Activity[];
}

/** Running totals of rows counted oldest first; `withDayCharts`: PEAK HOURS and the feed too (the day view's). */
export class Counted {
  readonly rows = new Set<Activity>();
  readonly logs: unknown[][] = [];
  readonly tally: DayTally;
  /** As TOP APPS adds them up in the list's order (newest first): an app's color and titles come from its newest rows. */
  apps: AppTotals = new Map();
  readonly hours = emptyHourBuckets();
  /** Newest first. */
  feed: Activity[] = [];

  constructor(
    readonly overrides: Overrides,
    readonly overridesKey: string,
    private readonly withDayCharts = true,
  ) {
    this.tally = new DayTally(overrides, (...args) => this.logs.push(args));
  }

  /** Adds rows, all starting after every row counted; `rows` in the day's list order. */
  add(rows: Activity[]) {
    const ascending = [...rows].sort((a, b) => parseInstant(a.timestamp) - parseInstant(b.timestamp));
    for (const a of ascending) {
      this.rows.add(a);
      this.tally.add(a);
      if (this.withDayCharts) addToPeakHours(this.hours, a);
    }
    this.apps = this.appsBefore(rows);
    if (this.withDayCharts) this.feed = [...activityFeed(rows), ...this.feed];
  }

  /** The app totals of `rows` (newer than every row counted, in list order) followed by those counted. */
  private appsBefore(rows: Activity[]): AppTotals {
    const fresh: AppTotals = new Map();
    for (const a of rows) addToAppTotals(fresh, a, this.overrides);
    for (const [app, older] of this.apps) {
      const e = fresh.get(app);
      if (!e) {
        fresh.set(app, older);
        continue;
      }
      const seen = new Set(e.titles);
      e.seconds += older.seconds;
      e.titles.push(...older.titles.filter((t) => !seen.has(t)));
    }
    return fresh;
  }

  answer(): DayAnswer {
    return {
      figures: {
        dayAggregates: this.tally.result(),
        weekDays: [],
        topApps: { ok: true, value: topAppsOf(this.apps) },
        peakHours: { ok: true, value: hourBucketsOf(this.hours) },
        peakDays: null,
        heatmap: null,
        productivity: null,
        feed: [],
        logs: [...this.logs],
        errors: [],
      },
      feedRows: this.feed,
    };
  }
}

/** The rows of `rows` not counted yet, when every counted row is still among them and each new one is newer. */
export function addedRows(counted: Counted, rows: Activity[]): Activity[] | null {
  const added = rows.filter((a) => !counted.rows.has(a));
  if (rows.length - added.length !== counted.rows.size) return null;
  const last = counted.tally.last;
  return added.every((a) => parseInstant(a.timestamp) > last) ? added : null;
}

/** Counts one day at a time: the day asked for last is kept. */
export class DayFigures {
  private held: { day: string; rows: Activity[]; counted: Counted } | null = null;

  /** The figures of `rows` (the day `day`'s rows, newest first as the store holds them, not empty). */
  figures(day: string, rows: Activity[], overrides: Overrides): DayAnswer {
    const overridesKey = JSON.stringify(overrides);
    const held = this.held;
    if (held && held.day === day && held.counted.overridesKey === overridesKey) {
      if (held.rows === rows) return held.counted.answer();
      const added = addedRows(held.counted, rows);
      if (added) {
        try {
          held.counted.add(added);
          held.rows = rows;
          return held.counted.answer();
        } catch {
          // counted again below, where a failing chart says so
        }
      }
    }
    return this.countAgain(day, rows, overrides, overridesKey);
  }


  private countAgain(day: string, rows: Activity[], overrides: Overrides, overridesKey: string): DayAnswer {
    this.held = null;
    try {
      const counted = new Counted(overrides, overridesKey);
      counted.add(rows);
      this.held = { day, rows, counted };
      return counted.answer();
    } catch {
      // A row the running totals cannot take: the plain functions say which figure failed.
      const figures = computeFigures({
        viewMode: 'day',
        sunday: new Date(0),
        today: new Date(0),
        overrides,
        viewActivities: rows,
        fallbackSource: null,
        weekRows: null,
      });
      return { figures: { ...figures, feed: [] }, feedRows: figures.feed.map((i) => rows[i]) };
    }
  }
}
