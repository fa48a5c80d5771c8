// Records the program's commands answer, as the page reads them.

export interface Activity {
  id: number | null;
  timestamp: string;
  app_name: string;
  window_title: string | null;
  url: string | null;
  file_path: string | null;
  duration_seconds: number;
  focus_duration_seconds: number | null;
  is_active: boolean;
  is_meeting: boolean;
  meeting_platform: string | null;
  category: string | null;
  project_name: string | null;
  synced_to_cloud: boolean;
  last_synced_at: string | null;
  cloud_id: string | null;
}

export interface ConfigInfo {
  app?: { environment?: string; name?: string; version?: string };
  features?: {
    ai_analysis_enabled?: boolean;
    auth_required?: boolean;
    screenshots_enabled?: boolean;
    sync_enabled?: boolean;
  };
  is_demo_mode?: boolean;
}

export interface TrackingHealth {
  is_healthy: boolean;
  is_tracking: boolean;
  last_heartbeat: string;
  seconds_since_heartbeat: number;
  status: string;
  /** What the desktop does not let the tracker see (no window names, no idle time), in words. */
  missing_sources?: string[];
  /** SQLite's message while stores into the local database fail; absent once one succeeds. */
  store_error?: string;
  disk_full?: boolean;
  store_failing_since?: string;
  /** Closed activities waiting in memory for the database to take them. */
  unsaved_activities?: number;
  /** The desktop (GNOME) shows the window in front only through Zarno's extension, which the tracker does not use yet. */
  extension_offered?: boolean;
  /** Which of the missing sources keeps screenshots from being taken (no screen source, or one that refuses). */
  screenshots_missing?: string;
}

export interface UserSettings {
  idle_threshold_seconds?: number;
  screenshots_enabled?: boolean;
  user_role?: string | null;
}

export interface ScreenshotListItem {
  analyzed: boolean;
  app_name: string;
  id: number;
  is_duplicate: boolean;
  size_kb: number;
  timestamp: string;
  window_title: string;
}

export interface ScreenshotStatsInfo {
  deleted?: number;
  [key: string]: number | undefined;
}

export interface AiContextItem {
  category: string;
  confidence: number | null;
  created_at?: string;
  detected_task: string;
  extracted_text: string;
  id: string;
  period_start?: string;
  screenshot_ids: string;
  sentiment: string;
  synced_to_cloud: boolean;
  timestamp?: string;
  topics: string;
}

/** Lower-cased app name → category name. */
export type Overrides = Record<string, string>;

export type ViewMode = 'day' | 'week';
export type Panel = 'allActivity' | 'screenshots' | 'aiContexts' | 'settings' | null;

export interface TooltipState {
  visible: boolean;
  x: number;
  y: number;
  category: string;
  color: string;
  duration: string;
  type?: 'focus' | 'focus-info' | 'peak-hours' | 'week-day' | 'top-app' | 'info' | 'timeline';
  infoText?: string;
  score?: number;
  titles?: string[];
}
