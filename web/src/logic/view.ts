// Which loaded activities the selected day or week shows.
import type { Activity } from '../types';
import { isLockScreenApp } from './categories';
import { parseInstant, sameLocalDate, weekRange } from './time';

/** The activities of the selected day or week, in the order loaded. */
export function selectViewActivities(all: Activity[], currentDate: Date, viewMode: 'day' | 'week'): Activity[] {
  if (all.length === 0) return [];
  if (viewMode === 'day') {
    return all.filter((a) => {
      const t = parseInstant(a.timestamp);
      return !Number.isNaN(t) && sameLocalDate(new Date(t), currentDate);
    });
  }
  const { from, to } = weekRange(currentDate);
  return all.filter((a) => {
    const t = parseInstant(a.timestamp);
    return t >= from && t < to;
  });
}

const shownInFeed = (a: Activity) => {
  if (!a.timestamp || isLockScreenApp(a.app_name)) return false;
  const app = (a.app_name ?? '').toLowerCase();
  const title = (a.window_title ?? '').toLowerCase();
  if (app === 'loginwindow' || app === 'screensaverengine') return false;
  return !title.includes('loginwindow') && !title.includes('screensaver');
};

/** The day dashboard's ACTIVITY feed as indexes into `viewActivities`: no lock screens or screensavers, newest first. */
export function activityFeedOrder(viewActivities: Activity[]): number[] {
  const starts = viewActivities.map((a) => parseInstant(a.timestamp));
  const order: number[] = [];
  viewActivities.forEach((a, i) => {
    if (shownInFeed(a)) order.push(i);
  });
  return order.sort((x, y) => starts[y] - starts[x]);
}

/** The day dashboard's ACTIVITY feed: no lock screens or screensavers, newest first. */
export function activityFeed(viewActivities: Activity[]): Activity[] {
  return activityFeedOrder(viewActivities).map((i) => viewActivities[i]);
}
