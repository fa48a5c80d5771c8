import { describe, expect, it } from 'vitest';
import { gridMove, rowMove, stackMove } from './chartKeys';

describe('arrow keys inside a chart', () => {
  it.each([
    [0, 'ArrowLeft', 0],
    [5, 'ArrowLeft', 4],
    [5, 'ArrowRight', 6],
    [23, 'ArrowRight', 23],
    [9, 'Home', 0],
    [9, 'End', 23],
    [9, 'ArrowUp', null],
    [9, 'Tab', null],
  ])('a row of 24 bars: %i %s → %s', (from, key, to) => {
    expect(rowMove(from, 24, key)).toBe(to);
  });

  it.each([
    [0, 'ArrowUp', 0],
    [0, 'ArrowLeft', 0],
    [23, 'ArrowRight', 23], // the end of a row does not wrap onto the next
    [24, 'ArrowLeft', 24],
    [30, 'ArrowUp', 6],
    [30, 'ArrowDown', 54],
    [150, 'ArrowDown', 150], // the last row, Saturday
    [30, 'Home', 24],
    [30, 'End', 47],
    [30, 'Enter', null],
  ])('a 7 × 24 grid: %i %s → %s', (from, key, to) => {
    expect(gridMove(from, 24, 7, key)).toBe(to);
  });

  // Columns of 2, 0, 0, 3 and 1 segments: indices 0-1, none, none, 2-4, 5.
  const heights = [2, 0, 0, 3, 1];
  it.each([
    [0, 'ArrowUp', 1],
    [1, 'ArrowUp', 1],
    [1, 'ArrowDown', 0],
    [1, 'ArrowRight', 3], // over the empty columns, at the same height
    [4, 'ArrowLeft', 1], // from the top of a taller stack to the top of a lower one
    [4, 'ArrowRight', 5],
    [5, 'ArrowRight', 5],
    [0, 'ArrowLeft', 0],
    [3, 'Home', 0],
    [3, 'End', 5],
    [3, 'PageDown', null],
  ])('stacks of segments: %i %s → %s', (from, key, to) => {
    expect(stackMove(from, heights, key)).toBe(to);
  });

  it('leaves the keys alone in an empty chart', () => {
    expect(rowMove(0, 0, 'ArrowRight')).toBeNull();
    expect(gridMove(0, 0, 7, 'ArrowRight')).toBeNull();
    expect(stackMove(0, [0, 0], 'ArrowRight')).toBeNull();
  });
});
