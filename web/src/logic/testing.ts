// Builders for the logic tests.
import type { Activity } from '../types';

/** An activity starting at the given local time (y, m 1-12, d, h, min). */
export function at(y: number, m: number, d: number, h = 0, min = 0, s = 0): string {
  return new Date(y, m - 1, d, h, min, s).toISOString();
}

export function activity(fields: Partial<Activity>): Activity {
  return {
    id: null,
    timestamp: at(2025, 12, 10, 9),
    app_name: 'Code.exe',
    window_title: 'main.cpp',
    url: null,
    file_path: null,
    duration_seconds: 60,
    focus_duration_seconds: null,
    is_active: true,
    is_meeting: false,
    meeting_platform: null,
    category: null,
    project_name: null,
    synced_to_cloud: false,
    last_synced_at: null,
    cloud_id: null,
    ...fields,
  };
}

// A dense day: 10,000 activities, one every 8 s from midnight, newest first as the program answers. Every ten
// rows: eight Code rows of 10 s, one Slack row of 5 s, one inactive lock-screen row of 5 s.
export function denseDay(): Activity[] {
  const rows: Activity[] = [];
  for (let i = 0; i < 10000; i++) {
    const kind = i % 10;
    const timestamp = at(2025, 12, 10, 0, 0, i * 8);
    if (kind < 8) rows.push(activity({ id: i + 1, timestamp, window_title: `file${i % 37}.cpp`, duration_seconds: 10 }));
    else if (kind === 8) rows.push(activity({ id: i + 1, timestamp, app_name: 'Slack', window_title: 'general', duration_seconds: 5 }));
    else rows.push(activity({ id: i + 1, timestamp, app_name: 'loginwindow', window_title: null, duration_seconds: 5, is_active: false }));
  }
  // Two rows on other days of the week, a meeting among them.
  rows.push(activity({ id: 10001, timestamp: at(2025, 12, 8, 10), app_name: 'zoom', is_meeting: true, duration_seconds: 1800 }));
  rows.push(activity({ id: 10002, timestamp: at(2025, 12, 12, 15), app_name: 'Figma', duration_seconds: 600 }));
  return rows.reverse();
}
