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
