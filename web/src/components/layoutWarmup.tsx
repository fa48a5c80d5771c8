// The first layout of text in a size and weight the page has not drawn before is a cold one: WebKit
// asks fontconfig for a face for each family, size and weight, and shapes the glyphs with fonts it
// opens then. In the login overlay's first frame that was 50-100 ms of style and layout, before its
// paint. While the splash waits for the login check the page has nothing else to do, so it lays the
// overlay out once there, hidden, and throws it away: the overlay's own first frame finds its fonts
// resolved (20-40 ms of style and layout).
import { type ReactNode, useEffect, useRef } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { useLatest } from '../hooks/reply';

/**
 * Draws `node` into a hidden host, lays it out and removes it again, all within the calling task:
 * nothing else (a timer, a test, an assistive technology) ever meets it. It is never painted and
 * takes no focus (the host is hidden and inert).
 */
export function layOutHidden(node: ReactNode): void {
  const host = document.createElement('div');
  host.className = 'layout-warmup';
  host.setAttribute('aria-hidden', 'true');
  host.inert = true;
  document.body.appendChild(host);
  const root = createRoot(host);
  try {
    flushSync(() => root.render(node));
    // Reading a box's size runs the style and the layout now.
    void host.firstElementChild?.getBoundingClientRect();
  } finally {
    root.unmount();
    host.remove();
  }
}

/**
 * While `waiting`, once: lays out what `draw` returns, after the frame that shows the page as it
 * stands (the splash), in a task of its own.
 */
export function useLayoutWarmup(waiting: boolean, draw: () => ReactNode): void {
  const done = useRef(false);
  const live = useLatest(draw);
  useEffect(() => {
    if (!waiting || done.current) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        done.current = true;
        layOutHidden(live.current());
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [waiting, live]);
}
