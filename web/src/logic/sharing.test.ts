import { describe, expect, it } from 'vitest';
import { shareUnchanged } from './sharing';

describe('shareUnchanged', () => {
  const prev = { a: { n: 1, list: [1, 2] }, b: { at: new Date(5), text: 'x' }, c: [{ k: 1 }, { k: 2 }] };

  it('hands back the previous object when nothing changed, however deep', () => {
    expect(shareUnchanged(prev, structuredClone(prev))).toBe(prev);
  });

  it.each([
    ['a number deep inside', { ...structuredClone(prev), a: { n: 2, list: [1, 2] } }, ['b', 'c'], ['a']],
    ['a date', { ...structuredClone(prev), b: { at: new Date(6), text: 'x' } }, ['a', 'c'], ['b']],
    ['an array grown', { ...structuredClone(prev), c: [{ k: 1 }, { k: 2 }, { k: 3 }] }, ['a', 'b'], ['c']],
    ['a key gone', { a: structuredClone(prev.a), b: { at: new Date(5) }, c: structuredClone(prev.c) }, ['a', 'c'], ['b']],
  ] as const)('shares what did not change beside %s', (_, next, shared, fresh) => {
    const out = shareUnchanged(prev, next) as Record<string, unknown>;
    expect(out).toEqual(next);
    for (const key of shared) expect(out[key]).toBe(prev[key as keyof typeof prev]);
    for (const key of fresh) expect(out[key]).not.toBe(prev[key as keyof typeof prev]);
  });

  it('keeps the unchanged items of a changed array', () => {
    const next = [{ k: 0 }, ...structuredClone(prev.c)];
    const out = shareUnchanged(prev.c, next);
    expect(out).toEqual(next);
    expect(out[1]).not.toBe(prev.c[0]); // items are matched by position
    const edited = [structuredClone(prev.c[0]), { k: 9 }];
    expect(shareUnchanged(prev.c, edited)[0]).toBe(prev.c[0]);
  });
});
