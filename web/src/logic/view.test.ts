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
