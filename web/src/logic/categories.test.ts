import { describe, expect, it } from 'vitest';
import { CATEGORY_CHOICES, categorizeActivity, isLockScreenApp } from './categories';

describe('categorizeActivity', () => {
  it.each([
    // app, title, overrides, category, colour
    ['Code.exe', 'Inbox - Gmail', undefined, 'Code', '#06b6d4'],
    ['msedge.exe', 'Lo-fi beats - YouTube', undefined, 'Entertainment', '#ec4899'],
    ['msedge.exe', 'Inbox (3)', undefined, 'Browsing', '#3b82f6'],
    ['chrome', 'Questions - stackoverflow', undefined, 'Research', '#22d3ee'],
    ['firefox', 'Reddit - youtube', undefined, 'Entertainment', '#ec4899'],
    ['firefox', 'reddit front page', undefined, 'Social Media', '#a855f7'],
    ['searchhost.exe', 'utils.ts', undefined, 'Browsing', '#3b82f6'],
    ['slack.exe', 'Weekly meeting notes', undefined, 'Meetings', '#8b5cf6'],
    ['slack.exe', 'general', undefined, 'Communication', '#8b5cf6'],
    ['Teams.exe', 'Chat', undefined, 'Meetings', '#8b5cf6'],
    ['notion.exe', 'utils.ts', undefined, 'Code', '#06b6d4'],
    ['WINWORD.EXE', 'Report - Word', undefined, 'Documentation', '#f59e0b'],
    ['SystemSettings.exe', 'Settings', undefined, 'System', '#94a3b8'],
    ['Battle.net.exe', 'Launcher', undefined, 'Entertainment', '#ec4899'],
    ['Figma.exe', 'Mockups', undefined, 'Design', '#d946ef'],
    ['thunderbird', null, undefined, 'Other', '#78716c'],
    ['app.exe', 'http://localhost:3000', undefined, 'Code', '#06b6d4'],
    // overrides are keyed by the lower-cased app name
    ['Slack.exe', 'general', { 'slack.exe': 'Design' }, 'Design', '#d946ef'],
    ['slack.exe', 'general', { 'slack.exe': 'Research' }, 'Research', '#22d3ee'],
    ['chrome.exe', 'x', { 'chrome.exe': 'Browsing' }, 'Browsing', '#78716c'],
    ['chrome.exe', 'x', { 'chrome.exe': 'Side project' }, 'Side project', '#78716c'],
    ['Code.exe', 'x', { 'code.exe': 'Entertainment' }, 'Entertainment', '#ec4899'],
  ])('%s / %s / %o → %s', (app, title, overrides, name, color) => {
    expect(categorizeActivity(app, title, overrides)).toEqual({ name, color });
  });

  it('does not take inherited object members for overrides', () => {
    expect(categorizeActivity('constructor', '', {})).toEqual({ name: 'Other', color: '#78716c' });
  });
});

describe('isLockScreenApp', () => {
  it.each([
    ['loginwindow', true],
    ['ScreenSaverEngine', true],
    ['LockApp.exe', false],
    ['Code.exe', false],
  ])('%s → %s', (app, expected) => {
    expect(isLockScreenApp(app)).toBe(expected);
  });
});

it('offers fourteen category choices in table order', () => {
  expect(CATEGORY_CHOICES).toEqual([
    'Code', 'Meetings', 'Design', 'Documentation', 'Email', 'Communication', 'Task Management',
    'Entertainment', 'Productivity', 'System', 'Social Media', 'Research', 'Browsing', 'Other',
  ]);
});
