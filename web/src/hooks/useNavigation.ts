// Owns what the page shows: the selected date, day or week view, and the open panel.
// Exposes them with the moves of the header (previous, next, today, a day picked in the week).
// Each move is a transition: the view it opens is drawn in slices between which the page stays
// free for input, and the view on screen stays until the new one is ready.
import { startTransition, useCallback, useState } from 'react';
import type { Panel, ViewMode } from '../types';
import { shiftDays } from '../logic/time';

export function useNavigation() {
  const [viewMode, setViewModeNow] = useState<ViewMode>('day');
  const [activePanel, setActivePanelNow] = useState<Panel>(null);
  const [currentDate, setCurrentDate] = useState(() => new Date());
  const setViewMode = useCallback((mode: ViewMode) => startTransition(() => setViewModeNow(mode)), []);
  const setActivePanel = useCallback((panel: Panel) => startTransition(() => setActivePanelNow(panel)), []);

  const step = viewMode === 'week' ? 7 : 1;
  const selectDay = useCallback((date: Date) => {
    startTransition(() => {
      setCurrentDate(date);
      setViewModeNow('day');
    });
  }, []);
  const togglePanel = useCallback(
    (panel: Exclude<Panel, null>) => startTransition(() => setActivePanelNow((p) => (p === panel ? null : panel))),
    [],
  );

  return {
    viewMode,
    setViewMode,
    activePanel,
    setActivePanel,
    togglePanel,
    currentDate,
    selectDay,
    prev: () => startTransition(() => setCurrentDate((d) => shiftDays(d, -step))),
    next: () => startTransition(() => setCurrentDate((d) => shiftDays(d, step))),
    today: () => {
      startTransition(() => {
        setCurrentDate(new Date());
        setViewModeNow('day');
      });
    },
  };
}
