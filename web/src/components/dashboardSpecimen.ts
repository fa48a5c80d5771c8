// A made-up day for laying the day dashboard out ahead of time (layoutWarmup.tsx): a few activities of several
// categories, a meeting and an idle stretch, so that each kind of text the dashboard draws (its cards, the feed's
// rows, the work sessions with their scores) is laid out once before the user's own day is shown. It is never
// painted, and nothing of it is kept.
import type { ShownFigures } from '../hooks/useFigures';
import { storeOf } from '../logic/activityStore';
import { computeFigures, figuresRequest } from '../logic/figures';
import type { Activity } from '../types';

// App, window title, minutes from 09:00, elapsed minutes, active minutes, a meeting.
const DAY: [string, string, number, number, number, boolean][] = [
  ['Code', 'main.ts - The quick brown fox jumps over the lazy dog', 0, 50, 48, false],
  ['Firefox', 'Inbox (3) - Gmail', 50, 10, 6, false],
  ['Zoom', 'Meeting: Weekly planning, 0123456789', 60, 30, 30, true],
  ['Slack', 'general - PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS', 90, 20, 9, false],
  ['Figma', 'Mock-ups & sketches — v2.1 (final?)', 110, 25, 12, false],
  ['Desktop', 'Idle', 135, 15, 0, false],
];

function activity(i: number, day: Date, [app, title, from, elapsed, active, meeting]: (typeof DAY)[number]): Activity {
  const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 9, from);
  return {
    id: i + 1,
    timestamp: start.toISOString(),
    app_name: app,
    window_title: title,
    url: null,
    file_path: null,
    duration_seconds: active * 60,
    focus_duration_seconds: elapsed * 60,
    is_active: active > 0,
    is_meeting: meeting,
    meeting_platform: meeting ? app : null,
    category: null,
    project_name: null,
    synced_to_cloud: false,
    last_synced_at: null,
    cloud_id: null,
  };
}

let held: { day: string; shown: ShownFigures } | null = null;

/** The figures of the made-up day on the date of `now`, as the day dashboard takes them (worked out once a day). */
export function specimenDay(now: Date): ShownFigures {
  const day = now.toDateString();
  if (held?.day !== day) held = { day, shown: workOut(now) };
  return held.shown;
}

function workOut(now: Date): ShownFigures {
  const list = DAY.map((row, i) => activity(i, now, row)).reverse();
  const request = figuresRequest(storeOf(list, null), { viewMode: 'day', date: now, today: now, overrides: {} });
  const figures = computeFigures(request);
  const rows = figures.feed.map((i) => request.viewActivities[i]);
  return {
    figures,
    feed: { count: rows.length, start: 0, rows, want: () => {} },
    sunday: request.sunday,
    chartEmpty: false,
  };
}
