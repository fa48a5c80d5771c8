// Escape closes the topmost thing that can be closed: the tooltip, the full-size screenshot, the
// header's mini login, then the open panel. The keyboard focus goes back to the button that opens
// what was closed, so a keyboard user stays where they were.
import { useEffect, useRef } from 'react';
import type { Panel } from '../types';

export interface EscapeTargets {
  tooltipShown: boolean;
  hideTooltip: () => void;
  fullSizeShown: boolean;
  closeFullSize: () => void;
  miniLoginShown: boolean;
  closeMiniLogin: () => void;
  activePanel: Panel;
  closePanel: () => void;
}

function focusLater(selector: string) {
  requestAnimationFrame(() => document.querySelector<HTMLElement>(selector)?.focus());
}

export function useEscape(targets: EscapeTargets) {
  const current = useRef(targets);
  current.current = targets;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const t = current.current;
      if (t.tooltipShown) {
        t.hideTooltip();
      } else if (t.fullSizeShown) {
        t.closeFullSize();
      } else if (t.miniLoginShown) {
        t.closeMiniLogin();
        focusLater('.login-cta-header');
      } else if (t.activePanel) {
        const panel = t.activePanel;
        t.closePanel();
        focusLater(`[data-panel="${panel}"]`);
      } else {
        return;
      }
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
}
