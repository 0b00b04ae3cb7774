import { describe, expect, it } from 'vitest';
import { anchorBeforeExpand, widgetAnchor } from '../src/window/anchor';

const area = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } };
const orb = { width: 88, height: 88 };

describe('widgetAnchor', () => {
  it.each([
    // position, size, work area, anchor
    [{ x: 1000, y: 500 }, orb, area, 'top-left'], // all beyond reach, no overflow
    [{ x: 1836, y: 500 }, orb, area, 'top-right'], // right distance 0
    [{ x: -4, y: -4 }, orb, area, 'top-left'], // snapped to the top-left corner
    [{ x: 1836, y: 956 }, orb, area, 'bottom-right'],
    [{ x: -4, y: 956 }, orb, area, 'bottom-left'],
    [{ x: 1700, y: 500 }, orb, area, 'top-right'], // 1704 + 324 > 1920: overflow to the left
    [{ x: 1000, y: 800 }, orb, area, 'bottom-left'], // 804 + 324 > 1040
    [{ x: 20, y: 20 }, orb, area, 'top-left'], // 24 = reach: still near
    [{ x: 21, y: 500 }, orb, area, 'top-left'], // 25 > reach, no overflow
    // tie between left and right goes to left (a work area barely wider than the orb)
    [{ x: 0, y: 0 }, orb, { position: { x: 0, y: 0 }, size: { width: 88, height: 1040 } }, 'top-left'],
    // tie between top and bottom goes to top
    [{ x: 500, y: 0 }, orb, { position: { x: 0, y: 0 }, size: { width: 1920, height: 88 } }, 'top-left'],
    // a second monitor to the right
    [{ x: 1916, y: 100 }, orb, { position: { x: 1920, y: 0 }, size: { width: 1280, height: 1000 } }, 'top-left'],
  ])('orb at %o', (position, size, workArea, anchor) => {
    expect(widgetAnchor(position, size, workArea, 1)).toBe(anchor);
  });

  it('scales inset, reach and span with the window (scale 2)', () => {
    const big = { width: 176, height: 176 };
    const area2 = { position: { x: 0, y: 0 }, size: { width: 3840, height: 2080 } };
    // right distance 3840 - (3616 + 176 - 8) = 56 > reach 48; overflow: 3624 + 656 - 8 > 3840
    expect(widgetAnchor({ x: 3616, y: 1000 }, big, area2, 2)).toBe('top-right');
    // right distance 48 = reach (k = 2): near the right edge
    expect(widgetAnchor({ x: 3624, y: 400 }, big, area2, 2)).toBe('top-right');
    // left distance 8 + 40 = 48: near the left edge
    expect(widgetAnchor({ x: 40, y: 400 }, big, area2, 2)).toBe('top-left');
    // at scale 1 the same numbers are beyond reach of the left edge but no overflow either
    expect(widgetAnchor({ x: 40, y: 400 }, orb, area, 1)).toBe('top-left');
    // vertical: span 656 from y 1500 overflows 2080
    expect(widgetAnchor({ x: 1000, y: 1500 }, big, area2, 2)).toBe('bottom-left');
  });
});

describe('anchorBeforeExpand', () => {
  const monitor = (scaleFactor: number, workArea = area) => ({
    position: workArea.position,
    size: { width: workArea.size.width, height: workArea.size.height + 40 },
    workArea,
    scaleFactor,
  });
  const area2 = { position: { x: 0, y: 0 }, size: { width: 3840, height: 2080 } };

  it.each<[string, Parameters<typeof anchorBeforeExpand>[0], string | null]>([
    ['the orb, free on the screen', { monitor: monitor(1), position: { x: 1000, y: 500 }, size: orb }, 'top-left'],
    ['the orb against the right edge', { monitor: monitor(1), position: { x: 1836, y: 500 }, size: orb }, 'top-right'],
    [
      'the orb at scale 2 against the right edge',
      { monitor: monitor(2, area2), position: { x: 3624, y: 400 }, size: { width: 176, height: 176 } },
      'top-right',
    ],
    // 90 × 90 is still the orb (the native side's own slack of 2)
    [
      'a 90 × 90 window',
      { monitor: monitor(1), position: { x: 1000, y: 500 }, size: { width: 90, height: 90 } },
      'top-left',
    ],
    // The card on screen: measuring it as if it were the orb would flip the anchor to bottom-right.
    [
      'the expanded window at scale 1',
      { monitor: monitor(1), position: { x: 1000, y: 500 }, size: { width: 328, height: 328 } },
      null,
    ],
    [
      'the expanded window at scale 2',
      { monitor: monitor(2, area2), position: { x: 2000, y: 1000 }, size: { width: 656, height: 656 } },
      null,
    ],
    [
      'the orb window at scale 2 read as scale 1 is too big to be the orb',
      { monitor: monitor(1, area2), position: { x: 2000, y: 1000 }, size: { width: 176, height: 176 } },
      null,
    ],
    ['no monitor', { monitor: null, position: { x: 1000, y: 500 }, size: orb }, null],
    ['no position', { monitor: monitor(1), size: orb }, null],
    ['no size', { monitor: monitor(1), position: { x: 1000, y: 500 } }, null],
    ['a scale factor of 0', { monitor: monitor(0), position: { x: 1000, y: 500 }, size: orb }, null],
  ])('%s', (_name, reading, anchor) => {
    expect(anchorBeforeExpand(reading)).toBe(anchor);
  });
});
