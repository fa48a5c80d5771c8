// Owns the Screenshots panel's data: the selected day's screenshots, the count of deleted ones and the full-size view.
// Reloads while the panel is open (on opening, on a new date and every 30 s). Exposes `loadScreenshots`.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { Panel, ScreenshotListItem, ScreenshotStatsInfo } from '../types';
import { screenshotsOfDay } from '../logic/panels';
import { REFRESH_MS } from './useActivities';
import { parseReply, useLatest } from './reply';

export interface FullSizeScreenshot {
  imageData: string;
  screenshot: ScreenshotListItem;
}

export function useScreenshots(activePanel: Panel, currentDate: Date) {
  const [dayScreenshots, setDayScreenshots] = useState<ScreenshotListItem[]>([]);
  const [deletedScreenshotCount, setDeletedScreenshotCount] = useState(0);
  const [fullSizeScreenshot, setFullSizeScreenshot] = useState<FullSizeScreenshot | null>(null);
  const live = useLatest(currentDate);
  // What the panel shows, as last set: the same list or count again (the panel's 30 s reload, most of
  // the time) sets nothing, so nothing is drawn again, not even the page's root.
  const shown = useRef({ list: [] as ScreenshotListItem[], text: '[]', deleted: 0 });
  const showList = useCallback((list: ScreenshotListItem[]) => {
    const text = JSON.stringify(list);
    if (text === shown.current.text) return;
    shown.current = { ...shown.current, list, text };
    setDayScreenshots(list);
  }, []);
  const showDeleted = useCallback((deleted: number) => {
    if (deleted === shown.current.deleted) return;
    shown.current = { ...shown.current, deleted };
    setDeletedScreenshotCount(deleted);
  }, []);

  const loadScreenshots = useCallback(async () => {
    try {
      const date = live.current;
      const list = parseReply<ScreenshotListItem[]>(await invoke<string>('get_recent_screenshots', { limit: 500 }));
      const kept = screenshotsOfDay(list, date);
      console.log('✅ Filtered to', kept.length, 'screenshots for', date.toDateString());
      showList(kept);
      const stats = parseReply<ScreenshotStatsInfo>(await invoke<string>('get_screenshot_stats'));
      showDeleted(stats.deleted ?? 0);
    } catch (e) {
      console.error('Failed to load screenshots:', e);
    }
  }, [live, showList, showDeleted]);

  useEffect(() => {
    if (activePanel !== 'screenshots') return;
    console.log('🔄 Date changed, reloading screenshots for:', currentDate.toISOString().split('T')[0]);
    void loadScreenshots();
    const timer = setInterval(() => {
      console.log('🔄 Auto-refreshing screenshot view...');
      void loadScreenshots();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [activePanel, currentDate, loadScreenshots]);

  /** A screenshot deleted from the panel leaves the list and counts as deleted. */
  const removeScreenshot = useCallback(
    (id: number) => {
      showList(shown.current.list.filter((s) => s.id !== id));
      showDeleted(shown.current.deleted + 1);
    },
    [showList, showDeleted],
  );

  return {
    dayScreenshots,
    deletedScreenshotCount,
    fullSizeScreenshot,
    setFullSizeScreenshot,
    loadScreenshots,
    removeScreenshot,
  };
}
