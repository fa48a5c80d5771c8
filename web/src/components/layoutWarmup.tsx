// The first layout of text in a size and weight the page has not drawn before is a cold one: WebKit
// asks fontconfig for a face for each family, size and weight, and shapes the glyphs with fonts it
// opens then. In the login overlay's first frame that was 50-100 ms of style and layout, before its
// paint; in the day dashboard's first frame, once the overlay goes, 55-115 ms of layout. While the
// page waits (the splash for the login check, the overlay for the user) it has little else to do, so
// it lays out, hidden, what it draws next and throws it away, a piece per task (a card or less,
// 10-40 ms): the real first frames find their fonts resolved (the overlay's: 20-40 ms of style and
// layout; the day's opening: the page's worst timer gap 30-75 ms, where it was 47-182).
import { type ReactNode, useEffect, useRef } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
// The scheduler React itself draws through (react-dom's own dependency): a task at its idle priority waits for
// every render React has queued.
import {
  unstable_cancelCallback as cancelCallback,
  unstable_IdlePriority as IdlePriority,
  unstable_scheduleCallback as scheduleCallback,
} from 'scheduler';
import { useLatest } from '../hooks/reply';

/**
 * A piece of a draw too costly for one task: `node` with only the `index`-th of `count` runs of the elements
 * `selector` matches in it laid out (the others are left out).
 */
export interface PartOf {
  node: ReactNode;
  selector: string;
  index: number;
  count: number;
}

/** `count` draws, each laying out one part of what `draw` returns (see PartOf); none when it returns nothing. */
export function inParts(draw: () => ReactNode, selector: string, count: number): (() => ReactNode | PartOf)[] {
  return Array.from({ length: count }, (_, index) => () => {
    const node = draw();
    return node ? { node, selector, index, count } : null;
  });
}

/**
 * Draws `node` into a hidden host, lays it out and removes it again, all within the calling task:
 * nothing else (a timer, a test, an assistive technology) ever meets it. It is never painted and
 * takes no focus (the host is hidden and inert).
 */
export function layOutHidden(node: ReactNode, only?: Omit<PartOf, 'node'>): void {
  const host = document.createElement('div');
  host.className = 'layout-warmup';
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  document.body.appendChild(host);
  const root = createRoot(host);
  try {
    flushSync(() => root.render(node));
    if (only) {
      const parts = host.querySelectorAll<HTMLElement>(only.selector);
      parts.forEach((el, i) => {
        if (Math.floor((i * only.count) / parts.length) !== only.index) el.style.display = 'none';
      });
    }
    // Reading a box's size runs the style and the layout now.
    void host.firstElementChild?.getBoundingClientRect();
  } finally {
    root.unmount();
    host.remove();
  }
}

/**
 * Runs `step` in tasks of their own, one after a drawn frame, only when React has no work of its own waiting (the
 * scheduler's idle priority) and nothing on the page is animated, so that an answer the page is drawing is never held
 * up by more than one piece; until `step` returns false. Returns the function that stops it.
 */
function inIdlePieces(step: () => boolean): () => void {
  let stopped = false;
  let frame = 0;
  let task: ReturnType<typeof scheduleCallback> | null = null;
  const run = () => {
    // While something on the page moves (the login overlay's fade-in), each of its frames repaints the window: a
    // piece between two of them would hold the page's thread as long as both. Only what ends is waited for: an
    // endless animation would hold the pieces back for good.
    const moving = (a: Animation) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity;
    if (stopped) return;
    if (document.getAnimations().some(moving) || step()) schedule();
  };
  // After the frame that shows the page as it stands.
  function schedule() {
    if (stopped) return;
    frame = requestAnimationFrame(() => {
      task = scheduleCallback(IdlePriority, run);
    });
  }
  schedule();
  return () => {
    stopped = true;
    cancelAnimationFrame(frame);
    if (task) cancelCallback(task);
  };
}

/**
 * While `waiting`: lays out what each of `draws` returns (a draw that returns nothing is passed over), each once and
 * in order, a piece at a time (see inIdlePieces). The draws are those of the latest render; what is left when
 * `waiting` ends is dropped until it begins again.
 */
export function useLayoutWarmup(waiting: boolean, draws: readonly (() => ReactNode | PartOf)[]): void {
  const next = useRef(0);
  const live = useLatest(draws);
  useEffect(() => {
    if (!waiting) return;
    return inIdlePieces(() => {
      const draw = live.current[next.current];
      if (!draw) return false;
      next.current += 1;
      const node = draw();
      if (isPart(node)) layOutHidden(node.node, node);
      else if (node) layOutHidden(node);
      return next.current < live.current.length;
    });
  }, [waiting, live]);
}

function isPart(node: ReactNode | PartOf): node is PartOf {
  return typeof node === 'object' && node !== null && 'selector' in node;
}

/** The parts of the page an overlay covers that are laid out one by one (styles.css: `[data-ahead]`). */
const COVERED_PARTS = ':is(.app-header, .main-layout)[inert] :is(.sidebar, .period-view) > *, .app-header[inert]';

/**
 * While `covered` (an overlay over the header and the dashboard, which are then neither laid out nor painted), lays
 * the covered parts out one at a time, still unpainted, so that the frame that takes the overlay away has only to
 * paint them: laid out all at once there, they held the page's thread for 40-70 ms of style and layout.
 */
export function useCoveredLayout(covered: boolean): void {
  useEffect(() => {
    if (!covered) return;
    return inIdlePieces(() => {
      const part = [...document.querySelectorAll<HTMLElement>(COVERED_PARTS)].find((el) => !el.hasAttribute('data-ahead'));
      if (!part) return false;
      part.setAttribute('data-ahead', '');
      // Reading a box's size runs the style and the layout now.
      void part.getBoundingClientRect();
      return true;
    });
  }, [covered]);
}
