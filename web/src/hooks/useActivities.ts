// Owns the loaded activities (an ActivityStore: the list, its days and what was last read), the tracker's health,
// the category overrides and the All Activity search. Runs the activity refresh (now, every 30 s, on focus and when
// the page becomes visible), which asks only for the rows recorded since the last read and reads everything again
// when the program counts other edits (category changes, deletions, clean-ups); and the daily clean-up check (now and
// every hour). Exposes the store, its list, `loadActivities` (a full read) and `setCategoryOverride`.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { Activity, Overrides, TrackingHealth } from '../types';
import { cleanupDue } from '../logic/account';
import { parseInstant } from '../logic/time';
import { applyAppCategory, EMPTY_STORE, mergeNewRows, storeOf, type ActivityStore } from '../logic/activityStore';
import { parseReply, useLatest } from './reply';

export const OVERRIDES_KEY = 'categoryOverrides';
export const LAST_CLEANUP_KEY = 'lastCleanup';

const ACTIVITY_LIMIT = 10000;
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

const localTimeText = (ms: number) => new Date(ms).toLocaleString();

function logTimeRange(list: Activity[]) {
  if (list.length === 0) {
    console.warn('⚠️  No activities in database - tracking may not be started');
    return;
  }
  const latest = list[0];
  const earliest = list[list.length - 1];
  const latestMs = parseInstant(latest.timestamp);
  const earliestMs = parseInstant(earliest.timestamp);
  const ageSeconds = Math.floor((Date.now() - latestMs) / 1000);
  console.log('🕐 Activity time range:', {
    earliest: `${earliest.app_name} at ${localTimeText(earliestMs)}`,
    latest: `${latest.app_name} at ${localTimeText(latestMs)} (${ageSeconds}s ago)`,
    spanHours: Math.floor((latestMs - earliestMs) / 3_600_000),
  });
  if (ageSeconds > 300) console.warn(`⚠️  Latest activity is ${ageSeconds}s old - tracking may have stopped!`);
}

export function useActivities() {
  const [store, setStore] = useState<ActivityStore>(EMPTY_STORE);
  const held = useRef<ActivityStore>(EMPTY_STORE);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const [trackingHealth, setTrackingHealth] = useState<TrackingHealth | null>(null);
  const [overrides, setOverrides] = useState<Overrides>(loadOverrides);
  const [activitySearch, setActivitySearch] = useState('');
  const [activityPage, setActivityPage] = useState(0);
  const live = useLatest(overrides);

  const keep = (next: ActivityStore) => {
    held.current = next;
    setStore(next);
  };

  /** One read; `incremental` asks only for the rows after the highest id held. */
  const read = useCallback(async (incremental: boolean) => {
    const started = performance.now();
    const before = held.current;
    const afterId = incremental && before.edits !== null ? before.maxId : 0;
    try {
      const reply = await invoke<unknown>('get_recent_activities', { limit: ACTIVITY_LIMIT, afterId });
      const parsed = Array.isArray(reply) ? reply : parseReply<unknown>(reply);
      let next: ActivityStore;
      if (Array.isArray(parsed)) {
        next = storeOf(parsed as Activity[], null); // a program that answers the whole list every time
      } else {
        const { edits, activities } = parsed as { edits: number; activities: Activity[] };
        if (afterId === 0) next = storeOf(activities, edits);
        else if (edits !== before.edits) {
          console.log('📥 Stored activities were edited - reading them all again');
          return read(false);
        } else next = mergeNewRows(before, activities, ACTIVITY_LIMIT);
        const took = Math.round(performance.now() - started);
        if (afterId !== 0) console.log(`📥 Loaded ${activities.length} new activities from database (took ${took}ms)`);
      }
      if (afterId === 0) {
        console.log(`📥 Loaded ${next.list.length} activities from database (took ${Math.round(performance.now() - started)}ms)`);
      }
      logTimeRange(next.list);
      keep(next);
    } catch (e) {
      console.error('❌ Failed to load activities:', e);
    }
  }, []);

  /** Reads run one after another, so a merge always starts from what the last read left. */
  const enqueue = useCallback((incremental: boolean) => {
    const run = queue.current.then(() => read(incremental));
    queue.current = run;
    return run;
  }, [read]);

  const loadActivities = useCallback(() => enqueue(false), [enqueue]);
  const refreshActivities = useCallback(() => enqueue(true), [enqueue]);

  useEffect(() => {
    console.log('🔄 Setting up activity auto-refresh (every 30s)...');
    const refresh = () => {
      console.log('🔄 Auto-refresh triggered (30s interval) at', new Date().toLocaleTimeString());
      void refreshActivities();
      invoke<string>('get_tracking_health')
        .then((reply) => {
          const health = parseReply<TrackingHealth>(reply);
          // The same health again redraws nothing.
          setTrackingHealth((held) => (held && JSON.stringify(held) === JSON.stringify(health) ? held : health));
          if (!health.is_healthy) console.warn('⚠️ Tracking health issue:', health);
        })
        .catch((e) => console.error('Failed to get tracking health:', e));
    };
    const onVisible = () => {
      if (document.visibilityState === 'visible') refresh();
    };
    refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [refreshActivities]);

  useEffect(() => {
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
  }, []);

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
          if (updated && Number(updated[1]) > 0) keep(applyAppCategory(held.current, appName, category));
        } catch (e) {
          console.error('Failed to persist category:', e);
        }
      });
    },
    [live],
  );

  return {
    store,
    allActivities: store.list,
    loadActivities,
    trackingHealth,
    overrides,
    setCategoryOverride,
    activitySearch,
    setActivitySearch,
    activityPage,
    setActivityPage,
  };
}
