import { describe, expect, it } from 'vitest';
import { applyAppCategory, holdsDay, mergeNewRows, rowsOfDay, rowsOfWeek, storeOf, withDays } from './activityStore';
import { selectViewActivities } from './view';
import { activity, at } from './testing';

const ids = (rows: { id: number | null }[]) => rows.map((a) => a.id);

describe('activity store', () => {
  // Newest first, as the program answers; Nov 1 2026 is the Sunday the clocks fall back.
  const loaded = [
    activity({ id: 5, timestamp: at(2026, 11, 7, 23, 30) }),
    activity({ id: 4, timestamp: at(2026, 11, 4, 10) }),
    activity({ id: 3, timestamp: at(2026, 11, 4, 9) }),
    activity({ id: 2, timestamp: at(2026, 11, 1, 1, 30) }),
    activity({ id: 6, timestamp: 'not a time' }),
    activity({ id: 1, timestamp: at(2026, 10, 31, 23) }),
  ];

  it('finds the same rows as the plain filters, for days and weeks', () => {
    const store = storeOf(loaded, 0);
    expect(store.maxId).toBe(6);
    for (const date of [new Date(2026, 10, 4), new Date(2026, 10, 7, 12), new Date(2026, 10, 1), new Date(2026, 9, 31)]) {
      expect(ids(rowsOfDay(store, date))).toEqual(ids(selectViewActivities(loaded, date, 'day')));
      expect(ids(rowsOfWeek(store, date))).toEqual(ids(selectViewActivities(loaded, date, 'week')));
    }
  });

  it('merges new rows newest first and gives new arrays only to the days that changed', () => {
    const store = storeOf(loaded, 0);
    const wednesday = rowsOfDay(store, new Date(2026, 10, 4));
    const sunday = rowsOfDay(store, new Date(2026, 10, 1));
    const next = mergeNewRows(
      store,
      [activity({ id: 8, timestamp: at(2026, 11, 7, 23, 45) }), activity({ id: 7, timestamp: at(2026, 11, 4, 9, 30) })],
      100,
    );
    expect(ids(next.list)).toEqual([8, 5, 4, 7, 3, 2, 6, 1]);
    expect(next.maxId).toBe(8);
    expect(ids(rowsOfDay(next, new Date(2026, 10, 4)))).toEqual([4, 7, 3]);
    expect(ids(rowsOfDay(next, new Date(2026, 10, 7)))).toEqual([8, 5]);
    expect(rowsOfDay(next, new Date(2026, 10, 1))).toBe(sunday);
    expect(rowsOfDay(store, new Date(2026, 10, 4))).toBe(wednesday); // the old store is left as it was
    expect(mergeNewRows(next, [], 100)).toBe(next);
  });

  it('keeps the newest rows within the limit in the list, while each day keeps every row it held', () => {
    const store = storeOf(loaded, 0);
    const next = mergeNewRows(
      store,
      [activity({ id: 9, timestamp: at(2026, 11, 8, 8) }), activity({ id: 10, timestamp: at(2026, 11, 8, 9) })],
      5,
    );
    expect(ids(next.list)).toEqual([10, 9, 5, 4, 3]);
    // A day is counted from all its rows, not from those the list's limit left.
    expect(ids(rowsOfDay(next, new Date(2026, 10, 1)))).toEqual([2]);
    expect(ids(rowsOfDay(next, new Date(2026, 9, 31)))).toEqual([1]);
    expect(holdsDay(next, '2026-10-31')).toBe(true);
    expect(ids(rowsOfWeek(next, new Date(2026, 10, 8)))).toEqual([10, 9]);
    // A new row older than everything kept does not get into the list.
    expect(ids(mergeNewRows(next, [activity({ id: 11, timestamp: at(2026, 10, 1) })], 5).list)).toEqual([10, 9, 5, 4, 3]);
  });
});

describe('days held whole', () => {
  const newest = [
    activity({ id: 30, timestamp: at(2026, 11, 4, 10) }),
    activity({ id: 29, timestamp: at(2026, 11, 3, 9) }),
    activity({ id: 28, timestamp: at(2026, 11, 3, 8) }),
  ];

  it('a list cut at the limit holds the days after its oldest row only', () => {
    expect(holdsDay(storeOf(newest, 0, 4), '2020-01-01')).toBe(true); // fewer than asked for: all there is
    const cut = storeOf(newest, 0, 3);
    expect([holdsDay(cut, '2026-11-04'), holdsDay(cut, '2026-11-03'), holdsDay(cut, '2026-11-02')]).toEqual([true, false, false]);
  });

  it('a day read by its range replaces what the list gave, and new rows it already has are not added twice', () => {
    const cut = storeOf(newest, 0, 3);
    const tuesday = [
      activity({ id: 31, timestamp: at(2026, 11, 3, 23) }), // recorded after the list was read
      activity({ id: 29, timestamp: at(2026, 11, 3, 9) }),
      activity({ id: 28, timestamp: at(2026, 11, 3, 8) }),
      activity({ id: 2, timestamp: at(2026, 11, 3, 1) }),
      activity({ id: 1, timestamp: at(2026, 11, 2, 23) }), // another day, outside the days read
    ];
    const read = withDays(cut, ['2026-11-03', '2026-11-02'], tuesday);
    expect(holdsDay(read, '2026-11-03')).toBe(true);
    expect(ids(rowsOfDay(read, new Date(2026, 10, 3)))).toEqual([31, 29, 28, 2]);
    expect(ids(rowsOfDay(read, new Date(2026, 10, 2)))).toEqual([1]);
    expect(ids(read.list)).toEqual([30, 29, 28]);
    const refreshed = mergeNewRows(read, [activity({ id: 31, timestamp: at(2026, 11, 3, 23) }), activity({ id: 32, timestamp: at(2026, 11, 4, 11) })], 3);
    expect(ids(rowsOfDay(refreshed, new Date(2026, 10, 3)))).toEqual([31, 29, 28, 2]);
    expect(ids(refreshed.list)).toEqual([32, 30, 31]);
    // The page's category reaches the rows of the days read as well as the list's.
    const edited = applyAppCategory(refreshed, 'CODE.exe', 'Design');
    expect(rowsOfDay(edited, new Date(2026, 10, 3)).map((a) => a.category)).toEqual(['Design', 'Design', 'Design', 'Design']);
    expect(edited.list.every((a) => a.category === 'Design')).toBe(true);
  });
});

describe('a category stored by the page', () => {
  it('changes the app\'s rows in every letter case, counts one edit and keeps the other days', () => {
    const store = storeOf(
      [
        activity({ id: 3, timestamp: at(2026, 11, 4, 10), app_name: 'code.EXE', synced_to_cloud: true }),
        activity({ id: 2, timestamp: at(2026, 11, 3, 9), app_name: 'Slack' }),
        activity({ id: 1, timestamp: at(2026, 11, 2, 9), app_name: 'Code.exe' }),
      ],
      4,
    );
    const tuesday = rowsOfDay(store, new Date(2026, 10, 3));
    const next = applyAppCategory(store, 'CODE.exe', 'Design');
    expect(next.edits).toBe(5);
    expect(next.list.map((a) => [a.id, a.category, a.synced_to_cloud])).toEqual([
      [3, 'Design', false], [2, null, false], [1, 'Design', false],
    ]);
    expect(rowsOfDay(next, new Date(2026, 10, 4))[0].category).toBe('Design');
    expect(rowsOfDay(next, new Date(2026, 10, 3))).toBe(tuesday);
    expect(store.list[0].category).toBeNull(); // the old store is left as it was
  });
});
