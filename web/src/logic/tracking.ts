// What the tracker's health record means for the page.
import type { TrackingHealth } from '../types';

/** A running tracker whose heartbeat has gone stale. A tracker that is simply off (before the auto-start,
 *  after a stop or a logout) is not stalled, and no record yet means nothing is known. */
export function trackingStalled(health: TrackingHealth | null): boolean {
  if (health === null || health.is_tracking !== true || health.is_healthy !== false) return false;
  // Stores that fail have a notice of their own (storeNotice); the heartbeat may be fresh.
  return !health.store_error || health.seconds_since_heartbeat >= 300;
}

/** The notice for stores the database refuses (a full disk): what is tracked waits in memory until one
 *  succeeds, so the notice stays exactly as long as the health record carries the error. */
export function storeNotice(health: TrackingHealth | null): string | null {
  if (!health?.store_error) return null;
  const waiting = health.unsaved_activities ?? 0;
  const kept = waiting > 0 ? ` (${waiting} ${waiting === 1 ? 'activity' : 'activities'} kept in memory)` : '';
  return health.disk_full ? `⚠️ Disk full: not saving${kept}` : `⚠️ Not saving: ${health.store_error}${kept}`;
}
