// Where the arrow keys take the keyboard focus inside a chart. Each chart is one stop of the Tab
// order; inside it the keys move between its bars, cells or segments, numbered from 0. Every
// function answers the index to move to, or null for a key that is not the chart's to handle.

/** A row of bars: Left and Right step, Home and End jump to the ends. */
export function rowMove(from: number, count: number, key: string): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowLeft':
      return Math.max(0, from - 1);
    case 'ArrowRight':
      return Math.min(count - 1, from + 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** A grid of `rows` × `cols` cells numbered row by row: the arrows step, Home and End go to the ends of the row. */
export function gridMove(from: number, cols: number, rows: number, key: string): number | null {
  if (cols <= 0 || rows <= 0) return null;
  const row = Math.floor(from / cols);
  const col = from % cols;
  switch (key) {
    case 'ArrowUp':
      return Math.max(0, row - 1) * cols + col;
    case 'ArrowDown':
      return Math.min(rows - 1, row + 1) * cols + col;
    case 'Home':
      return row * cols;
    case 'End':
      return row * cols + cols - 1;
    default: {
      const moved = rowMove(col, cols, key);
      return moved === null ? null : row * cols + moved;
    }
  }
}

/**
 * Columns of stacked segments, `heights[c]` of them in column c, numbered column by column from
 * the bottom of each. Up and Down climb the stack; Left and Right go to the nearest column that
 * has segments, at the same height or its top; Home and End go to the first and last segment.
 */
export function stackMove(from: number, heights: number[], key: string): number | null {
  const total = heights.reduce((sum, h) => sum + h, 0);
  if (total === 0) return null;
  let col = 0;
  let first = 0;
  while (col < heights.length - 1 && from >= first + heights[col]) first += heights[col++];
  const level = from - first;
  const start = (c: number) => heights.slice(0, c).reduce((sum, h) => sum + h, 0);
  switch (key) {
    case 'ArrowUp':
      return first + Math.min(heights[col] - 1, level + 1);
    case 'ArrowDown':
      return first + Math.max(0, level - 1);
    case 'ArrowLeft':
    case 'ArrowRight': {
      const step = key === 'ArrowLeft' ? -1 : 1;
      for (let c = col + step; c >= 0 && c < heights.length; c += step) {
        if (heights[c] > 0) return start(c) + Math.min(heights[c] - 1, level);
      }
      return from;
    }
    case 'Home':
      return 0;
    case 'End':
      return total - 1;
    default:
      return null;
  }
}
