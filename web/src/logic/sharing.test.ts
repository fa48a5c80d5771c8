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
    ['a key added', { ...structuredClone(prev), b: { at: new Date(5), text: 'x', more: 1 } }, ['a', 'c'], ['b']],
    ['an array shrunk', { ...structuredClone(prev), c: [{ k: 1 }] }, ['a', 'b'], ['c']],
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

  it('matches rows with ids by id: new rows on top leave the rows below shared, an edited row fresh', () => {
    const rows = [{ id: 3, app: 'Code' }, { id: 2, app: 'Slack' }, { id: 1, app: 'Code' }];
    const next = [{ id: 5, app: 'Mail' }, { id: 4, app: 'Code' }, ...structuredClone(rows)];
    const out = shareUnchanged(rows, next);
    expect(out).toEqual(next);
    expect(out.slice(2)).toEqual(rows);
    for (let i = 0; i < 3; i++) expect(out[i + 2]).toBe(rows[i]);
    const edited = shareUnchanged(rows, [rows[0], { id: 2, app: 'Mail' }, rows[2]].map((r) => structuredClone(r)));
    expect([edited[0] === rows[0], edited[1] === rows[1], edited[2] === rows[2]]).toEqual([true, false, true]);
    // The same ids in the same places hand back the previous list itself.
    expect(shareUnchanged(rows, structuredClone(rows))).toBe(rows);
  });
});
