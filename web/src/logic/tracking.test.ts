import { describe, expect, it } from 'vitest';
import type { TrackingHealth } from '../types';
import { trackingStalled } from './tracking';

const health = (is_tracking: boolean, seconds: number, status: string): TrackingHealth => ({
  is_healthy: is_tracking && seconds < 300,
  is_tracking,
  last_heartbeat: '2025-12-10T21:50:00Z',
  seconds_since_heartbeat: seconds,
  status,
});

describe('trackingStalled', () => {
  it.each([
    ['no record yet', null, false],
    ['stopped at start-up, before the auto-start', health(false, 12, 'stopped'), false],
    ['stopped for an hour (tracking switched off)', health(false, 3600, 'stopped'), false],
    ['running and healthy', health(true, 299, 'healthy'), false],
    ['running with a 5-minute-old heartbeat', health(true, 300, 'warning'), true],
    ['running with a 10-minute-old heartbeat', health(true, 600, 'error'), true],
  ])('%s', (_, record, stalled) => expect(trackingStalled(record)).toBe(stalled));
});
