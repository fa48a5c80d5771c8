// The page's side of the activities worker (activities.worker.ts): requests go out by id and come back as
// promises. Where workers are not to be had, or the worker fails, the same book runs in line instead; a failure
// loses the rows the worker held, so it is told to the listeners, which read everything again.
import { ActivityBook, type BookRequest, type ReadUrl } from '../logic/activityBook';

type Reply = { id: number; ok: true; answer: unknown } | { id: number; ok: false; error: string };

interface Waiting {
  resolve: (answer: unknown) => void;
  reject: (reason: string) => void;
}

let worker: Worker | null | undefined;
let inline: ActivityBook | null = null;
let lastId = 0;
const waiting = new Map<number, Waiting>();
const lostListeners = new Set<() => void>();

function lose(why: string) {
  console.warn('Activities worker failed, working in line:', why);
  worker?.terminate();
  worker = null;
  for (const call of waiting.values()) call.reject(`The activities worker failed: ${why}`);
  waiting.clear();
  for (const listener of [...lostListeners]) listener();
}

function bookWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker =
      typeof Worker === 'undefined' ? null : new Worker(new URL('../activities.worker.ts', import.meta.url), { type: 'module' });
  } catch (e) {
    console.warn('Activities worker unavailable, working in line:', e);
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event: MessageEvent<Reply>) => {
      const reply = event.data;
      const call = waiting.get(reply.id);
      waiting.delete(reply.id);
      if (reply.ok) call?.resolve(reply.answer);
      else call?.reject(reply.error);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      lose(event.message);
    };
  }
  return worker;
}

const readInline: ReadUrl = async (url) => {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response.json() as Promise<unknown>;
};

/** The book's answer to `request`. */
export function askBook<T>(request: BookRequest): Promise<T> {
  const w = bookWorker();
  if (!w) {
    inline ??= new ActivityBook(Infinity);
    return inline.answer(request, readInline) as Promise<T>;
  }
  const id = ++lastId;
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (answer: unknown) => void, reject });
    w.postMessage({ id, request });
  });
}

/** Calls `listener` when the worker fails and its rows are gone; returns the function that stops it. */
export function onBookLost(listener: () => void): () => void {
  lostListeners.add(listener);
  return () => {
    lostListeners.delete(listener);
  };
}
