import { describe, expect, it } from 'vitest';
import type { Activity } from '../types';
import { ActivityBook, INLINE_ROWS, type ActivityPage, type BookRequest, type BookSummary, type FeedPart, type OffFigures, type ReadOutcome } from './activityBook';
import { applyAppCategory, storeOf } from './activityStore';
import { computeFigures, figuresRequest } from './figures';
import { filterActivities, pageRows } from './panels';
import { activityFeed } from './view';
import { activity, at, denseDay } from './testing';

const DATE = new Date(2025, 11, 10);
const TODAY = new Date(2025, 11, 11, 15);
const overrides = { slack: 'Communication' };
const ids = (rows: Activity[]) => rows.map((a) => a.id);

/** The book as the page meets it in the worker: every request and answer passes a structured clone. */
function worker(mirrorLimit = INLINE_ROWS, served: Record<string, string> = {}) {
  const book = new ActivityBook(mirrorLimit, () => TODAY.getTime());
  return async <T,>(request: BookRequest): Promise<T> =>
    structuredClone(
      (await book.answer(structuredClone(request), (url) => Promise.resolve(JSON.parse(served[url]) as unknown))) as T,
    );
}

/** The figures straight from the plain functions, as the page works them out in line. */
function direct(rows: Activity[], viewMode: 'day' | 'week') {
  const request = figuresRequest(storeOf(rows, 0), { viewMode, date: DATE, today: TODAY, overrides });
  return { request, figures: computeFigures(request) };
}

describe('the activities book on a dense day', { timeout: 60_000 }, () => {
  it('answers the same figures, feed and pages as the direct path, from an answer read by its address', async () => {
    const rows = denseDay();
    const ask = worker(INLINE_ROWS, { 'zarno://app/__answer/t': JSON.stringify({ edits: 3, activities: rows }) });
    const read = await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { url: 'zarno://app/__answer/t' }, known: 0 });
    expect(read).toMatchObject({ kind: 'stored', received: 10002, summary: { count: 10002, maxId: 10002, edits: 3, mirror: null } });

    for (const viewMode of ['day', 'week'] as const) {
      const view = { viewMode, date: DATE, today: TODAY, overrides };
      const off = await ask<OffFigures>({ type: 'figures', view, feedEnd: 120 });
      const { request, figures } = direct(rows, viewMode);
      expect(off.figures).toEqual({ ...figures, feed: [], logs: [], errors: [] });
      expect(off.sunday).toEqual(request.sunday);
      expect(off.chartEmpty).toBe(false);
      const feed = viewMode === 'day' ? activityFeed(request.viewActivities) : [];
      expect(off.feedPart.count).toBe(feed.length);
      expect(ids(off.feedPart.rows)).toEqual(ids(feed.slice(0, 120)));
    }
    const view = { viewMode: 'day' as const, date: DATE, today: TODAY, overrides };
    const part = await ask<FeedPart>({ type: 'feed', view, start: 8900, end: 9100 });
    expect([part.count, part.start]).toEqual([9000, 8900]);
    expect(ids(part.rows)).toEqual(ids(activityFeed(direct(rows, 'day').request.viewActivities).slice(8900, 9100)));
    // The hand count of the day (see figures.test.ts) holds through the worker's answers.
    const day = await ask<OffFigures>({ type: 'figures', view: { viewMode: 'day', date: DATE, today: TODAY, overrides }, feedEnd: 0 });
    const agg = day.figures.dayAggregates;
    expect([agg.activeSeconds, agg.idleSeconds, agg.focusSeconds, agg.meetingSeconds]).toEqual([85000, 5000, 80000, 0]);
    expect(day.feedPart).toEqual({ count: 9000, start: 0, rows: [] });

    const page = await ask<ActivityPage>({ type: 'page', search: 'SLACK', page: 2 });
    const matching = filterActivities(rows, 'SLACK');
    expect(page.info).toMatchObject({ count: 1000, first: 201, last: 300 });
    expect(ids(page.rows)).toEqual(ids(pageRows(matching, 2)));
  });

  it('applies its category edit to the rows held, and reads again when the program counts another edit', async () => {
    const rows = denseDay();
    const ask = worker();
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 3, activities: rows } }, known: 0 });
    const edited = await ask<BookSummary>({ type: 'category', appName: 'SLACK', category: 'Design', known: 1 });
    expect([edited.version, edited.edits]).toEqual([2, 4]);
    const view = { viewMode: 'day' as const, date: DATE, today: TODAY, overrides: {} };
    const off = await ask<OffFigures>({ type: 'figures', view, feedEnd: 0 });
    const expected = computeFigures(figuresRequest(applyAppCategory(storeOf(rows, 3), 'SLACK', 'Design'), view));
    expect(off.figures.dayAggregates).toEqual(expected.dayAggregates);
    const slack = await ask<ActivityPage>({ type: 'page', search: 'slack', page: 0 });
    expect(slack.rows.every((a) => a.category === 'Design' && !a.synced_to_cloud)).toBe(true);

    // Nothing new: the same version, and no rows sent back.
    const same = await ask<ReadOutcome>({ type: 'read', afterId: 10002, answer: { value: { edits: 4, activities: [] } }, known: 2 });
    expect(same).toEqual({ kind: 'stored', received: 0, logs: [], summary: { version: 2, count: 10002, maxId: 10002, edits: 4, mirror: null } });
    const moved = await ask<ReadOutcome>({ type: 'read', afterId: 10002, answer: { value: { edits: 5, activities: [] } }, known: 2 });
    expect(moved).toEqual({ kind: 'reread' });
  });

  it('sends the rows themselves while they are few, once per version', async () => {
    const ask = worker(2);
    const two = [activity({ id: 2, timestamp: at(2025, 12, 10, 10) }), activity({ id: 1, timestamp: at(2025, 12, 10, 9) })];
    const first = await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 0, activities: two } }, known: 0 });
    expect(first.kind === 'stored' && ids(first.summary.mirror!.list)).toEqual([2, 1]);
    const again = await ask<ReadOutcome>({ type: 'read', afterId: 2, answer: { value: { edits: 0, activities: [] } }, known: 1 });
    expect(again.kind === 'stored' && again.summary.mirror).toBe(null);
    const third = activity({ id: 3, timestamp: at(2025, 12, 10, 11) });
    const more = await ask<ReadOutcome>({ type: 'read', afterId: 2, answer: { value: { edits: 0, activities: [third] } }, known: 1 });
    expect(more.kind === 'stored' && [more.summary.count, more.summary.mirror]).toEqual([3, null]);
  });
});
