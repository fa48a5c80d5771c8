import { describe, expect, it } from 'vitest';
import type { AiContextItem, ScreenshotListItem } from '../types';
import {
  aiCategoryColor, confidenceColor, contextTitle, extractedTextPreview, filterActivities, filterContexts, pageInfo,
  pageRows, parseTopics, screenshotCounts, screenshotsOfDay,
} from './panels';
import { activity, at } from './testing';

describe('All Activity paging', () => {
  it.each([
    // count, page → first, last, pagesShown, canBack, canForward
    [0, 0, 1, 0, 1, false, false],
    [1, 0, 1, 1, 1, false, false],
    [100, 0, 1, 100, 1, false, false],
    [250, 0, 1, 100, 3, false, true],
    [250, 2, 201, 250, 3, true, false],
  ])('%d rows, page %d', (count, page, first, last, pagesShown, canBack, canForward) => {
    expect(pageInfo(count, page)).toMatchObject({ first, last, count, pagesShown, canBack, canForward, current: page + 1 });
  });

  it('draws at most 100 rows of the page', () => {
    const rows = Array.from({ length: 250 }, (_, i) => i);
    expect(pageRows(rows, 2)).toEqual(rows.slice(200));
    expect(pageRows(rows, 0)).toHaveLength(100);
  });

  it('searches app names and titles without regard to case', () => {
    const all = [
      activity({ id: 1, app_name: 'Code.exe', window_title: 'main.cpp' }),
      activity({ id: 2, app_name: 'Slack.exe', window_title: null }),
      activity({ id: 3, app_name: 'firefox', window_title: 'CODE review' }),
    ];
    expect(filterActivities(all, '').map((a) => a.id)).toEqual([1, 2, 3]);
    expect(filterActivities(all, 'code').map((a) => a.id)).toEqual([1, 3]);
    expect(filterActivities(all, 'SLACK').map((a) => a.id)).toEqual([2]);
    expect(filterActivities(all, 'null').map((a) => a.id)).toEqual([]);
  });
});

const shot = (fields: Partial<ScreenshotListItem>): ScreenshotListItem => ({
  analyzed: false, app_name: 'a', id: 1, is_duplicate: false, size_kb: 10, timestamp: at(2025, 12, 10, 9),
  window_title: 't', ...fields,
});

it('counts an analysed duplicate twice against the pending count', () => {
  const list = [
    shot({ id: 1, analyzed: true, is_duplicate: true }),
    shot({ id: 2, analyzed: true }),
    shot({ id: 3 }),
  ];
  expect(screenshotCounts(list)).toEqual({ total: 3, analyzed: 2, duplicates: 1, pending: 0 });
  expect(screenshotsOfDay([...list, shot({ id: 9, timestamp: at(2025, 12, 11, 0) })], new Date(2025, 11, 10)))
    .toHaveLength(3);
});

const ctx = (fields: Partial<AiContextItem>): AiContextItem => ({
  category: 'Code', confidence: 0.9, created_at: '', detected_task: 'x', extracted_text: '', id: 'c', period_start: '',
  screenshot_ids: '[1]', sentiment: 'neutral', synced_to_cloud: false, timestamp: '', topics: '[]', ...fields,
});

describe('AI results', () => {
  const list = [
    ctx({ id: 'sun', period_start: at(2025, 12, 7, 0, 1) }),
    ctx({ id: 'wed', period_start: at(2025, 12, 10, 12), timestamp: at(2025, 12, 1) }),
    ctx({ id: 'ts', timestamp: at(2025, 12, 10, 13) }),
    ctx({ id: 'created', created_at: '2025-12-10 17:00:00' }),
    ctx({ id: 'nextsun', period_start: at(2025, 12, 14, 0, 0) }),
    ctx({ id: 'none' }),
  ];
  it('keeps the week the header names, Sunday to Saturday', () => {
    const r = filterContexts(list, new Date(2025, 11, 10), 'week');
    expect(r.kept.map((c) => c.id)).toEqual(['sun', 'wed', 'ts', 'created']);
    expect(r.skipped.map((c) => c.id)).toEqual(['none']);
  });
  it('keeps Saturday evening of a week whose Sunday ends daylight saving', () => {
    const fall = [
      ctx({ id: 'sat2300', period_start: at(2026, 11, 7, 23, 0) }),
      ctx({ id: 'sat-db', created_at: '2026-11-08 04:30:00' }), // 23:30 EST
      ctx({ id: 'nextsun', period_start: at(2026, 11, 8, 0, 0) }),
    ];
    const r = filterContexts(fall, new Date(2026, 10, 2), 'week');
    expect(r.kept.map((c) => c.id)).toEqual(['sat2300', 'sat-db']);
  });
  it('keeps the local day, reading database stamps as UTC', () => {
    const r = filterContexts(list, new Date(2025, 11, 10, 22), 'day');
    expect(r.kept.map((c) => c.id)).toEqual(['wed', 'ts', 'created']);
    expect(r.mismatched.map((c) => c.id)).toEqual(['sun', 'nextsun']);
  });

  it.each([
    ['Writing tests', 'Writing tests'],
    ['', 'No task detected'],
    ['  {"detected_task":"Inner task"}', 'Inner task'],
    ['{"detected_task":""}', '{"detected_task":""}'],
    ['{broken', '{broken'],
  ])('title of %j is %j', (task, title) => expect(contextTitle(task)).toBe(title));

  it.each([
    [0.8, '#22c55e'], [0.79, '#fbbf24'], [0.5, '#fbbf24'], [0.49, '#ef4444'],
  ])('confidence %d is %s', (c, colour) => expect(confidenceColor(c)).toBe(colour));

  it('reads topics and previews text', () => {
    expect(parseTopics('[]')).toEqual([]);
    expect(parseTopics('["a","b"]')).toEqual(['a', 'b']);
    expect(parseTopics('plain')).toEqual(['plain']);
    expect(extractedTextPreview('x'.repeat(501))).toBe(`${'x'.repeat(500)}...`);
    expect(extractedTextPreview('x'.repeat(500))).toBe('x'.repeat(500));
    expect(aiCategoryColor('Meetings')).toBe('#a855f7');
    expect(aiCategoryColor('Email')).toBeUndefined();
  });
});
