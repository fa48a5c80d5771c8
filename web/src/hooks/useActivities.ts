// Owns the page's side of the loaded activities (the activities book's summary: its version, counts and, while
// they are few, the rows themselves), the tracker's health, the category overrides and the All Activity search.
// Runs the activity refresh (every 30 s while the page is shown, on focus and when it is shown again), which asks
// only for the rows recorded since the last read and reads everything again when the program counts other edits
// (category changes, deletions, clean-ups); and the daily clean-up check (every hour). Both start with the first
// full read: which rows the page shows and cleans up depends on who is logged in, which the start-up's login check
// tells.
// The rows themselves go to the book (a worker), answers too large for a script by their address, so the page's
// thread never parses them.
// A day or week older than the newest rows (or a day with more rows than one read brings) is read whole by its
// range when the figures ask for it (`loadDays`).
// Exposes the summary, `loadActivities` (a full read), `loadDays` and `setCategoryOverride`.
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { invoke, invokeAnswer } from '../bridge';
import type { Overrides, TrackingHealth } from '../types';
import { cleanupDue } from '../logic/account';
import { localTimeText } from '../logic/time';
import { EMPTY_STORE } from '../logic/activityStore';
import {
  ACTIVITY_LIMIT,
  type BookSummary,
  type DayRange,
  type FiguresAsked,
  type MissingDays,
  type OffFigures,
  type ReadOutcome,
} from '../logic/activityBook';
import { askBook, onBookLost } from './bookClient';
import { printLogs } from './useFigures';
import { parseReply, useLatest } from './reply';

/** The figures' side of a read (set by useFigures), so that a new version of the book comes with its figures. */
export interface FiguresAhead {
  /** The figures a read asks the book for along with its rows: those of the view on screen. */
  asked: () => FiguresAsked;
  /**
   * Works out the figures of the book `next` ahead of its redraw, or takes those its read `brought` (asked as
   * `asked`); resolves to what puts them on screen, or null.
   */
  figures: (next: BookSummary, brought?: { asked: FiguresAsked; reply: OffFigures | MissingDays }) => Promise<(() => void) | null>;
}

export const OVERRIDES_KEY = 'categoryOverrides';
export const LAST_CLEANUP_KEY = 'lastCleanup';

export const REFRESH_MS = 30_000;
const CLEANUP_CHECK_MS = 60 * 60_000;

function loadOverrides(): Overrides {
  try {
    const text = localStorage.getItem(OVERRIDES_KEY);
    if (text === null) return {};
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'string')) as Overrides;
    }
    throw new Error('not an object');
  } catch (e) {
    console.error('Failed to load category overrides:', e);
    return {};
  }
}

const NOTHING_READ: BookSummary = { version: 0, count: 0, maxId: 0, edits: null, mirror: EMPTY_STORE };

export function useActivities() {
  const [book, setBook] = useState<BookSummary>(NOTHING_READ);
  const held = useRef<BookSummary>(NOTHING_READ);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const [trackingHealth, setTrackingHealth] = useState<TrackingHealth | null>(null);
  const heldHealth = useRef('');
  const [overrides, setOverrides] = useState<Overrides>(loadOverrides);
  const [activitySearch, setActivitySearch] = useState('');
  const [activityPage, setActivityPage] = useState(0);
  const live = useLatest(overrides);

  // Set by the figures (useFigures): works out the figures of a new version of the book before it is shown, and
  // returns what shows them, so the new book and its figures come in one redraw of the page.
  const ahead = useRef<FiguresAhead | null>(null);

  /** A summary of the same version changes nothing (and comes without the rows). */
  const keep = async (next: BookSummary, brought?: Parameters<FiguresAhead['figures']>[1]) => {
    if (next.version === held.current.version) return;
    held.current = next;
    let show: (() => void) | null = null;
    try {
      show = ahead.current ? await ahead.current.figures(next, brought) : null;
    } catch (e) {
      console.error('❌ Failed to work out the figures:', e);
    }
    if (held.current !== next) return; // the book was lost meanwhile
    startTransition(() => {
      setBook(next);
      show?.();
    });
  };

  /** One read; `incremental` asks only for the rows after the highest id held. */
  const read = useCallback(async (incremental: boolean): Promise<void> => {
    const started = performance.now();
    const before = held.current;
    const afterId = incremental && before.edits !== null ? before.maxId : 0;
    try {
      const answer = await invokeAnswer('get_recent_activities', { limit: ACTIVITY_LIMIT, afterId });
      const asked = ahead.current?.asked();
      const outcome = await askBook<ReadOutcome>({ type: 'read', afterId, answer, known: before.version, figures: asked });
      if (outcome.kind === 'reread') {
        console.log('📥 Stored activities were edited - reading them all again');
        return read(false);
      }
      const took = Math.round(performance.now() - started);
      const { summary } = outcome;
      if (afterId !== 0) console.log(`📥 Loaded ${outcome.received} new activities from database (took ${took}ms)`);
      else console.log(`📥 Loaded ${summary.count} activities from database (took ${took}ms)`);
      printLogs(outcome.logs);
      await keep(summary, asked && outcome.figures ? { asked, reply: outcome.figures } : undefined);
    } catch (e) {
      console.error('❌ Failed to load activities:', e);
    }
  }, []);

  /** Reads the whole days of `range` (a day or week the newest rows do not cover) into the book. */
  const readDays = useCallback(async (range: DayRange): Promise<void> => {
    const started = performance.now();
    try {
      const answer = await invokeAnswer('get_activities_between', { from: range.from, to: range.to });
      const outcome = await askBook<ReadOutcome>({ type: 'days', days: range.days, answer, known: held.current.version });
      if (outcome.kind === 'reread') {
        console.log('📥 Stored activities were edited - reading them all again');
        return read(false);
      }
      const took = Math.round(performance.now() - started);
      console.log(`📥 Loaded ${outcome.received} activities of ${range.days[0]} to ${range.days[range.days.length - 1]} (took ${took}ms)`);
      await keep(outcome.summary);
    } catch (e) {
      console.error('❌ Failed to load activities:', e);
    }
  }, [read]);

  /** Reads run one after another, so a merge always starts from what the last read left. */
  const enqueue = useCallback((incremental: boolean) => {
    const run = queue.current.then(() => read(incremental));
    queue.current = run;
    return run;
  }, [read]);

  // Set by the first full read. Before it, whose rows the program would answer is not known yet: a read then
  // would be read again at once, and would hold up the login check behind it in the program's queue.
  const viewerKnown = useRef(false);
  const [cleanupOn, setCleanupOn] = useState(false);
  const loadActivities = useCallback(() => {
    viewerKnown.current = true;
    setCleanupOn(true);
    return enqueue(false);
  }, [enqueue]);
  // The same range asked for again (the figures asking while it is on its way) is read once.
  const daysAsked = useRef('');
  const loadDays = useCallback(
    (range: DayRange) => {
      const key = `${held.current.version}:${range.from}:${range.to}`;
      if (daysAsked.current === key) return queue.current;
      daysAsked.current = key;
      const run = queue.current.then(() => readDays(range));
      queue.current = run;
      return run;
    },
    [readDays],
  );
  const refreshActivities = useCallback(
    () => (viewerKnown.current ? enqueue(true) : Promise.resolve()),
    [enqueue],
  );

  // The worker failed and its rows with it: the book in line reads them all again.
  useEffect(
    () =>
      onBookLost(() => {
        held.current = { ...NOTHING_READ, version: -1 };
        setBook(held.current);
        void loadActivities();
      }),
    [loadActivities],
  );

  useEffect(() => {
    console.log('🔄 Setting up activity auto-refresh (every 30s)...');
    const refresh = () => {
      console.log('🔄 Auto-refresh triggered (30s interval) at', localTimeText(new Date()));
      void refreshActivities();
      invoke<string>('get_tracking_health')
        .then((reply) => {
          const health = parseReply<TrackingHealth>(reply);
          // The page shows whether tracking stalled and what it cannot measure. The heartbeat's time
          // moves on with every answer: a health that changed only that redraws nothing, not even the
          // page's root to find that out (what is held keeps the heartbeat it was drawn with).
          const text = JSON.stringify([
            health.is_healthy,
            health.is_tracking,
            health.status,
            health.missing_sources ?? [],
            health.store_error ?? null,
            health.unsaved_activities ?? 0,
            health.extension_offered ?? false,
            health.screenshots_missing ?? null,
          ]);
          if (text !== heldHealth.current) {
            heldHealth.current = text;
            setTrackingHealth(health);
          }
          if (!health.is_healthy) console.warn('⚠️ Tracking health issue:', health);
        })
        .catch((e) => console.error('Failed to get tracking health:', e));
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') refresh();
    };
    // While the page is hidden (the window closed to the tray or minimised) the timed refresh reads nothing: what it
    // would bring is drawn for no one, and the page refreshes as it is shown again (and on focus). Nothing else
    // waits on it: the clean-up and the cloud settings keep timers of their own, the program syncs on its own, and
    // the health it asks for is shown only on the page.
    const timed = () => {
      if (document.visibilityState !== 'hidden') refresh();
    };
    refresh();
    const timer = setInterval(timed, REFRESH_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [refreshActivities]);

  useEffect(() => {
    if (!cleanupOn) return;
    const runDailyCleanup = async () => {
      if (!cleanupDue(localStorage.getItem(LAST_CLEANUP_KEY), Date.now())) return;
      try {
        console.log('🧹 Running daily cleanup of old activities...');
        console.log('📊 Database stats before cleanup:', parseReply(await invoke<string>('get_db_stats')));
        console.log('✅', await invoke<string>('cleanup_old_activities', { retentionDays: 30 }));
        console.log('📊 Database stats after cleanup:', parseReply(await invoke<string>('get_db_stats')));
        localStorage.setItem(LAST_CLEANUP_KEY, String(Date.now()));
      } catch (e) {
        console.error('Failed to run cleanup:', e);
      }
    };
    void runDailyCleanup();
    const timer = setInterval(() => void runDailyCleanup(), CLEANUP_CHECK_MS);
    return () => clearInterval(timer);
  }, [cleanupOn]);

  const setCategoryOverride = useCallback(
    (appName: string, category: string) => {
      const next = { ...live.current, [appName.toLowerCase()]: category };
      setOverrides(next);
      try {
        localStorage.setItem(OVERRIDES_KEY, JSON.stringify(next));
      } catch (e) {
        console.error('Failed to store category overrides:', e);
      }
      // Queued with the reads, so the program's edit count that the next read brings includes this edit; the
      // rows held take the category here instead of being read again.
      queue.current = queue.current.then(async () => {
        try {
          const reply = await invoke<string>('set_app_category', { appName, category });
          console.log('Category updated:', reply);
          const updated = /^Updated (\d+) /.exec(typeof reply === 'string' ? reply : '');
          if (updated && Number(updated[1]) > 0) {
            await keep(await askBook<BookSummary>({ type: 'category', appName, category, known: held.current.version }));
          }
        } catch (e) {
          console.error('Failed to persist category:', e);
        }
      });
    },
    [live],
  );

  return {
    book,
    ahead,
    loadActivities,
    loadDays,
    trackingHealth,
    overrides,
    setCategoryOverride,
    activitySearch,
    setActivitySearch,
    activityPage,
    setActivityPage,
  };
}
