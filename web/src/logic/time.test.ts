import { describe, expect, it } from 'vitest';
import {
  calendarDaysBetween, formatClock, formatDuration, formatHeaderDate, hourLabel, localDateTimeText, localTimeText, parseInstant,
  shiftDays, weekRange, weekStart,
} from './time';

// The test run fixes TZ=America/New_York, so daylight-saving changes are real here.

describe('formatDuration', () => {
  it.each([
    [0, '0m'], [59, '0m'], [60, '1m'], [3599, '59m'], [3600, '1h 0m'], [16200, '4h 30m'], [90061, '25h 1m'],
  ])('%d s → %s', (s, text) => expect(formatDuration(s)).toBe(text));
});

describe('weekStart', () => {
  it.each([
    [new Date(2025, 11, 13, 18, 30), new Date(2025, 11, 7)],
    [new Date(2025, 11, 7, 0, 0), new Date(2025, 11, 7)],
    [new Date(2026, 0, 1, 12), new Date(2025, 11, 28)],
    [new Date(2025, 2, 12, 1), new Date(2025, 2, 9)], // week of the spring change
  ])('%s → %s', (date, sunday) => expect(weekStart(date).getTime()).toBe(sunday.getTime()));
});

describe('weekRange', () => {
  const H = 3_600_000;
  it.each([
    // any day of the week → its Sunday 00:00, the next Sunday 00:00, length in hours
    [new Date(2026, 10, 4, 12), new Date(2026, 10, 1), new Date(2026, 10, 8), 169], // clocks fall back Nov 1
    [new Date(2026, 10, 7, 23, 59), new Date(2026, 10, 1), new Date(2026, 10, 8), 169],
    [new Date(2026, 2, 14, 23, 30), new Date(2026, 2, 8), new Date(2026, 2, 15), 167], // clocks spring forward Mar 8
    [new Date(2025, 11, 10), new Date(2025, 11, 7), new Date(2025, 11, 14), 168],
  ])('%s', (date, from, to, hours) => {
    const r = weekRange(date);
    expect([new Date(r.from), new Date(r.to)]).toEqual([from, to]);
    expect((r.to - r.from) / H).toBe(hours);
  });
});

describe('formatHeaderDate', () => {
  it.each([
    [new Date(2025, 11, 13), 'day', 'Sat, Dec 13, 2025'],
    [new Date(2025, 11, 10), 'week', 'Dec 7 – Dec 13, 2025'],
    [new Date(2025, 11, 31), 'week', 'Dec 28 – Jan 3, 2026'],
  ] as const)('%s %s → %s', (date, mode, text) => expect(formatHeaderDate(date, mode)).toBe(text));
});

it('moves by calendar days across a daylight-saving change', () => {
  const sat = new Date(2025, 2, 8, 10, 0);
  expect(shiftDays(sat, 1).getHours()).toBe(10);
  expect(calendarDaysBetween(new Date(2025, 2, 9), new Date(2025, 2, 10, 0, 30))).toBe(1);
  const wed = new Date(2025, 11, 10);
  expect(weekStart(shiftDays(wed, -7)).getDate()).toBe(30);
});

describe('formatClock and hourLabel', () => {
  it.each([
    [0, 5, '12:05 AM'], [9, 5, '9:05 AM'], [12, 0, '12:00 PM'], [23, 59, '11:59 PM'],
  ])('%d:%d → %s', (h, m, text) => expect(formatClock(new Date(2025, 0, 1, h, m))).toBe(text));

  it.each([[0, '12a'], [1, '1a'], [11, '11a'], [12, '12p'], [13, '1p'], [23, '11p']])(
    'hour %d → %s',
    (h, text) => expect(hourLabel(h)).toBe(text),
  );
});

describe('parseInstant', () => {
  it.each([
    ['2025-12-13T10:00:00Z', Date.UTC(2025, 11, 13, 10)],
    ['2025-12-13T10:00:00.250+00:00', Date.UTC(2025, 11, 13, 10, 0, 0, 250)],
    ['2025-12-13T12:00:00+02:00', Date.UTC(2025, 11, 13, 10)],
    ['2025-12-13 10:00:00', Date.UTC(2025, 11, 13, 10)], // the database's own stamps are UTC
  ])('%s', (text, ms) => expect(parseInstant(text)).toBe(ms));

  it.each([[''], ['yesterday'], [null], [undefined]])('%s does not parse', (text) =>
    expect(parseInstant(text)).toBeNaN(),
  );
});

describe('localDateTimeText and localTimeText', () => {
  // The texts of the engine's own toLocaleString() and toLocaleTimeString(), across the daylight-saving changes and
  // midnight, called again and again (the formatter is kept between calls).
  it.each([
    new Date(2025, 2, 9, 1, 59, 59), new Date(2025, 2, 9, 3, 0, 0), new Date(2025, 10, 2, 1, 30, 5),
    new Date(2025, 11, 31, 23, 59, 59), new Date(2026, 0, 1, 0, 0, 0), new Date(2026, 6, 4, 12, 5, 9),
  ])('%s', (date) => {
    for (let i = 0; i < 2; i++) {
      expect(localDateTimeText(date)).toBe(date.toLocaleString());
      expect(localTimeText(date)).toBe(date.toLocaleTimeString());
    }
  });
  it('says an invalid date as the engine does', () => {
    expect(localDateTimeText(new Date(NaN))).toBe(new Date(NaN).toLocaleString());
    expect(localTimeText(new Date(NaN))).toBe(new Date(NaN).toLocaleTimeString());
  });
});
