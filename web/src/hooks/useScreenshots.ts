// Owns the Screenshots panel's data: the selected day's screenshots, the count of deleted ones and the full-size view.
// Reloads while the panel is open (on opening, on a new date and every 30 s). Exposes `loadScreenshots`.
import { useCallback, useEffect, useState } from 'react';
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

  const loadScreenshots = useCallback(async () => {
    try {
      const date = live.current;
      const list = parseReply<ScreenshotListItem[]>(await invoke<string>('get_recent_screenshots', { limit: 500 }));
      const kept = screenshotsOfDay(list, date);
      console.log('✅ Filtered to', kept.length, 'screenshots for', date.toDateString());
      setDayScreenshots(kept);
      const stats = parseReply<ScreenshotStatsInfo>(await invoke<string>('get_screenshot_stats'));
      setDeletedScreenshotCount(stats.deleted ?? 0);
    } catch (e) {
      console.error('Failed to load screenshots:', e);
    }
  }, [live]);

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
  const removeScreenshot = useCallback((id: number) => {
    setDayScreenshots((list) => list.filter((s) => s.id !== id));
    setDeletedScreenshotCount((n) => n + 1);
  }, []);

  return {
    dayScreenshots,
    deletedScreenshotCount,
    fullSizeScreenshot,
    setFullSizeScreenshot,
    loadScreenshots,
    removeScreenshot,
  };
}
