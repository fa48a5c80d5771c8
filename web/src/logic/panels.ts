// Figures of the All Activity, Screenshots and AI results panels.
import type { Activity, AiContextItem, ScreenshotListItem } from '../types';
import { parseInstant, sameLocalDate, weekRange } from './time';

export const PAGE_SIZE = 100;

export function filterActivities(all: Activity[], search: string): Activity[] {
  if (search === '') return all;
  const needle = search.toLowerCase();
  return all.filter(
    (a) =>
      (a.app_name ?? '').toLowerCase().includes(needle) ||
      (a.window_title != null && a.window_title.toLowerCase().includes(needle)),
  );
}

export interface PageInfo {
  first: number;
  last: number;
  count: number;
  pages: number;
  /** The page counter's "of" figure: at least 1. */
  pagesShown: number;
  current: number;
  canBack: boolean;
  canForward: boolean;
  lastPage: number;
}

export function pageInfo(count: number, page: number): PageInfo {
  const pages = Math.ceil(count / PAGE_SIZE);
  return {
    first: page * PAGE_SIZE + 1,
    last: Math.min((page + 1) * PAGE_SIZE, count),
    count,
    pages,
    pagesShown: pages === 0 ? 1 : pages,
    current: page + 1,
    canBack: page > 0,
    canForward: page < pages - 1,
    lastPage: Math.max(0, pages - 1),
  };
}

export function pageRows<T>(rows: T[], page: number): T[] {
  return rows.slice(page * PAGE_SIZE, page * PAGE_SIZE + PAGE_SIZE);
}

export function screenshotsOfDay(list: ScreenshotListItem[], date: Date): ScreenshotListItem[] {
  return list.filter((s) => {
    const t = parseInstant(s.timestamp);
    return !Number.isNaN(t) && sameLocalDate(new Date(t), date);
  });
}

export interface ScreenshotCounts {
  total: number;
  analyzed: number;
  pending: number;
  duplicates: number;
}

export function screenshotCounts(list: ScreenshotListItem[]): ScreenshotCounts {
  const analyzed = list.filter((s) => s.analyzed).length;
  const duplicates = list.filter((s) => s.is_duplicate).length;
  return { total: list.length, analyzed, duplicates, pending: list.length - analyzed - duplicates };
}

/** The time an AI result stands for: its period start, else its timestamp, else its creation. */
export function contextTimeText(c: AiContextItem): string {
  return c.period_start || c.timestamp || c.created_at || '';
}

export interface ContextFilter {
  kept: AiContextItem[];
  skipped: AiContextItem[];
  mismatched: AiContextItem[];
}

export function filterContexts(list: AiContextItem[], date: Date, viewMode: 'day' | 'week'): ContextFilter {
  const result: ContextFilter = { kept: [], skipped: [], mismatched: [] };
  const { from, to } = weekRange(date);
  for (const c of list) {
    const text = contextTimeText(c);
    if (text === '') {
      result.skipped.push(c);
      continue;
    }
    const t = parseInstant(text);
    const inside =
      viewMode === 'week' ? t >= from && t < to : !Number.isNaN(t) && sameLocalDate(new Date(t), date);
    (inside ? result.kept : result.mismatched).push(c);
  }
  return result;
}

/** The panel's own colours per category; unknown categories take Other's. */
export const AI_CATEGORY_COLORS: Record<string, string> = {
  Code: '#06b6d4',
  Communication: '#8b5cf6',
  Browsing: '#0891b2',
  Meetings: '#a855f7',
  Design: '#14b8a6',
  Entertainment: '#ec4899',
  Research: '#3b82f6',
  Productivity: '#0ea5e9',
  Other: '#64748b',
};

export function aiCategoryColor(category: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(AI_CATEGORY_COLORS, category) ? AI_CATEGORY_COLORS[category] : undefined;
}

/** The result's title; a task text that holds a JSON object shows that object's own task. */
export function contextTitle(detectedTask: string): string {
  const text = detectedTask ?? '';
  if (text.trimStart().startsWith('{')) {
    try {
      const inner = (JSON.parse(text) as { detected_task?: unknown }).detected_task;
      if (typeof inner === 'string' && inner !== '') return inner;
    } catch {
      // not JSON after all: show the text itself
    }
  }
  return text === '' ? 'No task detected' : text;
}

export function confidenceColor(confidence: number): string {
  if (confidence >= 0.8) return '#22c55e';
  if (confidence >= 0.5) return '#fbbf24';
  return '#ef4444';
}

/** Topic chips: the texts of the stored JSON array; anything else shows as one chip. */
export function parseTopics(topics: string): string[] {
  if (!topics || topics === '[]') return [];
  try {
    const parsed: unknown = JSON.parse(topics);
    if (Array.isArray(parsed)) return parsed.map((t) => (typeof t === 'string' ? t : JSON.stringify(t)));
  } catch {
    // fall through
  }
  return [topics];
}

export function extractedTextPreview(text: string): string {
  return text.length > 500 ? `${text.slice(0, 500)}...` : text;
}
