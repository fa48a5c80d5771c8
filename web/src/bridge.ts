// The page's only road to the program.
//
// A call posts {id, cmd, args} as JSON text to the window's "zarno" script message handler; the
// program answers by calling window.__zarnoBridge.settle(id, ok, value), where value is the
// command's JSON result when ok is true and its error text otherwise. A large result does not come
// with that call: the program calls window.__zarnoBridge.fetch(id, url) and the page fetches
// the result's JSON text from the program's own scheme (once; the address is good for one read). A call made with
// `invokeAnswer` gets that address itself instead, so a worker can read and parse the answer off the page's thread.
// Events from the program arrive through window.__zarnoBridge.emit(name, payload).

type Handler = (payload: unknown) => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
  /** Set for `invokeAnswer`: takes the address of an answer to fetch, unread. */
  byUrl?: (url: string) => void;
}

interface ZarnoBridge {
  settle(id: number, ok: boolean, value: unknown): void;
  fetch(id: number, url: string): void;
  emit(name: string, payload: unknown): void;
}

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    __zarnoBridge?: ZarnoBridge;
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

export const NO_BRIDGE_ERROR =
  'The Zarno program is not connected: this page only works inside the Zarno window';

const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<Handler>>();
let nextId = 1;

window.__zarnoBridge = {
  settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(typeof value === 'string' ? value : JSON.stringify(value));
  },
  fetch(id, url) {
    const waiting = pending.get(id);
    if (waiting?.byUrl) {
      pending.delete(id);
      waiting.byUrl(url);
      return;
    }
    // Read also when the call is no longer waiting, so the program lets the answer go.
    const read = fetch(url, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error(`status ${response.status}`);
      return response.json() as Promise<unknown>;
    });
    const call = pending.get(id);
    if (!call) {
      read.catch(() => undefined);
      return;
    }
    pending.delete(id);
    read.then(call.resolve, (e: unknown) => call.reject(`Failed to read the answer: ${String(e)}`));
  },
  emit(name, payload) {
    for (const handler of [...(listeners.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (e) {
        console.error(`❌ Handler of event "${name}" failed:`, e);
      }
    }
  },
};

/** Calls the program's command `cmd`; rejects with the command's error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>(cmd, args, (resolve, reject) => ({ resolve: resolve as (value: unknown) => void, reject }));
}

/** An answer as it came: its value, or the address of a large one, to be fetched once (its JSON text). */
export type Answer = { value: unknown } | { url: string };

/** Calls `cmd` like `invoke`, but leaves a large answer unread: the caller fetches its address. */
export function invokeAnswer(cmd: string, args: Record<string, unknown> = {}): Promise<Answer> {
  return call<Answer>(cmd, args, (resolve, reject) => ({
    resolve: (value) => resolve({ value }),
    reject,
    byUrl: (url) => resolve({ url }),
  }));
}

function call<T>(
  cmd: string,
  args: Record<string, unknown>,
  waiting: (resolve: (value: T) => void, reject: (reason: string) => void) => Pending,
): Promise<T> {
  const handler = window.webkit?.messageHandlers?.zarno;
  if (!handler) return Promise.reject(NO_BRIDGE_ERROR);
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, waiting(resolve, reject));
    try {
      handler.postMessage(JSON.stringify({ id, cmd, args }));
    } catch (e) {
      pending.delete(id);
      reject(`Failed to send command ${cmd}: ${String(e)}`);
    }
  });
}

/** Subscribes to the program's event `event`; returns the function that unsubscribes. */
export function listen(event: string, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => {
    listeners.get(event)?.delete(handler);
  };
}
