// Derives the figures of the selected day or week from the loaded activities. While the activities are few, the
// page holds them (the book's mirror) and works the figures out in line; a busy day stays in the activities worker,
// which answers the figures and the stretch of the ACTIVITY feed in view, so its rows never hold up the page's own
// thread. Until the worker answers, the figures of the last answer stay on screen.
import { type MutableRefObject, startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { FiguresAhead } from './useActivities';
import type { Activity, Overrides, ViewMode } from '../types';
import {
  missingDays,
  selectionLogs,
  type BookSummary,
  type BookView,
  type DayRange,
  type FeedPart,
  type LogLine,
  type MissingDays,
  type OffFigures,
} from '../logic/activityBook';
import { computeFigures, figuresRequest, NO_FIGURES, type Figures } from '../logic/figures';
import { weekStart } from '../logic/time';
import { shareUnchanged } from '../logic/sharing';
import { askBook } from './bookClient';

/** Rows of the ACTIVITY feed that come with the figures: a screenful and a margin. */
export const FIRST_FEED_ROWS = 120;

/** The rows of the ACTIVITY feed the page holds: `rows` are those from `start` of `count`. */
export interface FeedRows extends FeedPart {
  /** Asks for the rows from `start` to `end` (they arrive as a new FeedRows). */
  want: (start: number, end: number) => void;
}

export interface ShownFigures {
  figures: Figures;
  feed: FeedRows;
  /** The week's Sunday the figures were worked out for. */
  sunday: Date;
  /** No rows at all for the charts: neither the period's nor, failing those, any loaded. */
  chartEmpty: boolean;
  /** The day or week shown: figures of the same period are a refresh of those drawn before. */
  period?: string;
}

const periodOf = (view: BookView) => `${view.viewMode}:${view.date.toDateString()}`;

export function printLogs(lines: LogLine[]) {
  for (const line of lines) console[line.level](...line.args);
}

const noMore = () => {};

const EMPTY_SHOWN = (sunday: Date): ShownFigures => ({
  figures: NO_FIGURES,
  feed: { count: 0, start: 0, rows: [], want: noMore },
  sunday,
  chartEmpty: true,
});

function inlineFigures(store: NonNullable<BookSummary['mirror']>, view: BookView): ShownFigures {
  const request = figuresRequest(store, view);
  printLogs(selectionLogs(view, store.list.length, request.viewActivities));
  const figures = computeFigures(request);
  for (const line of figures.logs) console.log(...line);
  for (const line of figures.errors) console.error(...line);
  const rows: Activity[] = figures.feed.map((i) => request.viewActivities[i]);
  return {
    figures,
    feed: { count: rows.length, start: 0, rows, want: noMore },
    sunday: request.sunday,
    chartEmpty: (request.fallbackSource ?? request.viewActivities).length === 0,
    period: periodOf(view),
  };
}

/** What names the figures of a view of one version of the book. */
const keyOf = (view: BookView, version: number) =>
  JSON.stringify([version, view.viewMode, view.date.getTime(), view.overrides]);
const sameView = (a: BookView, b: BookView) =>
  a.viewMode === b.viewMode && a.date.getTime() === b.date.getTime() && a.overrides === b.overrides;

/**
 * `loadDays`: reads days the book does not hold whole (a new version of the book follows). `ahead`: set here, so the
 * book's reads have a new version's figures worked out before they show the new version (see useActivities).
 */
export function useFigures(
  book: BookSummary,
  currentDate: Date,
  viewMode: ViewMode,
  overrides: Overrides,
  loadDays: (range: DayRange) => unknown,
  ahead: MutableRefObject<FiguresAhead | null>,
) {
  const { mirror, version } = book;
  const view = useMemo<BookView>(
    () => ({ viewMode, date: currentDate, today: new Date(), overrides }),
    // A new version of the rows asks again, with the time of asking.
    [viewMode, currentDate, overrides, version],
  );
  const mirrorMissing = useMemo(() => (mirror ? missingDays(mirror, view) : null), [mirror, view]);
  useEffect(() => {
    if (mirrorMissing) void loadDays(mirrorMissing);
  }, [mirrorMissing, loadDays]);
  const inline = useMemo(() => (mirror && !mirrorMissing ? inlineFigures(mirror, view) : null), [mirror, mirrorMissing, view]);

  const [off, setOff] = useState<ShownFigures | null>(null);
  // The figures `off` holds (or is about to hold): the key of their view and version.
  const offKey = useRef('');
  const latest = useRef(view);
  latest.current = view;
  // What was shown last stays until the worker's first answer.
  const last = useRef<ShownFigures>(EMPTY_SHOWN(weekStart(currentDate)));

  /** What shows the worker's figures `reply` of `view`, or null (none to show). */
  const answered = useCallback(
    (view: BookView, reply: OffFigures | MissingDays): (() => void) | null => {
      if (!sameView(latest.current, view)) return null; // a newer request is on its way
      if ('missing' in reply) {
        // The days come in as a new version of the book, which asks again.
        void loadDays(reply.missing);
        return null;
      }
      const key = keyOf(view, reply.version);
      const want = (start: number, end: number) => {
        askBook<FeedPart & { version: number }>({ type: 'feed', view, start, end }).then(
          ({ count, start: from, rows }) =>
            setOff((held) => (held && offKey.current === key ? { ...held, feed: { count, start: from, rows, want } } : held)),
          (e: unknown) => console.error('❌ Failed to read the activity feed:', e),
        );
      };
      return () => {
        offKey.current = key;
        printLogs(reply.logs);
        const { feedPart, chartEmpty } = reply;
        // What did not change keeps the objects drawn last, so its cards are not drawn again; an answer that changed
        // nothing redraws nothing.
        setOff((held) => {
          const before = held ?? last.current;
          const figures = shareUnchanged(before.figures, reply.figures);
          const sunday = shareUnchanged(before.sunday, reply.sunday);
          const rows = shareUnchanged(before.feed.rows, feedPart.rows);
          const sameFeed = rows === before.feed.rows && feedPart.count === before.feed.count && feedPart.start === before.feed.start;
          const period = periodOf(view);
          if (held && figures === before.figures && sunday === before.sunday && sameFeed && chartEmpty === before.chartEmpty && period === before.period)
            return held;
          return { figures, feed: { ...feedPart, rows, want }, sunday, chartEmpty, period };
        });
      };
    },
    [loadDays],
  );

  /** Asks the worker for the figures of `view`; resolves to what shows them, or null (none to show). */
  const ask = useCallback(
    async (view: BookView) =>
      answered(view, await askBook<OffFigures | MissingDays>({ type: 'figures', view, feedEnd: FIRST_FEED_ROWS })),
    [answered],
  );

  // A new version read while the worker holds the rows: its figures for the view on screen, before it is shown. A
  // read asks for them along with its rows, so they come in its answer.
  ahead.current = {
    asked: () => ({ view: { ...latest.current, today: new Date() }, feedEnd: FIRST_FEED_ROWS }),
    figures: async (next, brought) => {
      if (next.mirror) return null; // worked out in line as the page draws it
      if (brought) return answered(brought.asked.view, brought.reply);
      return ask({ ...latest.current, today: new Date() });
    },
  };

  useEffect(() => {
    if (mirror) return;
    if (offKey.current === keyOf(view, version)) return; // worked out ahead of this version
    ask(view).then(
      // The figures redraw most of the page: a transition, drawn in slices.
      (show) => show && startTransition(show),
      (e: unknown) => console.error('❌ Failed to work out the figures:', e),
    );
  }, [mirror, view, version, ask]);

  const shown = inline ?? off ?? last.current;
  last.current = shown;
  return { shown };
}
