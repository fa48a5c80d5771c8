// Owns the one tooltip of the page. Exposes its state and the api the panels use to show and hide it.
import { useMemo, useState } from 'react';
import type { TooltipState } from '../types';
import { HIDDEN_TOOLTIP, type Anchored, type TooltipApi } from '../components/tooltip';

export function useTooltip(): { tooltip: TooltipState; api: TooltipApi } {
  const [tooltip, setTooltip] = useState<TooltipState>(HIDDEN_TOOLTIP);
  const api: TooltipApi = useMemo(
    () => ({
      setTooltip,
      showInfoTooltip: (e: Anchored, text: string) => {
        const r = e.currentTarget.getBoundingClientRect();
        setTooltip({ visible: true, x: r.left + r.width / 2, y: r.top, type: 'info', infoText: text, category: '', color: '', duration: '' });
      },
      hideTooltip: () => setTooltip((t) => (t.visible ? { ...t, visible: false } : t)),
    }),
    [],
  );
  return { tooltip, api };
}
