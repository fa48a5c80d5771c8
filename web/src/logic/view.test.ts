import { describe, expect, it } from 'vitest';
import { activityFeed, selectViewActivities } from './view';
import { activity, at } from './testing';

describe('selectViewActivities', () => {
  const all = [
    activity({ id: 1, timestamp: at(2025, 12, 14, 0, 0) }),
    activity({ id: 2, timestamp: at(2025, 12, 13, 23, 59) }),
    activity({ id: 3, timestamp: at(2025, 12, 10, 9) }),
    activity({ id: 4, timestamp: at(2025, 12, 7, 0, 0) }),
    activity({ id: 5, timestamp: at(2025, 12, 6, 23, 59) }),
    activity({ id: 6, timestamp: 'not a time' }),
  ];
  it.each([
    ['day', new Date(2025, 11, 13, 15), [2]],
    ['day', new Date(2025, 11, 11), []],
    ['week', new Date(2025, 11, 10, 8), [2, 3, 4]],
    ['week', new Date(2025, 11, 14), [1]],
  ] as const)('%s of %s', (mode, date, ids) => {
    expect(selectViewActivities(all, date, mode).map((a) => a.id)).toEqual(ids);
  });

  it('takes seven calendar days in a week with a daylight-saving change', () => {
    const week = [
      activity({ id: 1, timestamp: at(2026, 11, 1, 0, 0) }),
      activity({ id: 2, timestamp: at(2026, 11, 1, 1, 30) }), // the first of the two 1:30s
      activity({ id: 3, timestamp: at(2026, 11, 7, 23, 0) }), // Saturday evening, past weekStart + 7 x 24 h
      activity({ id: 4, timestamp: at(2026, 11, 7, 23, 59, 59) }),
      activity({ id: 5, timestamp: at(2026, 11, 8, 0, 0) }),
      activity({ id: 6, timestamp: at(2026, 10, 31, 23, 59) }),
    ];
    expect(selectViewActivities(week, new Date(2026, 10, 4), 'week').map((a) => a.id)).toEqual([1, 2, 3, 4]);
    const spring = [
      activity({ id: 1, timestamp: at(2026, 3, 14, 23, 30) }),
      activity({ id: 2, timestamp: at(2026, 3, 15, 0, 0) }), // weekStart + 7 x 24 h is Sunday 01:00 here
      activity({ id: 3, timestamp: at(2026, 3, 15, 0, 30) }),
    ];
    expect(selectViewActivities(spring, new Date(2026, 2, 10), 'week').map((a) => a.id)).toEqual([1]);
  });
});

it('leaves lock screens and screensavers out of the feed, newest first', () => {
  const feed = activityFeed([
    activity({ id: 1, timestamp: at(2025, 12, 10, 9) }),
    activity({ id: 2, timestamp: at(2025, 12, 10, 11), app_name: 'LoginWindow' }),
    activity({ id: 3, timestamp: at(2025, 12, 10, 12), window_title: 'My Screensaver' }),
    activity({ id: 4, timestamp: at(2025, 12, 10, 10), app_name: 'LockApp.exe', window_title: null }),
    activity({ id: 5, timestamp: '' }),
  ]);
  expect(feed.map((a) => a.id)).toEqual([4, 1]);
});
