import { describe, expect, it } from 'vitest';
import { movedPastDragThreshold } from '../src/views/drag-press';

describe('movedPastDragThreshold', () => {
  it.each([
    [0, 0, false],
    [4, 0, false],
    [0, -4.9, false],
    [3, 4, true], // exactly the distance, on a slant
    [-5, 0, true],
    [40, 30, true],
  ])('moved by (%d, %d): %s', (dx, dy, drags) => {
    expect(movedPastDragThreshold({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy })).toBe(drags);
  });
});
