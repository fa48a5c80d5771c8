// Login errors, cloud settings and the daily clean-up schedule.
import type { UserSettings } from '../types';

const PORTAL_UNREACHABLE = 'Failed to connect to portal: ';

export function loginErrorMessage(error: string): string {
  if (error.includes('invalid_credentials')) return 'Invalid email or password. Please try again.';
  // The request never reached the portal: the credentials were not checked at all.
  const unreachable = error.indexOf(PORTAL_UNREACHABLE);
  if (unreachable >= 0) return `Cannot reach the portal: ${error.slice(unreachable + PORTAL_UNREACHABLE.length)}`;
  if (error.includes('network')) return 'Network error. Please check your connection.';
  return 'Login failed. Please check your credentials.';
}

/** What a `fetch_cloud_settings` reply changes in the page. */
export interface CloudSettingsEffect {
  idleThresholdSeconds?: number;
  screenshotsEnabled?: boolean;
  userRole?: string;
  settingsManaged: boolean;
}

/** Parses the reply; throws when it is not the JSON text of an object. */
export function parseCloudSettings(reply: unknown): UserSettings {
  const parsed: unknown = typeof reply === 'string' ? JSON.parse(reply) : reply;
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new Error('cloud settings are not an object');
  }
  return parsed as UserSettings;
}

export function cloudSettingsEffect(settings: UserSettings): CloudSettingsEffect {
  const effect: CloudSettingsEffect = {
    settingsManaged: settings.user_role !== 'admin' && Object.prototype.hasOwnProperty.call(settings, 'idle_threshold_seconds'),
  };
  const idle = settings.idle_threshold_seconds;
  if (typeof idle === 'number' && idle !== 0) effect.idleThresholdSeconds = idle;
  if (typeof settings.screenshots_enabled === 'boolean') effect.screenshotsEnabled = settings.screenshots_enabled;
  if (typeof settings.user_role === 'string' && settings.user_role !== '') effect.userRole = settings.user_role;
  return effect;
}

export const CLEANUP_INTERVAL_MS = 86_400_000;

/** True when no clean-up is recorded or the last one is more than 24 hours old. */
export function cleanupDue(lastCleanup: string | null, now: number): boolean {
  if (lastCleanup === null) return true;
  return now - Number(lastCleanup) > CLEANUP_INTERVAL_MS || Number.isNaN(Number(lastCleanup));
}
