// Small helpers the page's hooks share.
import { useCallback, useRef } from 'react';

/** Object replies arrive as JSON text; anything else is taken as it is. */
export function parseReply<T>(reply: unknown): T {
  return (typeof reply === 'string' ? JSON.parse(reply) : reply) as T;
}

/** A ref that always holds the value of the latest render, for timers and replies that outlive it. */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

/** A function that stays the same across renders and calls the latest render's `fn`: a memoised card given it is not
 * drawn again because its handler is a new closure. */
export function useStable<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useLatest(fn);
  return useCallback((...args: A) => ref.current(...args), [ref]);
}
