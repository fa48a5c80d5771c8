// Windowing for long lists: of a list in a scrolling container, only the rows in view (and a margin around them)
// are drawn; spacers above and below keep the scroll height. Row height is the average of the rows drawn, the view's
// height the box's own once it is laid out.
import { useCallback, useLayoutEffect, useRef, useState, type UIEvent } from 'react';

const MARGIN_ROWS = 10;

export interface RowWindow {
  /** The first row drawn and the one after the last. */
  start: number;
  end: number;
  /** Heights of the spacers before and after the drawn rows, in px. */
  before: number;
  after: number;
  onScroll: (e: UIEvent<HTMLElement>) => void;
  /** Goes on the element that holds the drawn rows (and nothing else), to measure them. */
  rowsRef: (el: HTMLElement | null) => void;
}

function span(top: number, height: number, rowHeight: number, count: number) {
  const start = Math.max(0, Math.floor(top / rowHeight) - MARGIN_ROWS);
  const end = Math.min(count, Math.ceil((top + height) / rowHeight) + MARGIN_ROWS);
  return { start, end };
}

export function useRowWindow(count: number, guessHeight: number): RowWindow {
  const [view, setView] = useState({ top: 0, height: 800 });
  const [rowHeight, setRowHeight] = useState(guessHeight);
  const rows = useRef<HTMLElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const { start, end } = span(view.top, view.height, rowHeight, count);

  const measure = useCallback(() => {
    const el = rows.current;
    // The scrolling box's own height, once known, in place of the first guess.
    const box = el?.parentElement;
    if (box && box.clientHeight > 0) {
      const height = box.clientHeight;
      setView((held) => (Math.abs(height - held.height) > 1 ? { top: box.scrollTop, height } : held));
    }
    if (!el || el.children.length === 0) return;
    const first = el.children[0].getBoundingClientRect();
    const last = el.children[el.children.length - 1].getBoundingClientRect();
    const measured = (last.bottom - first.top) / el.children.length;
    if (measured > 0) setRowHeight((held) => (Math.abs(measured - held) > 0.5 ? measured : held));
  }, []);

  // The rows and their box are measured when their sizes change, after the page's own layout: measuring them as
  // they are drawn would make the browser lay out the whole page at once inside the drawing.
  const rowsRef = useCallback(
    (el: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      rows.current = el;
      if (!el || typeof ResizeObserver === 'undefined') return;
      observer.current = new ResizeObserver(measure);
      observer.current.observe(el);
      if (el.parentElement) observer.current.observe(el.parentElement);
    },
    [measure],
  );
  // Without a ResizeObserver, measured as drawn.
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined') measure();
  });

  const onScroll = (e: UIEvent<HTMLElement>) => {
    const { scrollTop, clientHeight } = e.currentTarget;
    const next = span(scrollTop, clientHeight, rowHeight, count);
    if (next.start !== start || next.end !== end) setView({ top: scrollTop, height: clientHeight });
  };

  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight, onScroll, rowsRef };
}
