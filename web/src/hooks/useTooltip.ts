// Owns the one tooltip of the page. Exposes its state and the api the panels use to show and hide it.
import { useMemo, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { TooltipState } from '../types';
import { HIDDEN_TOOLTIP, type TooltipApi } from '../components/tooltip';

export function useTooltip(): { tooltip: TooltipState; api: TooltipApi } {
  const [tooltip, setTooltip] = useState<TooltipState>(HIDDEN_TOOLTIP);
  const api: TooltipApi = useMemo(
    () => ({
      setTooltip,
      showInfoTooltip: (e: ReactMouseEvent<HTMLElement>, text: string) => {
        const r = e.currentTarget.getBoundingClientRect();
        setTooltip({ visible: true, x: r.left + r.width / 2, y: r.top, type: 'info', infoText: text, category: '', color: '', duration: '' });
      },
      hideTooltip: () => setTooltip((t) => ({ ...t, visible: false })),
    }),
    [],
  );
  return { tooltip, api };
}
