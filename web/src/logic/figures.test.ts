import { describe, expect, it } from 'vitest';
import type { Activity } from '../types';
import { computeFigures, type FiguresRequest } from './figures';
import { computeDayAggregates, computeWeekDay } from './aggregates';
import { heatmap, peakDays, peakHours, productivity, rankTopApps } from './charts';
import { rowsOfDay, rowsOfWeek, storeOf } from './activityStore';
import { activityFeed } from './view';
import { addDays, weekStart } from './time';
import { denseDay } from './testing';

const DATE = new Date(2025, 11, 10);
/** The Thursday afternoon of the dense day's week: Friday and Saturday are still to come. */
const TODAY = new Date(2025, 11, 11, 15);
const overrides = { slack: 'Communication' };

/** The request as the page sends it to the worker, after the structured clone that posting makes. */
function posted(viewMode: 'day' | 'week'): { request: FiguresRequest; all: Activity[] } {
  const all = denseDay();
  const store = storeOf(all, 0);
  const sunday = weekStart(DATE);
  const viewActivities = viewMode === 'day' ? rowsOfDay(store, DATE) : rowsOfWeek(store, DATE);
  const request: FiguresRequest = {
    viewMode,
    sunday,
    today: TODAY,
    overrides,
    viewActivities,
    fallbackSource: null,
    weekRows: viewMode === 'week' ? Array.from({ length: 7 }, (_, i) => rowsOfDay(store, addDays(sunday, i))) : null,
  };
  return { request: structuredClone(request), all };
}

// Ten thousand rows take a while on a busy machine.
describe('figures of a dense day', { timeout: 60_000 }, () => {
  it('the day figures from a posted request equal the plain functions and a count by hand', () => {
    const { request } = posted('day');
    const figures = structuredClone(computeFigures(request));
    const day = request.viewActivities;
    expect(day).toHaveLength(10000);

    expect(figures.dayAggregates).toEqual(computeDayAggregates(day, overrides));
    expect(figures.topApps).toEqual({ ok: true, value: rankTopApps(day, overrides) });
    expect(figures.peakHours).toEqual({ ok: true, value: peakHours(day) });
    expect(figures.feed.map((i) => day[i].id)).toEqual(activityFeed(day).map((a) => a.id));

    // By hand: 1,000 blocks of 80 s of Code, 5 s of Slack and 5 s of lock screen.
    const agg = figures.dayAggregates;
    expect([agg.activeSeconds, agg.idleSeconds, agg.focusSeconds, agg.meetingSeconds]).toEqual([85000, 5000, 80000, 0]);
    expect(agg.categoryBreakdown.map((c) => [c.category, c.total_seconds])).toEqual([['Code', 80000], ['Communication', 5000]]);
    expect(agg.workSessions).toHaveLength(1000);
    expect(agg.workSessions.every((s) => s.duration === 80 && s.score === 100 && s.title === 'Code')).toBe(true);
    expect(agg.workSessions[0].startTime).toBe('10:12 PM'); // the last block starts at 79,920 s
    expect(figures.feed).toHaveLength(9000);
    // 450 rows start in each full hour: 360 of Code, 45 of Slack, 45 of lock screen.
    expect(agg.hourlyActivity[5].map((e) => [e.category, e.duration])).toEqual([['Code', 3600], ['Communication', 225], ['Other', 225]]);
  });

  it('the week figures from a posted request equal the plain functions', () => {
    const { request } = posted('week');
    const figures = structuredClone(computeFigures(request));
    const week = request.viewActivities;
    expect(week).toHaveLength(10002);
    const sunday = request.sunday;
    expect(figures.weekDays).toEqual(request.weekRows!.map((rows, i) => computeWeekDay(addDays(sunday, i), rows, overrides)));
    expect(figures.weekDays.map((d) => d.totalSeconds)).toEqual([0, 1800, 0, 85000, 0, 600, 0]); // the meeting is active
    expect(figures.dayAggregates).toEqual(computeDayAggregates(week, overrides));
    expect(figures.topApps).toEqual({ ok: true, value: rankTopApps(week, overrides) });
    expect(figures.peakDays).toEqual({ ok: true, value: peakDays(week, sunday) });
    expect(figures.heatmap).toEqual({ ok: true, value: heatmap(week, sunday) });
    expect(figures.productivity).toEqual({ ok: true, value: productivity(week, sunday, TODAY) });
    // Friday's Figma row is still to come: no figure for it, and the average is of Sunday to Thursday.
    const days = figures.productivity!.ok ? figures.productivity!.value.days : [];
    expect(days.map((d) => d.productivity)).toEqual([0, 100, 0, 94, 0, null, null]);
    expect(figures.feed).toEqual([]);
  });

  it('an empty period charts everything loaded', () => {
    const { all } = posted('day');
    const figures = computeFigures({
      viewMode: 'day', sunday: weekStart(DATE), today: TODAY, overrides, viewActivities: [], fallbackSource: all, weekRows: null,
    });
    expect(figures.peakHours).toEqual({ ok: true, value: peakHours(all) });
    expect(figures.topApps).toEqual({ ok: true, value: [] }); // the day's TOP APPS never falls back
    expect(figures.dayAggregates.activeSeconds).toBe(0);
  });
});
