// Owns what the page shows: the selected date, day or week view, and the open panel.
// Exposes them with the moves of the header (previous, next, today, a day picked in the week).
import { useCallback, useState } from 'react';
import type { Panel, ViewMode } from '../types';
import { shiftDays } from '../logic/time';

export function useNavigation() {
  const [viewMode, setViewMode] = useState<ViewMode>('day');
  const [activePanel, setActivePanel] = useState<Panel>(null);
  const [currentDate, setCurrentDate] = useState(() => new Date());

  const step = viewMode === 'week' ? 7 : 1;
  const selectDay = useCallback((date: Date) => {
    setCurrentDate(date);
    setViewMode('day');
  }, []);
  const togglePanel = useCallback((panel: Exclude<Panel, null>) => setActivePanel((p) => (p === panel ? null : panel)), []);

  return {
    viewMode,
    setViewMode,
    activePanel,
    setActivePanel,
    togglePanel,
    currentDate,
    selectDay,
    prev: () => setCurrentDate((d) => shiftDays(d, -step)),
    next: () => setCurrentDate((d) => shiftDays(d, step)),
    today: () => {
      setCurrentDate(new Date());
      setViewMode('day');
    },
  };
}
