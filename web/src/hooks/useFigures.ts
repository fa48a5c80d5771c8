// Derives the figures of the selected day or week from the loaded activities. A few rows are worked out in line;
// more go to a worker (figures.worker.ts), so a busy day's figures never hold up the page's own thread. Until the
// worker answers, the figures of the last answer stay on screen, together with the rows they were worked out from.
// Exposes the view's activities, the week's Sunday and the figures with the rows they belong to.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Activity, Overrides, ViewMode } from '../types';
import type { ActivityStore } from '../logic/activityStore';
import { rowsOfDay, rowsOfWeek } from '../logic/activityStore';
import { computeFigures, NO_FIGURES, type Figures, type FiguresRequest, type FiguresRows } from '../logic/figures';
import { addDays, weekStart } from '../logic/time';

/** Up to this many rows the figures take a few milliseconds, so they are worked out in line. */
export const INLINE_ROWS = 1000;

export interface ShownFigures {
  figures: Figures;
  /** The rows the figures (the feed's indexes among them) were worked out from, and their week's Sunday. */
  viewActivities: Activity[];
  sunday: Date;
  /** No rows at all for the charts: neither the period's nor, failing those, any loaded. */
  chartEmpty: boolean;
}

const chartEmptyOf = (r: FiguresRequest) => (r.fallbackSource ?? r.viewActivities).length === 0;

type Reply = { id: number; figures: Figures };

/** The page's one figures worker; null where workers are not to be had (it then works in line). */
let worker: Worker | null | undefined;
let lastId = 0;
/** The rows the worker holds: posted again only when they are other arrays. */
let posted: FiguresRows | null = null;
const waiting = new Map<number, (figures: Figures | null) => void>();

function figuresWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === 'undefined' ? null : new Worker(new URL('../figures.worker.ts', import.meta.url), { type: 'module' });
  } catch (e) {
    console.warn('Figures worker unavailable, working in line:', e);
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event: MessageEvent<Reply>) => {
      const settle = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      settle?.(event.data.figures);
    };
    worker.onerror = (event) => {
      console.warn('Figures worker failed, working in line:', event.message);
      event.preventDefault();
      worker?.terminate();
      worker = null;
      posted = null;
      for (const settle of waiting.values()) settle(null);
      waiting.clear();
    };
  }
  return worker;
}

/** The figures of one request: from the worker when there is one, else worked out here. */
function figuresOff(request: FiguresRequest): Promise<Figures> {
  const w = figuresWorker();
  if (!w) return Promise.resolve(computeFigures(request));
  const id = ++lastId;
  const { viewActivities, fallbackSource, weekRows } = request;
  const same =
    posted !== null &&
    posted.viewActivities === viewActivities &&
    posted.fallbackSource === fallbackSource &&
    (posted.weekRows === weekRows ||
      (posted.weekRows !== null && weekRows !== null && posted.weekRows.every((day, i) => day === weekRows[i])));
  const rows: FiguresRows | null = same ? null : { viewActivities, fallbackSource, weekRows };
  if (rows) posted = rows;
  return new Promise((done) => {
    waiting.set(id, (figures) => done(figures ?? computeFigures(request)));
    w.postMessage({ id, request: { ...request, viewActivities: [], fallbackSource: null, weekRows: null }, rows });
  });
}

const printLogs = (figures: Figures) => {
  for (const line of figures.logs) console.log(...line);
  for (const line of figures.errors) console.error(...line);
};

export function useFigures(store: ActivityStore, currentDate: Date, viewMode: ViewMode, overrides: Overrides) {
  const allActivities = store.list;
  const sunday = useMemo(() => weekStart(currentDate), [currentDate]);
  const viewActivities = useMemo(() => {
    const selected = viewMode === 'day' ? rowsOfDay(store, currentDate) : rowsOfWeek(store, currentDate);
    if (viewMode === 'day' && allActivities.length > 0) {
      console.log('🔍 Filtering activities for date:', currentDate.toDateString());
      console.log('📊 Total activities in database:', allActivities.length);
      console.log('✅ Activities matching current date:', selected.length);
      if (selected.length > 0) console.log('📝 Sample activities:', selected.slice(0, 3));
    }
    return selected;
  }, [store, allActivities, currentDate, viewMode]);

  const request = useMemo<FiguresRequest>(
    () => ({
      viewMode,
      sunday,
      today: new Date(),
      overrides,
      viewActivities,
      fallbackSource: viewActivities.length > 0 ? null : allActivities,
      weekRows:
        viewMode === 'week' && allActivities.length > 0
          ? Array.from({ length: 7 }, (_, i) => rowsOfDay(store, addDays(sunday, i)))
          : null,
    }),
    [store, allActivities, viewActivities, sunday, viewMode, overrides],
  );
  const rows = viewActivities.length > 0 ? viewActivities.length : allActivities.length;
  const inline = rows <= INLINE_ROWS;

  const inlineFigures = useMemo(() => {
    if (!inline) return null;
    const figures = computeFigures(request);
    printLogs(figures);
    return figures;
  }, [inline, request]);

  const [off, setOff] = useState<ShownFigures>({ figures: NO_FIGURES, viewActivities: [], sunday, chartEmpty: true });
  const latest = useRef(request);
  latest.current = request;
  useEffect(() => {
    if (inline) return;
    void figuresOff(request).then((figures) => {
      if (latest.current !== request) return; // a newer request is on its way
      printLogs(figures);
      setOff({ figures, viewActivities: request.viewActivities, sunday: request.sunday, chartEmpty: chartEmptyOf(request) });
    });
  }, [inline, request]);

  const shown = useMemo<ShownFigures>(
    () => (inlineFigures ? { figures: inlineFigures, viewActivities, sunday, chartEmpty: chartEmptyOf(request) } : off),
    [inlineFigures, viewActivities, sunday, request, off],
  );
  return { viewActivities, sunday, shown };
}
