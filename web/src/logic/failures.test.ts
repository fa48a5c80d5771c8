import { describe, expect, it } from 'vitest';
import { failureText } from './failures';

describe('failureText', () => {
  it.each([
    ['Failed to delete', 'Failed to delete: no screenshot 7', 'Failed to delete: no screenshot 7'],
    ['Failed to delete', 'database is locked', 'Failed to delete: database is locked'],
    ['Login failed', 'Login failed (401 Unauthorized): bad password', 'Login failed (401 Unauthorized): bad password'],
    ['Login failed', 'Failed to connect to portal: refused', 'Login failed: Failed to connect to portal: refused'],
    ['Failed to start tracking', 'failed to start tracking: no display', 'failed to start tracking: no display'],
    ['Failed to delete', '', 'Failed to delete: '],
  ])('%s + %j', (what, error, shown) => {
    expect(failureText(what, error)).toBe(shown);
  });

  it('shows a thrown Error by its text', () => {
    expect(failureText('Failed to delete', new Error('gone'))).toBe('Failed to delete: Error: gone');
  });
});
