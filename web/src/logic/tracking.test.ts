import { describe, expect, it } from 'vitest';
import type { TrackingHealth } from '../types';
import { storeNotice, trackingStalled } from './tracking';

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

describe('storeNotice', () => {
  const failing = (extra: Partial<TrackingHealth>): TrackingHealth => ({
    ...health(true, 5, 'disk_full'),
    is_healthy: false,
    ...extra,
  });
  it.each([
    ['no record yet', null, null],
    ['stores succeed', health(true, 5, 'healthy'), null],
    ['full disk, nothing waiting yet', failing({ store_error: 'database or disk is full', disk_full: true }), '⚠️ Disk full: not saving'],
    [
      'full disk with rows waiting',
      failing({ store_error: 'database or disk is full', disk_full: true, unsaved_activities: 1 }),
      '⚠️ Disk full: not saving (1 activity kept in memory)',
    ],
    [
      'another failure',
      failing({ store_error: 'database is locked', disk_full: false, unsaved_activities: 3 }),
      '⚠️ Not saving: database is locked (3 activities kept in memory)',
    ],
  ])('%s', (_, record, notice) => expect(storeNotice(record)).toBe(notice));

  it('a failing store with a fresh heartbeat is not also a stalled tracker', () => {
    expect(trackingStalled(failing({ store_error: 'database or disk is full' }))).toBe(false);
    expect(trackingStalled(failing({ store_error: 'database or disk is full', seconds_since_heartbeat: 400 }))).toBe(true);
  });
});
