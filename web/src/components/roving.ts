// A chart is one stop of the Tab order: of its bars, cells or segments only the last one focused
// (the first at start) can be reached with Tab, and the arrow keys move the focus between them.
// Each shows its detail in the page's tooltip while it is hovered or focused, so a long day adds
// one tab stop per chart and nothing per activity.
import { useState, type KeyboardEvent } from 'react';
import type { Anchored } from './tooltip';

export interface Roving {
  /** Goes on the element that holds the items. */
  onKeyDown: (e: KeyboardEvent<HTMLElement>) => void;
  /** The index of the item Tab reaches, and what makes another one that item (the same function every time). */
  current: number;
  setActive: (index: number) => void;
  /** The props of item `index`, whose detail `show` opens and `hide` closes. */
  item: (
    index: number,
    show: (e: Anchored) => void,
    hide: () => void,
  ) => {
    'data-roving': number;
    tabIndex: number;
    onMouseEnter: (e: Anchored) => void;
    onMouseLeave: () => void;
    onFocus: (e: Anchored) => void;
    onBlur: () => void;
  };
}

/** `move` answers where a key takes the focus from an index, or null for a key the chart leaves alone. */
export function useRovingFocus(count: number, move: (from: number, key: string) => number | null): Roving {
  const [active, setActive] = useState(0);
  const current = Math.min(active, Math.max(0, count - 1));
  return {
    onKeyDown: (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const from = (e.target as HTMLElement).closest<HTMLElement>('[data-roving]');
      if (!from || !e.currentTarget.contains(from)) return;
      const next = move(Number(from.dataset.roving), e.key);
      if (next === null) return;
      e.preventDefault();
      e.currentTarget.querySelector<HTMLElement>(`[data-roving="${next}"]`)?.focus();
    },
    current,
    setActive,
    item: (index, show, hide) => rovingItem(index, current, setActive, show, hide),
  };
}

/** The props of item `index` of a chart whose item `current` Tab reaches (see Roving: current, setActive). */
export function rovingItem(
  index: number,
  current: number,
  setActive: (index: number) => void,
  show: (e: Anchored) => void,
  hide: () => void,
): ReturnType<Roving['item']> {
  return {
    'data-roving': index,
    tabIndex: index === current ? 0 : -1,
    onMouseEnter: show,
    onMouseLeave: hide,
    onFocus: (e) => {
      setActive(index);
      show(e);
    },
    onBlur: hide,
  };
}
