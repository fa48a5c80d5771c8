import { describe, expect, it } from 'vitest';
import { averageLabelPosition, averageLineY, chartSource, heatmap, heatmapColor, peakDays, peakHours, productivity, rankTopApps } from './charts';
import { activity, at } from './testing';

describe('PEAK HOURS', () => {
  it('spreads a three-hour activity from 14:20 over 2p to 5p', () => {
    const { buckets, max } = peakHours([activity({ timestamp: at(2025, 12, 10, 14, 20), duration_seconds: 10800 })]);
    expect(buckets.slice(14, 18).map((b) => b.active)).toEqual([2400, 3600, 3600, 1200]);
    expect(max).toBe(3600);
  });

  it('continues past midnight in the early hours and splits active from idle', () => {
    const { buckets } = peakHours([
      activity({ timestamp: at(2025, 12, 10, 23, 30), duration_seconds: 3600 }),
      activity({ timestamp: at(2025, 12, 10, 23, 0), app_name: 'x', window_title: 'ScreenSaver', duration_seconds: 60 }),
      activity({ timestamp: at(2025, 12, 10, 23, 10), is_active: false, is_meeting: true, duration_seconds: 60 }),
      activity({ timestamp: 'nope', duration_seconds: 60 }),
      activity({ timestamp: at(2025, 12, 10, 5), duration_seconds: 0 }),
    ]);
    expect(buckets[23]).toEqual({ active: 1800 + 60, idle: 60 });
    expect(buckets[0]).toEqual({ active: 1800, idle: 0 });
    expect(buckets[5]).toEqual({ active: 0, idle: 0 });
  });
});

describe('week charts', () => {
  // Sunday 9 March 2025 is the spring change in New York.
  const dstSunday = new Date(2025, 2, 9);

  it('keeps an activity at 00:30 on the Monday after the change on Monday', () => {
    const acts = [activity({ timestamp: at(2025, 3, 10, 0, 30), duration_seconds: 120 })];
    expect(peakDays(acts, dstSunday).buckets[1].active).toBe(120);
    expect(heatmap(acts, dstSunday).cells[1][0]).toBe(120);
    expect(productivity(acts, dstSunday, new Date(2025, 2, 15)).days[1].productivity).toBe(100);
  });

  it('skips activities outside the week and counts idle time apart', () => {
    const sunday = new Date(2025, 11, 7);
    const { buckets, max } = peakDays(
      [
        activity({ timestamp: at(2025, 12, 6, 12), duration_seconds: 500 }),
        activity({ timestamp: at(2025, 12, 9, 12), duration_seconds: 100 }),
        activity({ timestamp: at(2025, 12, 9, 13), duration_seconds: 50, is_active: false }),
        activity({ timestamp: at(2025, 12, 14, 0), duration_seconds: 500 }),
      ],
      sunday,
    );
    expect(buckets[2]).toEqual({ active: 100, idle: 50 });
    expect(max).toBe(150);
  });

  it('lists productivity days in calendar order across a new year, with the average of all seven', () => {
    const sunday = new Date(2025, 11, 28);
    const result = productivity(
      [
        activity({ timestamp: at(2025, 12, 29, 9), duration_seconds: 3600, focus_duration_seconds: 1800 }),
        activity({ timestamp: at(2026, 1, 2, 9), duration_seconds: 600, is_active: false }),
        activity({ timestamp: at(2026, 1, 2, 10), duration_seconds: 200 }),
      ],
      sunday,
      new Date(2026, 0, 10),
    );
    expect(result.days.map((d) => d.date)).toEqual(['Dec 28', 'Dec 29', 'Dec 30', 'Dec 31', 'Jan 1', 'Jan 2', 'Jan 3']);
    // active counts whole durations and total counts focus seconds, so a day can pass 100 %
    expect(result.days[1]).toEqual({ date: 'Dec 29', productivity: 200, activeHours: 1, totalHours: 0.5 });
    expect(result.days[5].productivity).toBe(25);
    expect(result.average).toBe(Math.round(225 / 7));
  });

  it.each([
    // today (local), expected productivities Sunday..Saturday, expected average
    ['on the Tuesday: the days to come have no figure and stay out of the average', new Date(2025, 11, 9, 8), [100, 100, 100, null, null, null, null], 100],
    ['on the Sunday itself', new Date(2025, 11, 7, 23, 59), [100, null, null, null, null, null, null], 100],
    ['a week gone by: every day counts, an empty one as 0', new Date(2025, 11, 20), [100, 100, 100, 0, 0, 0, 0], 43],
    ['a week still to come: no day has a figure', new Date(2025, 11, 1), [null, null, null, null, null, null, null], 0],
  ])('%s', (_name, today, expected, average) => {
    const sunday = new Date(2025, 11, 7);
    const acts = [7, 8, 9].map((d) => activity({ timestamp: at(2025, 12, d, 10), duration_seconds: 3600 }));
    const result = productivity(acts, sunday, today);
    expect(result.days.map((d) => d.productivity)).toEqual(expected);
    expect(result.average).toBe(average);
  });

  it.each([
    [0, 'insideBottomRight'],
    [89, 'insideBottomRight'],
    [90, 'insideTopRight'],
    [100, 'insideTopRight'],
    [130, 'insideTopRight'],
  ] as const)('puts the label of an average of %i%% %s', (average, position) => {
    expect(averageLabelPosition(average)).toBe(position);
    expect(averageLineY(average)).toBe(Math.min(average, 100));
  });

  it('colours heatmap cells by their share of the largest', () => {
    expect([0, 1, 24, 25, 49, 50, 74, 75, 100].map((v) => heatmapColor(v, 100))).toEqual([
      'rgb(30, 41, 59)', 'rgb(14, 116, 144)', 'rgb(14, 116, 144)', 'rgb(8, 145, 178)', 'rgb(8, 145, 178)',
      'rgb(6, 182, 212)', 'rgb(6, 182, 212)', 'rgb(34, 211, 238)', 'rgb(34, 211, 238)',
    ]);
  });
});

describe('TOP APPS', () => {
  it('ranks six apps by active duration, with widths, shares and distinct titles', () => {
    const acts = [
      ...['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((app, i) =>
        activity({ app_name: app, window_title: 'w', duration_seconds: (i + 1) * 100 }),
      ),
      activity({ app_name: 'g', window_title: 'v', duration_seconds: 100 }),
      activity({ app_name: 'g', window_title: 'w', duration_seconds: 100, focus_duration_seconds: 1 }),
      activity({ app_name: 'g', duration_seconds: 5000, is_active: false }),
      activity({ app_name: 'Zoom.exe', duration_seconds: 5000, is_meeting: true, is_active: false }),
    ];
    const top = rankTopApps(acts, {});
    expect(top.map((t) => [t.app, t.seconds, Math.round(t.width), t.share])).toEqual([
      ['g', 900, 100, 31],
      ['f', 600, 67, 21],
      ['e', 500, 56, 17],
      ['d', 400, 44, 14],
      ['c', 300, 33, 10],
      ['b', 200, 22, 7],
    ]);
    expect(top[0].titles).toEqual(['w', 'v']);
  });

  it('survives apps without seconds', () => {
    expect(rankTopApps([activity({ duration_seconds: 0 })], {})[0]).toMatchObject({ width: 0, share: 0 });
  });
});

it('falls back to every loaded activity when the period is empty', () => {
  const all = [activity({})];
  expect(chartSource([], all)).toBe(all);
  expect(chartSource(all, [])).toBe(all);
});
