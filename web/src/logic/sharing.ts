// Answers that arrive as fresh copies (from the worker) share with the previous answer every part that did not
// change, so components memoised on those parts skip their redraw.

const hasId = (v: unknown): v is { id: unknown } =>
  typeof v === 'object' && v !== null && !Array.isArray(v) && 'id' in v && v.id !== undefined && v.id !== null;

/**
 * `next`, with every part equal in value to the same part of `prev` replaced by `prev`'s; `prev` itself when the two
 * are equal. Plain objects, arrays and dates are compared by value, everything else by identity.
 */
export function shareUnchanged<T>(prev: unknown, next: T): T {
  if (Object.is(prev, next)) return next;
  if (typeof prev !== 'object' || typeof next !== 'object' || prev === null || next === null) return next;
  if (prev instanceof Date || next instanceof Date) {
    return prev instanceof Date && next instanceof Date && prev.getTime() === next.getTime() ? (prev as T) : next;
  }
  if (Array.isArray(prev) !== Array.isArray(next)) return next;
  // What is built only once a part differs: an answer of a refresh is mostly the previous one, and then nothing new
  // is made of it for the collector.
  if (Array.isArray(next)) {
    const old = prev as unknown[];
    // Rows with ids (a feed a refresh puts new rows at the top of) are matched by id, not by place.
    let byId: Map<unknown, unknown> | null = null;
    let out: unknown[] | null = old.length === next.length ? null : [];
    for (let i = 0; i < next.length; i++) {
      const v: unknown = next[i];
      let match = old[i];
      if (hasId(v) && !(hasId(match) && match.id === v.id)) {
        if (byId === null) {
          byId = new Map();
          for (const o of old) if (hasId(o)) byId.set(o.id, o);
        }
        if (byId.has(v.id)) match = byId.get(v.id);
      }
      const shared = shareUnchanged(match, v);
      if (out === null && shared !== old[i]) out = old.slice(0, i);
      out?.push(shared);
    }
    return (out ?? old) as T;
  }
  if (Object.getPrototypeOf(next) !== Object.prototype || Object.getPrototypeOf(prev) !== Object.prototype) return next;
  const old = prev as Record<string, unknown>;
  const fresh = next as Record<string, unknown>;
  const keys = Object.keys(fresh);
  let out: Record<string, unknown> | null = null;
  for (let k = 0; k < keys.length; k++) {
    const key = keys[k];
    const shared = shareUnchanged(old[key], fresh[key]);
    if (out === null && (shared !== old[key] || !(key in old))) {
      out = {};
      for (let j = 0; j < k; j++) out[keys[j]] = old[keys[j]];
    }
    if (out !== null) out[key] = shared;
  }
  if (out === null && Object.keys(old).length !== keys.length) {
    out = {};
    for (const key of keys) out[key] = old[key];
  }
  return (out ?? old) as T;
}
