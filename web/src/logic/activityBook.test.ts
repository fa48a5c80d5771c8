import { describe, expect, it } from 'vitest';
import type { Activity } from '../types';
import {
  ActivityBook,
  ACTIVITY_LIMIT,
  INLINE_ROWS,
  type ActivityPage,
  type BookRequest,
  type BookSummary,
  type FeedPart,
  type MissingDays,
  type OffFigures,
  type ReadOutcome,
} from './activityBook';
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

    // Ten thousand rows or more may be only the newest: the week's days before the oldest row's day are read whole.
    const weekView = { viewMode: 'week' as const, date: DATE, today: TODAY, overrides };
    const missing = await ask<MissingDays>({ type: 'figures', view: weekView, feedEnd: 120 });
    expect(missing.missing).toEqual({
      days: ['2025-12-07', '2025-12-08'],
      from: new Date(2025, 11, 7).toISOString(),
      to: new Date(2025, 11, 9).toISOString(),
    });
    const early = rows.filter((a) => Date.parse(a.timestamp) < new Date(2025, 11, 9).getTime());
    await ask<ReadOutcome>({ type: 'days', days: missing.missing.days, answer: { value: { edits: 3, activities: early } }, known: 1 });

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
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 3, activities: rows.slice(0, 9999) } }, known: 0 });
    await ask<ReadOutcome>({ type: 'read', afterId: 9999, answer: { value: { edits: 3, activities: rows.slice(9999) } }, known: 1 });
    const edited = await ask<BookSummary>({ type: 'category', appName: 'SLACK', category: 'Design', known: 1 });
    expect([edited.version, edited.edits]).toEqual([3, 4]);
    const view = { viewMode: 'day' as const, date: DATE, today: TODAY, overrides: {} };
    const off = await ask<OffFigures>({ type: 'figures', view, feedEnd: 0 });
    const expected = computeFigures(figuresRequest(applyAppCategory(storeOf(rows, 3), 'SLACK', 'Design'), view));
    expect(off.figures.dayAggregates).toEqual(expected.dayAggregates);
    const slack = await ask<ActivityPage>({ type: 'page', search: 'slack', page: 0 });
    expect(slack.rows.every((a) => a.category === 'Design' && !a.synced_to_cloud)).toBe(true);

    // Nothing new: the same version, and no rows sent back.
    const same = await ask<ReadOutcome>({ type: 'read', afterId: 10002, answer: { value: { edits: 4, activities: [] } }, known: 3 });
    expect(same).toEqual({ kind: 'stored', received: 0, logs: [], summary: { version: 3, count: 10000, maxId: 10002, edits: 4, mirror: null } });
    const moved = await ask<ReadOutcome>({ type: 'read', afterId: 10002, answer: { value: { edits: 5, activities: [] } }, known: 3 });
    expect(moved).toEqual({ kind: 'reread' });
  });

  it('reads everything again when the rows after the newest held fill a whole read: older new rows may be left out', async () => {
    const rows = denseDay();
    const newer = (count: number) => ({ value: { edits: 0, activities: rows.slice(1, 1 + count) } });
    const ask = worker();
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 0, activities: rows.slice(0, 1) } }, known: 0 });
    expect(await ask<ReadOutcome>({ type: 'read', afterId: 1, answer: newer(ACTIVITY_LIMIT), known: 1 })).toEqual({ kind: 'reread' });
    const fewer = await ask<ReadOutcome>({ type: 'read', afterId: 1, answer: newer(ACTIVITY_LIMIT - 1), known: 1 });
    expect(fewer.kind === 'stored' && [fewer.received, fewer.summary.count]).toEqual([ACTIVITY_LIMIT - 1, ACTIVITY_LIMIT]);
  });

  it('answers a read with the figures it asks for, those of a figures request, when the read brings a new version', async () => {
    const rows = denseDay();
    const view = { viewMode: 'day' as const, date: DATE, today: TODAY, overrides };
    const asked = { view, feedEnd: 120 };
    const ask = worker();
    const first = await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 3, activities: rows.slice(2) } }, known: 0, figures: asked });
    const newer = await ask<ReadOutcome>({ type: 'read', afterId: 10000, answer: { value: { edits: 3, activities: rows.slice(0, 2) } }, known: 1, figures: asked });
    const alone = await ask<OffFigures>({ type: 'figures', view, feedEnd: 120 });
    expect(first.kind === 'stored' && first.figures).toMatchObject({ version: 1 });
    expect(newer.kind === 'stored' && newer.figures).toEqual(alone);
    expect(alone.version).toBe(2);
    // Nothing new (the asker holds this version): no figures worked out.
    const same = await ask<ReadOutcome>({ type: 'read', afterId: 10002, answer: { value: { edits: 3, activities: [] } }, known: 2, figures: asked });
    expect(same.kind === 'stored' && 'figures' in same).toBe(false);
    // Rows few enough to be sent along: the asker works their figures out itself.
    const few = worker();
    const mirrored = await few<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 0, activities: rows.slice(0, 3) } }, known: 0, figures: asked });
    expect(mirrored.kind === 'stored' && [mirrored.summary.mirror === null, 'figures' in mirrored]).toEqual([false, false]);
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

describe('days beyond the newest rows', { timeout: 60_000 }, () => {
  // The file: Monday 1,414 rows of 55 s, Tuesday (today) 10,400 rows of 3 s; the program answers the newest 10,000.
  const monday = Array.from({ length: 1414 }, (_, i) =>
    activity({ id: i + 1, timestamp: at(2025, 12, 8, 1, 0, i * 55), duration_seconds: 55 }),
  ).reverse();
  const tuesday = Array.from({ length: 10400 }, (_, i) =>
    activity({ id: 1415 + i, timestamp: at(2025, 12, 9, 0, 0, i * 8), duration_seconds: 3, app_name: i % 4 ? 'Code.exe' : 'Slack' }),
  ).reverse();
  const file = [...tuesday, ...monday];
  const between = (from: string, to: string) =>
    file.filter((a) => Date.parse(a.timestamp) >= Date.parse(from) && Date.parse(a.timestamp) < Date.parse(to));

  /** The figures of a view as the page gets them: reading the days the book asks for first. */
  async function figuresOf(ask: ReturnType<typeof worker>, view: { viewMode: 'day' | 'week'; date: Date }) {
    const full = { ...view, today: new Date(2025, 11, 9, 23), overrides };
    let reply = await ask<OffFigures | MissingDays>({ type: 'figures', view: full, feedEnd: 0 });
    let reads = 0;
    while ('missing' in reply) {
      const { days, from, to } = reply.missing;
      await ask<ReadOutcome>({ type: 'days', days, answer: { value: { edits: 0, activities: between(from, to) } }, known: 0 });
      reply = await ask<OffFigures | MissingDays>({ type: 'figures', view: full, feedEnd: 0 });
      expect(++reads).toBe(1);
    }
    return reply;
  }

  it('counts a past day, a day over the limit and the whole week from all their rows', async () => {
    const ask = worker();
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 0, activities: file.slice(0, ACTIVITY_LIMIT) } }, known: 0 });
    for (const view of [
      { viewMode: 'day' as const, date: new Date(2025, 11, 8, 12) },
      { viewMode: 'day' as const, date: new Date(2025, 11, 9) },
      { viewMode: 'week' as const, date: new Date(2025, 11, 9) },
    ]) {
      const off = await figuresOf(ask, view);
      const expected = computeFigures(figuresRequest(storeOf(file, 0), { ...view, today: new Date(2025, 11, 9, 23), overrides }));
      expect(off.figures).toEqual({ ...expected, feed: [], logs: [], errors: [] });
    }
    const week = await figuresOf(ask, { viewMode: 'week', date: new Date(2025, 11, 9) });
    expect(week.figures.weekDays.slice(1, 3).map((d) => d.totalSeconds)).toEqual([1414 * 55, 10400 * 3]);
    // A day read whole stays whole through a refresh that brings its new rows.
    const late = activity({ id: 20000, timestamp: at(2025, 12, 9, 23, 50), duration_seconds: 7 });
    await ask<ReadOutcome>({ type: 'read', afterId: 11814, answer: { value: { edits: 0, activities: [late] } }, known: 0 });
    const after = await figuresOf(ask, { viewMode: 'day', date: new Date(2025, 11, 9) });
    expect(after.figures.dayAggregates.activeSeconds).toBe(10400 * 3 + 7);
  });

  it('reads everything again when the days come after another edit', async () => {
    const ask = worker();
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits: 0, activities: file.slice(0, ACTIVITY_LIMIT) } }, known: 0 });
    const days = ['2025-12-08'];
    const outcome = await ask<ReadOutcome>({ type: 'days', days, answer: { value: { edits: 1, activities: monday } }, known: 0 });
    expect(outcome).toEqual({ kind: 'reread' });
  });
});

describe('figures kept between refreshes', () => {
  // A working day of 1,400 rows from 8 AM, one every 20 s, newest first, and a shorter Monday before it; the Slack and
  // lock-screen rows break the Code runs into work sessions.
  const kinds = [
    { app_name: 'Code.exe', window_title: 'main.cpp' },
    { app_name: 'Code.exe', window_title: 'view.ts' },
    { app_name: 'Slack', window_title: 'general' },
    { app_name: 'loginwindow', window_title: null, is_active: false },
  ];
  const row = (id: number, timestamp: string, kind = id % 7 === 0 ? 2 : id % 11 === 0 ? 3 : id % 2) =>
    activity({ id, timestamp, duration_seconds: 19, ...kinds[kind] });
  const monday = Array.from({ length: 300 }, (_, i) => row(i + 1, at(2025, 12, 8, 13, 0, i * 20)));
  const wednesday = Array.from({ length: 1400 }, (_, i) => row(i + 301, at(2025, 12, 10, 8, 0, i * 20)));
  const day = [...monday, ...wednesday].reverse();
  const view = (date: Date, o: Record<string, string> = overrides) => ({ viewMode: 'day' as const, date, today: TODAY, overrides: o });
  const week = (date: Date, o: Record<string, string> = overrides) => ({ ...view(date, o), viewMode: 'week' as const });
  const bothOf = (date: Date) => [view(date), week(date)];
  const late = (id: number, h: number, min: number, kind?: number) => row(id, at(2025, 12, 10, h, min), kind);

  type Step =
    | { read: Activity[] }
    | { full: Activity[]; edits: number }
    | { days: string[]; rows: Activity[] }
    | { category: [string, string] };
  const cases: { name: string; steps: Step[]; views: (ReturnType<typeof view> | ReturnType<typeof week>)[] }[] = [
    { name: 'new rows on the same day, one refresh after another', steps: [{ read: [late(2001, 17, 0)] }, { read: [late(2003, 17, 2, 2), late(2002, 17, 1)] }, { read: [] }], views: bothOf(DATE) },
    { name: 'a run carried on across refreshes', steps: [{ read: [late(2001, 17, 0, 0)] }, { read: [late(2002, 17, 1, 1)] }, { read: [late(2003, 17, 5, 2)] }], views: bothOf(DATE) },
    {
      name: 'new rows across midnight',
      steps: [{ read: [late(2001, 23, 59)] }, { read: [row(2002, at(2025, 12, 11, 0, 1)), row(2003, at(2025, 12, 11, 0, 2))] }],
      views: [...bothOf(DATE), view(new Date(2025, 11, 11))],
    },
    {
      name: 'new rows in the next week',
      steps: [{ read: [late(2001, 23, 0)] }, { read: [row(2002, at(2025, 12, 14, 9, 0)), row(2003, at(2025, 12, 14, 9, 1))] }, { read: [row(2004, at(2025, 12, 14, 9, 2))] }],
      views: [week(DATE), week(new Date(2025, 11, 14))],
    },
    { name: 'a row that starts before the newest counted', steps: [{ read: [late(2001, 17, 0)] }, { read: [late(2002, 9, 30, 2)] }], views: bothOf(DATE) },
    { name: 'a row with the start of the newest counted', steps: [{ read: [late(2001, 17, 0)] }, { read: [late(2002, 17, 0, 2)] }], views: bothOf(DATE) },
    { name: 'a category edit', steps: [{ read: [late(2001, 17, 0)] }, { category: ['slack', 'Design'] }, { read: [late(2002, 17, 1, 2)] }], views: bothOf(DATE) },
    { name: 'a delete (everything read again)', steps: [{ read: [late(2001, 17, 0)] }, { full: [late(2001, 17, 0), ...day.filter((a) => a.id !== 700)], edits: 1 }, { read: [late(2002, 17, 1)] }], views: bothOf(DATE) },
    { name: 'a day of the week read again by its range', steps: [{ read: [late(2001, 17, 0)] }, { days: ['2025-12-08'], rows: [...monday].reverse() }, { read: [late(2002, 17, 1)] }], views: bothOf(DATE) },
    { name: 'other category overrides', steps: [{ read: [late(2001, 17, 0)] }], views: [...bothOf(DATE), view(DATE, { 'code.exe': 'Meetings' }), week(DATE, { 'code.exe': 'Meetings' }), ...bothOf(DATE)] },
  ];

  it.each(cases)('$name: the same figures and feed as counting the day or week again', async ({ steps, views }) => {
    const ask = worker();
    let edits = 0;
    let held = day;
    await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits, activities: day } }, known: 0 });
    const check = async () => {
      const store = storeOf(held, edits);
      for (const v of views) {
        const off = await ask<OffFigures>({ type: 'figures', view: v, feedEnd: 5000 });
        const request = figuresRequest(store, v);
        const expected = computeFigures(request);
        expect(off.figures).toEqual({ ...expected, feed: [], logs: [], errors: [] });
        expect(ids(off.feedPart.rows)).toEqual(ids(expected.feed.map((i) => request.viewActivities[i])));
      }
    };
    await check();
    for (const step of steps) {
      if ('read' in step) {
        const maxId = Math.max(...held.map((a) => a.id ?? 0));
        await ask<ReadOutcome>({ type: 'read', afterId: maxId, answer: { value: { edits, activities: step.read } }, known: 0 });
        held = [...step.read, ...held].sort((x, y) => Date.parse(y.timestamp) - Date.parse(x.timestamp));
      } else if ('full' in step) {
        edits += step.edits;
        await ask<ReadOutcome>({ type: 'read', afterId: 0, answer: { value: { edits, activities: step.full } }, known: 0 });
        held = step.full;
      } else if ('days' in step) {
        await ask<ReadOutcome>({ type: 'days', days: step.days, answer: { value: { edits, activities: step.rows } }, known: 0 });
      } else {
        await ask<BookSummary>({ type: 'category', appName: step.category[0], category: step.category[1], known: 0 });
        held = applyAppCategory(storeOf(held, edits), step.category[0], step.category[1]).list;
        edits++;
      }
      await check();
    }
  });
});
