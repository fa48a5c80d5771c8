// Owns nothing but a cache: derives the figures of the selected day or week from the loaded activities.
// The store keeps one array per day, and a day's array is new only when that day changed, so a refresh that adds
// rows to today works out today's figures again and takes the other days of the week from the cache.
// Exposes the view's activities, the day's aggregates, the week's Sunday, its seven days and the chart source.
import { useMemo, useRef } from 'react';
import type { Overrides, ViewMode } from '../types';
import type { ActivityStore } from '../logic/activityStore';
import { rowsOfDay, rowsOfWeek } from '../logic/activityStore';
import { computeDayAggregates, computeWeekDay, type WeekDay } from '../logic/aggregates';
import { chartSource } from '../logic/charts';
import { addDays, weekStart } from '../logic/time';

export function useFigures(store: ActivityStore, currentDate: Date, viewMode: ViewMode, overrides: Overrides) {
  const allActivities = store.list;
  const viewActivities = useMemo(() => {
    const selected = viewMode === 'day' ? rowsOfDay(store, currentDate) : rowsOfWeek(store, currentDate);
    if (viewMode === 'day' && allActivities.length > 0) {
      console.log('🔍 Filtering activities for date:', currentDate.toDateString());
      console.log('📊 Total activities in database:', allActivities.length);
      console.log('✅ Activities matching current date:', selected.length);
      if (selected.length > 0) console.log('📝 Sample activities:', selected.slice(0, 3));
    }
    return selected;
  }, [store, allActivities, currentDate, viewMode]);

  const dayAggregates = useMemo(
    () => computeDayAggregates(viewActivities, overrides, (...args) => console.log(...args)),
    [viewActivities, overrides],
  );

  // Week days by the day's array; dropped whenever the overrides change.
  const weekCache = useRef({ overrides, days: new WeakMap<object, WeekDay>() });
  const sunday = useMemo(() => weekStart(currentDate), [currentDate]);
  const weekDays = useMemo(() => {
    if (viewMode !== 'week' || allActivities.length === 0) return [];
    if (weekCache.current.overrides !== overrides) weekCache.current = { overrides, days: new WeakMap() };
    const cache = weekCache.current.days;
    return Array.from({ length: 7 }, (_, i) => {
      const date = addDays(sunday, i);
      const rows = rowsOfDay(store, date);
      const hit = rows.length > 0 ? cache.get(rows) : undefined;
      if (hit && hit.date.getTime() === date.getTime()) return hit;
      const day = computeWeekDay(date, rows, overrides);
      if (rows.length > 0) cache.set(rows, day);
      return day;
    });
  }, [store, allActivities, sunday, viewMode, overrides]);

  return { viewActivities, dayAggregates, sunday, weekDays, chartSource: chartSource(viewActivities, allActivities) };
}
