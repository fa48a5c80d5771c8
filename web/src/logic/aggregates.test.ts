import { describe, expect, it } from 'vitest';
import { activitySeconds, computeDayAggregates, computeWeekDays } from './aggregates';
import { activity, at } from './testing';

const day = (h: number, min = 0, s = 0) => at(2025, 12, 10, h, min, s);

describe('work sessions', () => {
  it.each([
    {
      name: 'two Code activities of 50 s and 20 s form one 70 s session',
      acts: [
        activity({ timestamp: day(9), duration_seconds: 50 }),
        activity({ timestamp: day(9, 1), duration_seconds: 20 }),
      ],
      sessions: [{ startTime: '9:00 AM', title: 'Code', duration: 70, score: 100 }],
    },
    {
      name: 'a single Code activity of exactly 60 s forms none',
      acts: [activity({ timestamp: day(9), duration_seconds: 60 })],
      sessions: [],
    },
    {
      name: 'focus seconds against the whole duration give the score',
      acts: [
        activity({ timestamp: day(10), duration_seconds: 180, focus_duration_seconds: 45 }),
        activity({ timestamp: day(10, 3), duration_seconds: 180, focus_duration_seconds: 45 }),
      ],
      sessions: [{ startTime: '10:00 AM', title: 'Code', duration: 90, score: 25 }],
    },
    {
      name: 'one Email activity splits a Code run in two, newest first',
      acts: [
        activity({ timestamp: day(9), duration_seconds: 120 }),
        activity({ timestamp: day(9, 2), app_name: 'Outlook.exe', window_title: 'Mail', duration_seconds: 10 }),
        activity({ timestamp: day(13, 5), duration_seconds: 120 }),
      ],
      sessions: [
        { startTime: '1:05 PM', title: 'Code', duration: 120, score: 100 },
        { startTime: '9:00 AM', title: 'Code', duration: 120, score: 100 },
      ],
    },
    {
      name: 'a meeting run takes its window title, or "Meeting"',
      acts: [
        activity({ timestamp: day(11), app_name: 'Zoom.exe', window_title: '', is_meeting: true, duration_seconds: 600 }),
        activity({ timestamp: day(12), duration_seconds: 61 }),
        activity({ timestamp: day(14), app_name: 'x', window_title: 'Standup', is_meeting: true, duration_seconds: 61 }),
      ],
      sessions: [
        { startTime: '2:00 PM', title: 'Standup', duration: 61, score: 100 },
        { startTime: '12:00 PM', title: 'Code', duration: 61, score: 100 },
        { startTime: '11:00 AM', title: 'Meeting', duration: 600, score: 100 },
      ],
    },
    {
      name: 'idle activities count in runs too, and a zero total scores 100',
      acts: [activity({ timestamp: day(9), duration_seconds: 0, focus_duration_seconds: 90, is_active: false })],
      sessions: [{ startTime: '9:00 AM', title: 'Code', duration: 90, score: 100 }],
    },
  ])('$name', ({ acts, sessions }) => {
    // given out of order: the walk sorts by start
    expect(computeDayAggregates([...acts].reverse(), {}).workSessions).toEqual(sessions);
  });
});

describe('day totals', () => {
  it('counts an inactive meeting as active meeting time and a lock screen as idle', () => {
    const agg = computeDayAggregates(
      [
        activity({ timestamp: day(9), app_name: 'Zoom.exe', is_meeting: true, is_active: false, duration_seconds: 600 }),
        activity({ timestamp: day(10), app_name: 'loginwindow', is_active: true, duration_seconds: 300 }),
        activity({ timestamp: day(11), app_name: 'Code.exe', duration_seconds: 900, focus_duration_seconds: 800 }),
        activity({ timestamp: day(12), app_name: 'Outlook.exe', duration_seconds: 200 }),
        activity({ timestamp: day(13), app_name: 'Code.exe', is_active: false, duration_seconds: 100 }),
      ],
      {},
    );
    expect(agg.activeSeconds).toBe(600 + 800 + 200);
    expect(agg.idleSeconds).toBe(300 + 100);
    expect(agg.meetingSeconds).toBe(600);
    expect(agg.focusSeconds).toBe(800);
    expect(agg.categoryBreakdown.map((c) => [c.category, c.total_seconds, Math.round(c.percentage)])).toEqual([
      ['Code', 800, 50],
      ['Meetings', 600, 38],
      ['Email', 200, 13],
    ]);
  });

  it('gives every percentage 0 when nothing is active, and empty lists for no activities', () => {
    const agg = computeDayAggregates([activity({ focus_duration_seconds: 0, duration_seconds: 0 })], {});
    expect(agg.categoryBreakdown).toEqual([{ category: 'Code', color: '#06b6d4', total_seconds: 0, percentage: 0 }]);
    const empty = computeDayAggregates([], {});
    expect(empty.hourlyActivity).toEqual([]);
    expect(empty.activeSeconds).toBe(0);
  });

  it('adds whole activities to the hour they start in, idle included, per category', () => {
    const agg = computeDayAggregates(
      [
        activity({ timestamp: day(14, 20), duration_seconds: 10800 }),
        activity({ timestamp: day(14, 50), duration_seconds: 60, is_active: false }),
        activity({ timestamp: day(14, 55), app_name: 'Slack.exe', window_title: 'general', duration_seconds: 30 }),
      ],
      {},
    );
    expect(agg.hourlyActivity).toHaveLength(24);
    expect(agg.hourlyActivity[14]).toEqual([
      { category: 'Code', color: '#06b6d4', duration: 10860 },
      { category: 'Communication', color: '#8b5cf6', duration: 30 },
    ]);
    expect(agg.hourlyActivity[15]).toEqual([]);
  });

  it('follows overrides', () => {
    const agg = computeDayAggregates([activity({ app_name: 'Slack.exe', window_title: 'x' })], { 'slack.exe': 'Code' });
    expect(agg.focusSeconds).toBe(60);
  });

  it.each([
    [{ focus_duration_seconds: null, duration_seconds: 40 }, 40],
    [{ focus_duration_seconds: 0, duration_seconds: 40 }, 40],
    [{ focus_duration_seconds: 25, duration_seconds: 40 }, 25],
  ])('activitySeconds of %o is %d', (fields, s) => expect(activitySeconds(fields)).toBe(s));
});

describe('week days', () => {
  const sunday = new Date(2025, 11, 7);
  it('counts only active, unlocked time of each local day, Sunday first', () => {
    const days = computeWeekDays(
      [
        activity({ timestamp: at(2025, 12, 7, 23, 59, 59), duration_seconds: 100 }),
        activity({ timestamp: at(2025, 12, 8, 0, 0), duration_seconds: 50, app_name: 'Zoom.exe', is_meeting: true }),
        activity({ timestamp: at(2025, 12, 8, 9), is_meeting: true, is_active: false, duration_seconds: 999 }),
        activity({ timestamp: at(2025, 12, 8, 10), app_name: 'ScreenSaverEngine', duration_seconds: 999 }),
        activity({ timestamp: at(2025, 12, 13, 12), app_name: 'Outlook.exe', duration_seconds: 30 }),
        activity({ timestamp: at(2025, 12, 14, 0, 0), duration_seconds: 999 }),
        activity({ timestamp: 'broken', duration_seconds: 999 }),
      ],
      sunday,
      {},
    );
    expect(days.map((d) => [d.dayName, d.date.getDate(), d.totalSeconds, d.focusSeconds, d.meetingSeconds])).toEqual([
      ['Sun', 7, 100, 100, 0],
      ['Mon', 8, 50, 0, 50],
      ['Tue', 9, 0, 0, 0],
      ['Wed', 10, 0, 0, 0],
      ['Thu', 11, 0, 0, 0],
      ['Fri', 12, 0, 0, 0],
      ['Sat', 13, 30, 0, 0],
    ]);
    expect(days[1].categories).toEqual([{ category: 'Meetings', color: '#8b5cf6', seconds: 50 }]);
  });
});
