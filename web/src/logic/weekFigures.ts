// The week view's figures kept between refreshes, like the day's (dayFigures.ts): each day's share of the seven-day
// charts is kept while the day's rows are the same array (the store gives new arrays only to the days a read
// changed), and the week's running totals (the side column's figures, TOP APPS) take a refresh's newer rows alone.
// Anything else counts again; either way the answer equals computeFigures' for the same rows.
import type { Activity, Overrides } from '../types';
import { computeWeekDay, type WeekDay } from './aggregates';
import {
  heatmap,
  heatmapOf,
  maxOf,
  peakDays,
  productivityOf,
  productivityTotals,
  topAppsOf,
  type ActiveIdle,
  type WeekTotals,
} from './charts';
import { addedRows, Counted } from './dayFigures';
import { computeFigures, type Figures, type FiguresRequest } from './figures';
import { addDays } from './time';

/** One day's share of the week's charts: each array has the week's seven days, zero but on this day's. */
interface DayPart {
  rows: Activity[];
  weekDay: WeekDay;
  peak: ActiveIdle[];
  heat: number[][];
  totals: WeekTotals;
}

function dayPart(sunday: Date, i: number, rows: Activity[], overrides: Overrides): DayPart {
  return {
    rows,
    weekDay: computeWeekDay(addDays(sunday, i), rows, overrides),
    peak: peakDays(rows, sunday).buckets,
    heat: heatmap(rows, sunday).cells,
    totals: productivityTotals(rows, sunday),
  };
}

/** The days' lists of figures added up place by place, each of `keys`. */
function sumEach<K extends string>(lists: Record<K, number>[][], keys: readonly K[]): Record<K, number>[] {
  return lists[0].map((_, d) => {
    const sum = {} as Record<K, number>;
    for (const key of keys) sum[key] = lists.reduce<number>((acc, list) => acc + list[d][key], 0);
    return sum;
  });
}

const sumCells = (parts: DayPart[]): number[][] =>
  parts[0].heat.map((row, d) => row.map((_, h) => parts.reduce((sum, p) => sum + p.heat[d][h], 0)));

/** Counts one week at a time: the week asked for last is kept. */
export class WeekFigures {
  private held: { week: string; overridesKey: string; parts: DayPart[]; counted: Counted } | null = null;

  /** The figures of a week view's request whose week has rows (`viewActivities` not empty), its feed empty. */
  figures(request: FiguresRequest): Figures {
    const { sunday, overrides, viewActivities } = request;
    const weekRows = request.weekRows ?? [];
    const overridesKey = JSON.stringify(overrides);
    const week = sunday.toISOString();
    try {
      let held = this.held;
      if (!held || held.week !== week || held.overridesKey !== overridesKey) {
        held = { week, overridesKey, parts: [], counted: new Counted(overrides, overridesKey, false) };
        held.counted.add(viewActivities);
      } else {
        const added = addedRows(held.counted, viewActivities);
        if (added) held.counted.add(added);
        else {
          held.counted = new Counted(overrides, overridesKey, false);
          held.counted.add(viewActivities);
        }
      }
      const before = held.parts;
      held.parts = weekRows.map((rows, i) => (before[i]?.rows === rows ? before[i] : dayPart(sunday, i, rows, overrides)));
      this.held = held;
      return this.answer(held.parts, held.counted, request);
    } catch {
      // A row the kept figures cannot take: the plain functions say which figure failed.
      this.held = null;
      return { ...computeFigures(request), feed: [] };
    }
  }

  private answer(parts: DayPart[], counted: Counted, request: FiguresRequest): Figures {
    const peak = sumEach(parts.map((p) => p.peak), ['active', 'idle']);
    return {
      dayAggregates: counted.tally.result(),
      weekDays: parts.map((p) => p.weekDay),
      topApps: { ok: true, value: topAppsOf(counted.apps) },
      peakHours: null,
      peakDays: { ok: true, value: { buckets: peak, max: maxOf(peak) } },
      heatmap: { ok: true, value: heatmapOf(sumCells(parts)) },
      productivity: { ok: true, value: productivityOf(sumEach(parts.map((p) => p.totals), ['total', 'active']), request.sunday, request.today) },
      feed: [],
      logs: [...counted.logs],
      errors: [],
    };
  }
}
