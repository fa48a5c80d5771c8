import { describe, expect, it } from 'vitest';
import { breakdownRows, hourFromTimeInput, idleMinutes, scores, thresholdSeconds, versionText, workDayPercent } from './sidebar';

describe('side column figures', () => {
  it.each([
    [16200, 9, 17, 56],
    [144000, 9, 17, 500],
    [3600, 9, 9, 0],
    [3600, 17, 9, 0],
  ])('%d s of work in %d–%d is %d %%', (active, start, end, pct) => expect(workDayPercent(active, start, end)).toBe(pct));

  it('scores against active plus idle time', () => {
    expect(scores(0, 600, 0, 0)).toEqual({ focus: 0, meetings: 0, idle: 100 });
    expect(scores(0, 0, 0, 0)).toEqual({ focus: 0, meetings: 0, idle: 0 });
    expect(scores(300, 100, 100, 100)).toEqual({ focus: 25, meetings: 25, idle: 25 });
  });

  it('breaks time down for categories of a minute or more, eight at most', () => {
    const entries = Array.from({ length: 10 }, (_, i) => ({ category: `c${i}`, color: '', total_seconds: 600 - i, percentage: 10 }));
    entries.push({ category: 'short', color: '', total_seconds: 59, percentage: 1 });
    expect(breakdownRows(entries).map((e) => e.category)).toEqual(['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7']);
    expect(breakdownRows([entries[10]])).toEqual([]);
  });

  it.each([
    [null, 'v0.1.0'],
    [{}, 'v0.1.0'],
    [{ app: { version: '' } }, 'v0.1.0'],
    [{ app: { version: '0.1.0' } }, '0.1.0'],
  ])('version of %o is %s', (config, text) => expect(versionText(config)).toBe(text));
});

describe('settings inputs', () => {
  it.each([
    ['08:30', 8], ['17:00', 17], ['00:00', 0], ['', null], ['7', null], ['ab:00', null], ['25:00', null],
  ])('work hour of %j is %s', (value, hour) => expect(hourFromTimeInput(value)).toBe(hour));

  it.each([[150, 3], [300, 5], [420, 7], [89, 1]])('%d s shows %d min', (s, m) => expect(idleMinutes(s)).toBe(m));
  it.each([[7, 420], [1, 60], [0, 60]])('%d min stores %d s', (m, s) => expect(thresholdSeconds(m)).toBe(s));
});
