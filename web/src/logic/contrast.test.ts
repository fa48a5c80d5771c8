import { describe, expect, it } from 'vitest';
import { categoryText, contrastRatio, faceFor, parseColor, readableOn } from './contrast';

const ratio = (a: string, b: string) => contrastRatio(parseColor(a)!, parseColor(b)!);

describe('contrast', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#ffffff', 1],
    ['#5a5a6e', '#0f0f18', 2.83],
    ['#828299', '#0f0f18', 5.08],
    ['rgb(0, 212, 212)', '#0a0a10', 10.69],
    ['#0f0f19fa', '#0f0f18', 1],
  ])('measures %s on %s as %f', (fg, bg, expected) => {
    expect(ratio(fg, bg)).toBeCloseTo(expected, 2);
  });

  it.each([
    // colour, backgrounds, result
    ['#06b6d4', ['#0f0f18'], '#06b6d4'], // already reads: kept as it is
    ['#78716c', ['#0f0f18', '#161622', '#14141d'], '#867e79'], // Other's stone grey, lightened
    ['#5a5a6e', ['#0f0f18', '#161622', '#14141d', '#0e1f27'], '#828299'],
    ['#64748b', ['#1e293b'], '#8290a5'],
    ['not a colour', ['#0f0f18'], 'not a colour'],
  ])('raises %s on %j to %s', (color, backgrounds, expected) => {
    const out = readableOn(color, backgrounds);
    expect(out).toBe(expected);
    for (const b of backgrounds) if (parseColor(out)) expect(ratio(out, b)).toBeGreaterThanOrEqual(4.5);
  });

  it('lightens just enough: one step less would not read', () => {
    const out = parseColor(readableOn('#78716c', ['#14141d']))!;
    const dimmer = out.map((v) => v - 2) as [number, number, number];
    expect(contrastRatio(dimmer, parseColor('#14141d')!)).toBeLessThan(4.5);
  });

  it.each([
    ['#ffffff', '#22c55e', '#178841'],
    ['#ffffff', '#4caf50', '#3a863d'],
    ['#ffffff', '#ef4444', '#eb1616'],
    ['#ffffff', '#64748b', '#64748b'],
  ])('darkens the face under %s from %s to %s', (text, face, expected) => {
    expect(faceFor(text, face)).toBe(expected);
    expect(ratio(text, faceFor(text, face))).toBeGreaterThanOrEqual(4.5);
  });

  it('gives every category colour a readable text colour on the cards', () => {
    for (const c of ['#06b6d4', '#8b5cf6', '#d946ef', '#f59e0b', '#14b8a6', '#10b981', '#ec4899', '#84cc16', '#94a3b8', '#a855f7', '#22d3ee', '#3b82f6', '#78716c']) {
      for (const bg of ['#0f0f18', '#161622', '#14141d']) expect(ratio(categoryText(c), bg)).toBeGreaterThanOrEqual(4.5);
    }
  });
});
