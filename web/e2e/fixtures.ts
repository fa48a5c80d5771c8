// Canned replies for the stand-in bridge: a user on Wednesday 10 December 2025 in New York.

export const TIME_ZONE = 'America/New_York';
/** 17:00 local time on Wednesday 10 December 2025. */
export const NOW = new Date('2025-12-10T22:00:00Z');

/** An instant given in New York wall-clock time (EST, UTC−5, all December). */
export const ny = (day: number, h: number, m = 0, s = 0) =>
  new Date(Date.UTC(2025, 11, day, h + 5, m, s)).toISOString().replace('.000Z', 'Z');

interface ActivitySpec {
  at: string;
  app: string;
  title: string | null;
  seconds: number;
  focus?: number | null;
  active?: boolean;
  meeting?: boolean;
}

let nextId = 1;
export function activity(spec: ActivitySpec) {
  return {
    id: nextId++,
    timestamp: spec.at,
    app_name: spec.app,
    window_title: spec.title,
    url: null,
    file_path: null,
    duration_seconds: spec.seconds,
    focus_duration_seconds: spec.focus === undefined ? Math.round(spec.seconds * 0.9) : spec.focus,
    is_active: spec.active ?? true,
    is_meeting: spec.meeting ?? false,
    meeting_platform: spec.meeting ? 'zoom' : null,
    category: 'ignored by the page',
    project_name: null,
    synced_to_cloud: false,
    last_synced_at: null,
    cloud_id: null,
  };
}

/** A working Wednesday plus lighter days earlier in the week; newest first, as the program answers. */
export function weekActivities() {
  const list: ReturnType<typeof activity>[] = [];
  const day = (d: number) => {
    list.push(
      activity({ at: ny(d, 9, 0), app: 'Code.exe', title: 'tracker.cpp - zarno - Visual Studio Code', seconds: 2400 }),
      activity({ at: ny(d, 9, 40), app: 'firefox', title: 'std::chrono - cppreference.com - stackoverflow', seconds: 600 }),
      activity({ at: ny(d, 9, 50), app: 'Code.exe', title: 'bridge.ts - zarno', seconds: 1800 }),
      activity({ at: ny(d, 10, 30), app: 'Zoom.exe', title: 'Standup', seconds: 1200, focus: 0, meeting: true, active: false }),
      activity({ at: ny(d, 11, 0), app: 'Slack.exe', title: 'general | Zarno', seconds: 420 }),
      activity({ at: ny(d, 11, 7), app: 'Thunderbird', title: 'Inbox - Mail', seconds: 900 }),
      activity({ at: ny(d, 12, 0), app: 'loginwindow', title: null, seconds: 2700, focus: null }),
      activity({ at: ny(d, 12, 45), app: 'Code.exe', title: 'App.tsx - zarno', seconds: 3600, focus: 3000 }),
      activity({ at: ny(d, 13, 45), app: 'Figma.exe', title: 'Dashboard mockups', seconds: 1500 }),
      activity({ at: ny(d, 14, 10), app: 'Code.exe', title: 'idle', seconds: 600, focus: null, active: false }),
      activity({ at: ny(d, 14, 20), app: 'notion.exe', title: 'Release notes', seconds: 1800 }),
      activity({ at: ny(d, 15, 0), app: 'firefox', title: 'Lo-fi beats - YouTube', seconds: 300 }),
      activity({ at: ny(d, 15, 5), app: 'Code.exe', title: 'styles.css - zarno', seconds: 2700 }),
    );
  };
  day(8);
  day(9);
  day(10);
  list.push(activity({ at: ny(7, 20, 0), app: 'Steam.exe', title: 'Library', seconds: 3600 }));
  return list.sort((a, b) => b.timestamp.localeCompare(a.timestamp));
}

/** `n` short activities on the selected day, for paging. */
export function manyActivities(n: number) {
  return Array.from({ length: n }, (_, i) =>
    activity({ at: ny(10, 16, 0, 0), app: i % 2 ? 'Slack.exe' : 'Code.exe', title: `window ${n - i}`, seconds: 30 + i }),
  );
}

export const CONFIG_INFO = JSON.stringify({
  app: { environment: 'production', name: 'Zarno Desktop', version: '0.1.0' },
  features: { ai_analysis_enabled: true, auth_required: true, screenshots_enabled: true, sync_enabled: true },
  is_demo_mode: false,
});

export const HEALTHY = JSON.stringify({
  is_healthy: true,
  is_tracking: true,
  last_heartbeat: ny(10, 16, 59, 55),
  seconds_since_heartbeat: 5,
  status: 'healthy',
});

export function screenshotImage(label: string, hue: number) {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360">` +
    `<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="hsl(${hue},60%,25%)"/>` +
    `<stop offset="1" stop-color="hsl(${hue + 40},60%,45%)"/></linearGradient></defs>` +
    `<rect width="640" height="360" fill="url(#g)"/><rect x="30" y="30" width="580" height="40" rx="6" fill="#0008"/>` +
    `<text x="320" y="210" font-size="42" text-anchor="middle" fill="white" font-family="sans-serif">${label}</text></svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
}

export const SCREENSHOTS = [
  { analyzed: true, app_name: 'Code.exe', id: 41, is_duplicate: false, size_kb: 182, timestamp: ny(10, 15, 30), window_title: 'styles.css - zarno' },
  { analyzed: false, app_name: 'firefox', id: 40, is_duplicate: true, size_kb: 96, timestamp: ny(10, 15, 2), window_title: 'Lo-fi beats - YouTube' },
  { analyzed: false, app_name: 'notion.exe', id: 39, is_duplicate: false, size_kb: 140, timestamp: ny(10, 14, 25), window_title: 'Release notes' },
  { analyzed: true, app_name: 'Code.exe', id: 30, is_duplicate: false, size_kb: 170, timestamp: ny(9, 11, 0), window_title: 'other day' },
];

export const SCREENSHOT_STATS = JSON.stringify({
  ai_contexts_total: 2, ai_contexts_unsynced: 1, analyzed: 2, count: 4, deleted: 1, duplicates: 1,
  pending_analysis: 1, total_screenshots: 4,
});

export const AI_CONTEXTS = [
  {
    category: 'Code', confidence: 0.8500000238418579, created_at: '2025-12-10 20:40:00',
    detected_task: 'Styling the dashboard cards', extracted_text: 'body {\n  margin: 0;\n}\n.card { padding: 16px }',
    id: 'c1', period_start: ny(10, 15, 30), screenshot_ids: '[41]', sentiment: 'focused', synced_to_cloud: true,
    timestamp: ny(10, 15, 30), topics: '["css","react"]',
  },
  {
    category: 'Entertainment', confidence: 0.42, created_at: '2025-12-10 20:05:00',
    detected_task: '{"detected_task":"Listening to music while coding"}', extracted_text: '',
    id: 'c2', period_start: ny(10, 15, 2), screenshot_ids: '[40]', sentiment: 'neutral', synced_to_cloud: false,
    timestamp: ny(10, 15, 2), topics: '[]',
  },
  {
    category: 'Email', confidence: 0.6, created_at: '2025-12-09 16:00:00', detected_task: 'Answering mail',
    extracted_text: '', id: 'c3', period_start: ny(9, 11, 0), screenshot_ids: '[30]', sentiment: 'neutral',
    synced_to_cloud: false, timestamp: ny(9, 11, 0), topics: '["mail"]',
  },
];

export type Reply = [ok: boolean, value: unknown];
export type Replies = Record<string, Reply | Reply[]>;

/** A signed-in user whose stored session restores. */
export function signedInReplies(): Replies {
  const shots = SCREENSHOTS.map((s) => s);
  return {
    check_accessibility_permission: [true, true],
    is_logged_in: [true, true],
    get_user_info: [true, 'ana@example.com'],
    restore_session: [true, 'Session restored'],
    fetch_cloud_settings: [true, '{"idle_threshold_seconds":300,"screenshots_enabled":true,"user_role":"member"}'],
    get_config_info: [true, CONFIG_INFO],
    get_idle_threshold: [true, 300],
    is_autostart_enabled: [true, false],
    is_screenshots_enabled: [true, false],
    is_ai_processing_enabled: [true, false],
    get_recent_activities: [true, weekActivities()],
    get_tracking_health: [true, HEALTHY],
    get_db_stats: [true, '{"total":40,"unsynced":40,"size_kb":96}'],
    cleanup_old_activities: [true, 'Cleaned up 0 old activities (older than 30 days)'],
    start_tracking: [true, 'Tracking started'],
    stop_tracking: [true, 'Tracking stopped'],
    check_screen_recording_permission: [true, true],
    enable_screenshots: [true, 'Screenshots enabled'],
    disable_screenshots: [true, 'Screenshots disabled'],
    enable_ai_processing: [true, 'AI processing enabled'],
    disable_ai_processing: [true, 'AI processing disabled'],
    sync_setting_to_cloud: [true, null],
    set_idle_threshold: [true, 'Idle threshold set to 420 seconds'],
    enable_autostart: [true, null],
    disable_autostart: [true, null],
    force_sync: [true, 'Synced 3 activities, 1 AI contexts'],
    logout_from_supabase: [true, 'Logged out successfully'],
    login_to_supabase: [true, 'Logged in as ana@example.com'],
    clear_credentials: [true, 'Credentials cleared'],
    set_app_category: [true, "Updated 39 activities for 'Code.exe' to 'Design'"],
    get_recent_screenshots: [true, JSON.stringify(shots)],
    get_screenshot_stats: [true, SCREENSHOT_STATS],
    get_screenshot_image: [true, screenshotImage('screen', 200)],
    delete_screenshot: [true, 'Screenshot deleted'],
    test_ai_analysis: [true, 'Analyzed 2 screenshots: Styling the dashboard cards'],
    get_ai_contexts: [true, JSON.stringify(AI_CONTEXTS)],
    open_system_settings: [false, 'System settings only supported on macOS'],
    trigger_screen_recording_prompt: [true, null],
    get_desktop_extension_status: [true, { needed: false, installed: false, running: false }],
  };
}

/** Nobody is signed in; the stored e-mail is still known. */
export function signedOutReplies(): Replies {
  return {
    ...signedInReplies(),
    is_logged_in: [true, false],
    get_user_info: [false, 'Not logged in'],
  };
}
