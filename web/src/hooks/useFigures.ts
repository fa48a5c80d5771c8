// Owns nothing: derives the figures of the selected day or week from the loaded activities.
// Exposes the view's activities, the day's aggregates, the week's Sunday, its seven days and the chart source.
import { useMemo } from 'react';
import type { Activity, Overrides, ViewMode } from '../types';
import { computeDayAggregates, computeWeekDays } from '../logic/aggregates';
import { chartSource } from '../logic/charts';
import { weekStart } from '../logic/time';
import { selectViewActivities } from '../logic/view';

export function useFigures(allActivities: Activity[], currentDate: Date, viewMode: ViewMode, overrides: Overrides) {
  const viewActivities = useMemo(() => {
    const selected = selectViewActivities(allActivities, currentDate, viewMode);
    if (viewMode === 'day' && allActivities.length > 0) {
      console.log('🔍 Filtering activities for date:', currentDate.toDateString());
      console.log('📊 Total activities in database:', allActivities.length);
      console.log('✅ Activities matching current date:', selected.length);
      if (selected.length > 0) console.log('📝 Sample activities:', selected.slice(0, 3));
    }
    return selected;
  }, [allActivities, currentDate, viewMode]);

  const dayAggregates = useMemo(
    () => computeDayAggregates(viewActivities, overrides, (...args) => console.log(...args)),
    [viewActivities, overrides],
  );

  const sunday = useMemo(() => weekStart(currentDate), [currentDate]);
  const weekDays = useMemo(
    () => (viewMode === 'week' && allActivities.length > 0 ? computeWeekDays(allActivities, sunday, overrides) : []),
    [allActivities, sunday, viewMode, overrides],
  );

  return { viewActivities, dayAggregates, sunday, weekDays, chartSource: chartSource(viewActivities, allActivities) };
}
