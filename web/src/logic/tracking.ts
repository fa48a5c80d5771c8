// What the tracker's health record means for the page.
import type { TrackingHealth } from '../types';

/** A running tracker whose heartbeat has gone stale. A tracker that is simply off (before the auto-start,
 *  after a stop or a logout) is not stalled, and no record yet means nothing is known. */
export function trackingStalled(health: TrackingHealth | null): boolean {
  return health !== null && health.is_tracking === true && health.is_healthy === false;
}
