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
  if (Array.isArray(next)) {
    const old = prev as unknown[];
    // Rows with ids (a feed a refresh puts new rows at the top of) are matched by id, not by place.
    const byId = new Map<unknown, unknown>();
    for (const v of old) if (hasId(v)) byId.set(v.id, v);
    const out = next.map((v, i) => shareUnchanged(hasId(v) && byId.has(v.id) ? byId.get(v.id) : old[i], v));
    const same = old.length === out.length && out.every((v, i) => v === old[i]);
    return (same ? old : out) as T;
  }
  if (Object.getPrototypeOf(next) !== Object.prototype || Object.getPrototypeOf(prev) !== Object.prototype) return next;
  const old = prev as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  let same = Object.keys(old).length === Object.keys(next).length;
  for (const [key, v] of Object.entries(next)) {
    const shared = shareUnchanged(old[key], v);
    out[key] = shared;
    if (shared !== old[key] || !(key in old)) same = false;
  }
  return (same ? old : out) as T;
}
