// The loaded activities and everything the page draws from them, answered by request: the reads that fill the
// store, the page's own category edit, the figures of a day or week, a stretch of its ACTIVITY feed, a page of All
// Activity. It runs in the page's activities worker, so a busy day is parsed, kept and worked out off the page's
// thread and the page receives only what it draws; where there is no worker it runs in line. While the store is
// small, each answer that changes it carries the store itself (`mirror`), and the page works it out in line.
import type { Activity, Overrides, ViewMode } from '../types';
import { applyAppCategory, EMPTY_STORE, holdsDay, localDayKey, mergeNewRows, storeOf, withDays, type ActivityStore } from './activityStore';
import { DayFigures } from './dayFigures';
import { WeekFigures } from './weekFigures';
import { computeFigures, figuresRequest, type Figures, type FiguresRequest } from './figures';
import { filterActivities, pageInfo, pageRows, type PageInfo } from './panels';
import { addDays, localDateTimeText, parseInstant, weekStart } from './time';
import { activityFeedOrder } from './view';

/** How many activities a read asks for: the newest ones. */
export const ACTIVITY_LIMIT = 10000;
/** Up to this many rows the page's own thread works the figures out in a few milliseconds. */
export const INLINE_ROWS = 1000;

/** What the page shows: the figures depend on these and on the store alone. */
export interface BookView {
  viewMode: ViewMode;
  date: Date;
  /** The moment the figures are asked for: the week's days after its local date have no productivity yet. */
  today: Date;
  overrides: Overrides;
}

export interface BookSummary {
  /** Counts the store's changes; figures and rows carry the version they were worked out from. */
  version: number;
  count: number;
  /** The highest id held; 0 when none. */
  maxId: number;
  /** The program's count of edits to stored rows at the last read; null when it answered a plain list. */
  edits: number | null;
  /** The store itself while it holds at most the book's mirror limit (and the asker does not hold it yet); else null. */
  mirror: ActivityStore | null;
}

/** A console line for the page to print: `console[level](...args)`. */
export type LogLine = { level: 'log' | 'warn' | 'error'; args: unknown[] };

export type ReadOutcome =
  | { kind: 'reread' }
  | {
      kind: 'stored';
      summary: BookSummary;
      received: number;
      logs: LogLine[];
      /** The figures the read asked for along with it, when it changed the book and the summary carries no rows. */
      figures?: OffFigures | MissingDays;
    };

/** The figures of a view, asked for along with a read: `feedEnd` feed rows come with them. */
export interface FiguresAsked {
  view: BookView;
  feedEnd: number;
}

/** One stretch of the ACTIVITY feed: rows `start` to `start + rows.length` of `count`, newest first. */
export interface FeedPart {
  count: number;
  start: number;
  rows: Activity[];
}

export interface OffFigures {
  version: number;
  /** The figures, their `feed` left empty: the feed comes as `feedPart`. */
  figures: Figures;
  feedPart: FeedPart;
  sunday: Date;
  chartEmpty: boolean;
  logs: LogLine[];
}

/** Days a view shows that the book does not hold whole: the page reads them by their range and hands them in. */
export interface DayRange {
  /** Local day keys, consecutive, oldest first. */
  days: string[];
  /** The first day's local midnight and the local midnight after the last day, as ISO instants. */
  from: string;
  to: string;
}

/** The figures' answer when the view's days are to be read first. */
export interface MissingDays {
  version: number;
  missing: DayRange;
}

export interface ActivityPage {
  version: number;
  info: PageInfo;
  rows: Activity[];
  /** The list searched is the newest ACTIVITY_LIMIT rows, and older ones may exist. */
  newestOnly: boolean;
}

/** The requests the book answers; a read's answer is its value, or a large one's address (fetched by the book). */
export type BookRequest =
  | { type: 'read'; afterId: number; answer: { value: unknown } | { url: string }; known: number; figures?: FiguresAsked }
  | { type: 'days'; days: string[]; answer: { value: unknown } | { url: string }; known: number }
  | { type: 'category'; appName: string; category: string; known: number }
  | { type: 'figures'; view: BookView; feedEnd: number }
  | { type: 'feed'; view: BookView; start: number; end: number }
  | { type: 'page'; search: string; page: number };

const viewKey = (v: BookView) =>
  JSON.stringify([v.viewMode, v.date.getTime(), v.viewMode === 'week' ? v.today.toDateString() : '', v.overrides]);

function timeRange(list: Activity[], now: number): LogLine[] {
  if (list.length === 0) return [{ level: 'warn', args: ['⚠️  No activities in database - tracking may not be started'] }];
  const latest = list[0];
  const earliest = list[list.length - 1];
  const latestMs = parseInstant(latest.timestamp);
  const earliestMs = parseInstant(earliest.timestamp);
  const ageSeconds = Math.floor((now - latestMs) / 1000);
  const lines: LogLine[] = [
    {
      level: 'log',
      args: [
        '🕐 Activity time range:',
        {
          earliest: `${earliest.app_name} at ${localDateTimeText(new Date(earliestMs))}`,
          latest: `${latest.app_name} at ${localDateTimeText(new Date(latestMs))} (${ageSeconds}s ago)`,
          spanHours: Math.floor((latestMs - earliestMs) / 3_600_000),
        },
      ],
    },
  ];
  if (ageSeconds > 300) lines.push({ level: 'warn', args: [`⚠️  Latest activity is ${ageSeconds}s old - tracking may have stopped!`] });
  return lines;
}

/** The lines the day view prints about the rows it selected. */
export function selectionLogs(view: BookView, all: number, selected: Activity[]): LogLine[] {
  if (view.viewMode !== 'day' || all === 0) return [];
  const lines: LogLine[] = [
    { level: 'log', args: ['🔍 Filtering activities for date:', view.date.toDateString()] },
    { level: 'log', args: ['📊 Total activities in database:', all] },
    { level: 'log', args: ['✅ Activities matching current date:', selected.length] },
  ];
  if (selected.length > 0) lines.push({ level: 'log', args: ['📝 Sample activities:', selected.slice(0, 3)] });
  return lines;
}

/** The days of the view `store` does not hold whole, as one range; null when it holds them all. */
export function missingDays(store: ActivityStore, view: Pick<BookView, 'viewMode' | 'date'>): DayRange | null {
  const first = view.viewMode === 'week' ? weekStart(view.date) : addDays(view.date, 0);
  const dates = Array.from({ length: view.viewMode === 'week' ? 7 : 1 }, (_, i) => addDays(first, i));
  const missing = dates.map((d) => !holdsDay(store, localDayKey(d)));
  const start = missing.indexOf(true);
  if (start < 0) return null;
  const end = missing.lastIndexOf(true);
  return {
    days: dates.slice(start, end + 1).map(localDayKey),
    from: dates[start].toISOString(),
    to: addDays(dates[end], 1).toISOString(),
  };
}

/** Reads the JSON text at an answer's address. */
export type ReadUrl = (url: string) => Promise<unknown>;

export class ActivityBook {
  private store: ActivityStore = EMPTY_STORE;
  private version = 0;
  /** The feed of the last view asked for, kept for the stretches asked for next. */
  private feedOf: { version: number; key: string; rows: Activity[] } | null = null;
  /** The search asked for last, with its matching rows. */
  private searchOf: { version: number; search: string; rows: Activity[] } | null = null;
  /** The day view's figures, kept so that a refresh adds its new rows to them. */
  private readonly day = new DayFigures();
  /** The week view's, likewise. */
  private readonly week = new WeekFigures();

  /** `mirrorLimit`: up to this many rows the summary carries the store itself. */
  constructor(
    private readonly mirrorLimit: number,
    private readonly now: () => number = Date.now,
  ) {}

  /** `known`: the version the asker holds; the store is not sent again when it is still that one. */
  summary(known?: number): BookSummary {
    const { list, maxId, edits } = this.store;
    const mirror = list.length <= this.mirrorLimit && known !== this.version ? this.store : null;
    return { version: this.version, count: list.length, maxId, edits, mirror };
  }

  private keep(next: ActivityStore) {
    if (next === this.store) return;
    this.store = next;
    this.version++;
  }

  /**
   * A reply to get_recent_activities asked with `afterId` (0: everything): a plain list (a program that answers the
   * whole list every time), or {edits, activities}. New rows after an id are merged in, unless the program counts
   * other edits since the last read, or they fill a whole read: then everything is to be read again.
   */
  read(afterId: number, reply: unknown, known?: number): ReadOutcome {
    const parsed = typeof reply === 'string' ? (JSON.parse(reply) as unknown) : reply;
    let received: number;
    if (Array.isArray(parsed)) {
      received = parsed.length;
      this.keep(storeOf(parsed as Activity[], null, ACTIVITY_LIMIT));
    } else {
      const { edits, activities } = parsed as { edits: number; activities: Activity[] };
      received = activities.length;
      if (afterId === 0) this.keep(storeOf(activities, edits, ACTIVITY_LIMIT));
      // Other edits, or new rows that fill a whole read (the newest of them come, older ones may not): read it all.
      else if (edits !== this.store.edits || activities.length >= ACTIVITY_LIMIT) return { kind: 'reread' };
      else this.keep(mergeNewRows(this.store, activities, ACTIVITY_LIMIT));
    }
    const logs = afterId === 0 || received > 0 ? timeRange(this.store.list, this.now()) : [];
    return { kind: 'stored', summary: this.summary(known), received, logs };
  }

  /**
   * A reply to get_activities_between for the range of `days`: every row of those days. Read after another edit
   * than those the book knows, the rows held are out of date: everything is to be read again.
   */
  readDays(days: string[], reply: unknown, known?: number): ReadOutcome {
    const parsed = (typeof reply === 'string' ? JSON.parse(reply) : reply) as { edits: number; activities: Activity[] };
    if (parsed.edits !== this.store.edits) return { kind: 'reread' };
    this.keep(withDays(this.store, days, parsed.activities));
    return { kind: 'stored', summary: this.summary(known), received: parsed.activities.length, logs: [] };
  }

  /** The program stored `category` on every row of the app. */
  setCategory(appName: string, category: string, known?: number): BookSummary {
    this.keep(applyAppCategory(this.store, appName, category));
    return this.summary(known);
  }

  /** The feed of the view, newest first; `order` when the figures just worked it out. */
  private feedRows(view: BookView, request: FiguresRequest, order?: number[]): Activity[] {
    const key = viewKey(view);
    if (this.feedOf?.version !== this.version || this.feedOf.key !== key) {
      const rows = request.viewActivities;
      const indexes = order ?? (view.viewMode === 'week' ? [] : activityFeedOrder(rows));
      this.feedOf = { version: this.version, key, rows: indexes.map((i) => rows[i]) };
    }
    return this.feedOf.rows;
  }

  /** The figures of the view, with its feed (newest first). */
  private viewFigures(view: BookView, request: FiguresRequest): { figures: Figures; feed: Activity[] } {
    if (view.viewMode === 'day' && request.viewActivities.length > 0) {
      const { figures, feedRows } = this.day.figures(localDayKey(view.date), request.viewActivities, view.overrides);
      this.feedOf = { version: this.version, key: viewKey(view), rows: feedRows };
      return { figures, feed: feedRows };
    }
    if (view.viewMode === 'week' && request.viewActivities.length > 0) {
      this.feedOf = { version: this.version, key: viewKey(view), rows: [] };
      return { figures: this.week.figures(request), feed: [] };
    }
    const figures = computeFigures(request);
    return { figures, feed: this.feedRows(view, request, figures.feed) };
  }

  figures(view: BookView, feedEnd: number): OffFigures | MissingDays {
    const missing = missingDays(this.store, view);
    if (missing) return { version: this.version, missing };
    const request = figuresRequest(this.store, view);
    const { figures, feed } = this.viewFigures(view, request);
    const logs: LogLine[] = [
      ...selectionLogs(view, this.store.list.length, request.viewActivities),
      ...figures.logs.map((args) => ({ level: 'log' as const, args })),
      ...figures.errors.map((args) => ({ level: 'error' as const, args })),
    ];
    return {
      version: this.version,
      figures: { ...figures, feed: [], logs: [], errors: [] },
      feedPart: { count: feed.length, start: 0, rows: feed.slice(0, feedEnd) },
      sunday: request.sunday,
      chartEmpty: (request.fallbackSource ?? request.viewActivities).length === 0,
      logs,
    };
  }

  feed(view: BookView, start: number, end: number): FeedPart & { version: number } {
    const request = figuresRequest(this.store, view);
    const key = viewKey(view);
    const rows =
      this.feedOf?.version === this.version && this.feedOf.key === key ? this.feedOf.rows : this.viewFigures(view, request).feed;
    return { version: this.version, count: rows.length, start, rows: rows.slice(start, end) };
  }

  page(search: string, page: number): ActivityPage {
    if (this.searchOf?.version !== this.version || this.searchOf.search !== search) {
      this.searchOf = { version: this.version, search, rows: filterActivities(this.store.list, search) };
    }
    const matching = this.searchOf.rows;
    return {
      version: this.version,
      info: pageInfo(matching.length, page),
      rows: pageRows(matching, page),
      newestOnly: this.store.wholeAfter !== null,
    };
  }

  /** Answers one request; a read by address fetches its answer first. */
  async answer(request: BookRequest, readUrl: ReadUrl): Promise<unknown> {
    switch (request.type) {
      case 'read': {
        const reply = 'url' in request.answer ? await readUrl(request.answer.url) : request.answer.value;
        const outcome = this.read(request.afterId, reply, request.known);
        // The figures come with the rows, so a refresh asks the book once: only for a new version the asker does not
        // work out itself.
        const asked = request.figures;
        if (!asked || outcome.kind !== 'stored' || outcome.summary.version === request.known || outcome.summary.mirror)
          return outcome;
        return { ...outcome, figures: this.figures(asked.view, asked.feedEnd) };
      }
      case 'days': {
        const reply = 'url' in request.answer ? await readUrl(request.answer.url) : request.answer.value;
        return this.readDays(request.days, reply, request.known);
      }
      case 'category':
        return this.setCategory(request.appName, request.category, request.known);
      case 'figures':
        return this.figures(request.view, request.feedEnd);
      case 'feed':
        return this.feed(request.view, request.start, request.end);
      case 'page':
        return this.page(request.search, request.page);
    }
  }
}
