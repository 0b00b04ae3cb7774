import { describe, expect, it } from 'vitest';
import { widgetAnchor } from '../src/window/anchor';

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
    expect(widgetAnchor(position, size, workArea)).toBe(anchor);
  });

  it('scales inset, reach and span with the window (scale 2)', () => {
    const big = { width: 176, height: 176 };
    const area2 = { position: { x: 0, y: 0 }, size: { width: 3840, height: 2080 } };
    // right distance 3840 - (3616 + 176 - 8) = 56 > reach 48; overflow: 3624 + 656 - 8 > 3840
    expect(widgetAnchor({ x: 3616, y: 1000 }, big, area2)).toBe('top-right');
    // right distance 48 = reach (k = 2): near the right edge
    expect(widgetAnchor({ x: 3624, y: 400 }, big, area2)).toBe('top-right');
    // left distance 8 + 40 = 48: near the left edge
    expect(widgetAnchor({ x: 40, y: 400 }, big, area2)).toBe('top-left');
    // at scale 1 the same numbers are beyond reach of the left edge but no overflow either
    expect(widgetAnchor({ x: 40, y: 400 }, orb, area)).toBe('top-left');
    // vertical: span 656 from y 1500 overflows 2080
    expect(widgetAnchor({ x: 1000, y: 1500 }, big, area2)).toBe('bottom-left');
  });
});
