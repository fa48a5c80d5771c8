import { describe, expect, it } from 'vitest';
import { cleanupDue, cloudSettingsEffect, loginErrorMessage, parseCloudSettings } from './account';

describe('loginErrorMessage', () => {
  it.each([
    ['Login failed (400): {"error":"invalid_credentials"} network', 'Invalid email or password. Please try again.'],
    ['network timeout', 'Network error. Please check your connection.'],
    ['Network unreachable', 'Login failed. Please check your credentials.'],
    ['', 'Login failed. Please check your credentials.'],
    ['Failed to connect to portal: Couldn\'t connect to server', 'Cannot reach the portal: Couldn\'t connect to server'],
    ['Failed to connect to portal: network unreachable', 'Cannot reach the portal: network unreachable'],
    ['Failed to connect to portal: Timeout was reached', 'Cannot reach the portal: Timeout was reached'],
    ['Login failed (503): Service Unavailable', 'Login failed. Please check your credentials.'],
  ])('%j', (error, text) => expect(loginErrorMessage(error)).toBe(text));
});

describe('cloud settings', () => {
  it.each([
    [
      '{"idle_threshold_seconds":600,"screenshots_enabled":false,"user_role":"member"}',
      { idleThresholdSeconds: 600, screenshotsEnabled: false, userRole: 'member', settingsManaged: true },
    ],
    [
      '{"idle_threshold_seconds":0,"screenshots_enabled":true,"user_role":null}',
      { screenshotsEnabled: true, settingsManaged: true },
    ],
    ['{"idle_threshold_seconds":300,"user_role":"admin"}', { idleThresholdSeconds: 300, userRole: 'admin', settingsManaged: false }],
    ['{"user_role":""}', { settingsManaged: false }],
  ])('%s', (reply, effect) => expect(cloudSettingsEffect(parseCloudSettings(reply))).toEqual(effect));

  it.each([['not json'], ['[]'], ['null'], ['3']])('refuses %s', (reply) => {
    expect(() => parseCloudSettings(reply)).toThrow();
  });
});

describe('cleanupDue', () => {
  const now = 1_765_000_000_000;
  it.each([
    [null, true],
    [String(now - 23 * 3_600_000), false],
    [String(now - 86_400_000), false],
    [String(now - 86_400_001), true],
    ['garbage', true],
  ])('last clean-up %s → %s', (last, due) => expect(cleanupDue(last, now)).toBe(due));
});
