// Small helpers the page's hooks share.
import { useRef } from 'react';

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
