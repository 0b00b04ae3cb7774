import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVE_FPS,
  AMBIENT_FPS,
  DRIFT_FPS,
  MotionClock,
  REST_FPS,
  cubicBezier,
  driftTransform,
  ringAngle,
  type MotionPace,
} from '../src/motion';

/** Just enough of an element for the clock: its inline style. */
function fakeElement() {
  const properties = new Map<string, string>();
  const style = {
    transform: '',
    setProperty: (name: string, value: string) => properties.set(name, value),
    removeProperty: (name: string) => properties.delete(name),
    getPropertyValue: (name: string) => properties.get(name) ?? '',
  };
  return { style } as unknown as HTMLElement;
}

const angleOf = (element: HTMLElement) => element.style.getPropertyValue('--border-angle');

function clock() {
  const env = {
    hidden: false,
    reduced: false,
    pace: 'ambient' as MotionPace,
    listeners: [] as (() => void)[],
  };
  const motion = new MotionClock({
    now: () => Date.now(),
    isHidden: () => env.hidden,
    reducedMotion: () => env.reduced,
    pace: () => env.pace,
    onChange: (listener) => env.listeners.push(listener),
  });
  const change = () => env.listeners.forEach((l) => l());
  return { env, motion, change };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('key frames played by the clock', () => {
  it('border-orbit: a full turn in 4.8 s', () => {
    expect(ringAngle(0)).toBe('0.0deg');
    expect(ringAngle(1200)).toBe('90.0deg');
    expect(ringAngle(4800)).toBe('0.0deg');
  });

  it('drift: from the first key frame to the last in 18 s and back', () => {
    expect(driftTransform(0)).toBe('translate(-2.00%, -2.00%) scale(1.1000) rotate(0.00deg)');
    expect(driftTransform(18_000)).toBe('translate(5.00%, 4.00%) scale(1.1600) rotate(2.00deg)');
    expect(driftTransform(36_000)).toBe(driftTransform(0));
    expect(driftTransform(9000)).toBe(driftTransform(27_000));
  });

  it('ease-in-out is symmetric', () => {
    const ease = cubicBezier(0.42, 0, 0.58, 1);
    expect(ease(0.5)).toBeCloseTo(0.5, 5);
    expect(ease(0.25) + ease(0.75)).toBeCloseTo(1, 5);
  });
});

describe('MotionClock', () => {
  it('turns the ring at the ambient rate, faster while the pointer moves, slower while the orb is idle; the drift keeps its own rate', () => {
    vi.setSystemTime(9000); // mid-leg, where every drift frame moves the layer visibly
    const { env, motion } = clock();
    const ring = fakeElement();
    const aurora = fakeElement();
    motion.register(ring, 'ring');
    motion.register(aurora, 'drift');
    /** Frames drawn in the next `ms` milliseconds, per layer. */
    const sample = (ms: number) => {
      const frames = { ring: 0, drift: 0 };
      let last = { ring: angleOf(ring), drift: aurora.style.transform };
      for (let t = 0; t < ms; t += 10) {
        vi.advanceTimersByTime(10);
        const now = { ring: angleOf(ring), drift: aurora.style.transform };
        if (now.ring !== last.ring) frames.ring += 1;
        if (now.drift !== last.drift) frames.drift += 1;
        last = now;
      }
      return frames;
    };
    expect(sample(2000)).toEqual({ ring: 2 * AMBIENT_FPS, drift: 2 * DRIFT_FPS });
    env.pace = 'active';
    sample(300); // the pace takes effect after the frame already planned
    expect(sample(2000)).toEqual({ ring: 2 * ACTIVE_FPS, drift: 2 * DRIFT_FPS });
    env.pace = 'rest';
    sample(300);
    expect(sample(2000)).toEqual({ ring: 2 * REST_FPS, drift: 2 * DRIFT_FPS });
  });

  it('a timer that fires a little before its frame does not draw that frame twice', () => {
    const { env, motion } = clock();
    env.pace = 'rest';
    const early = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms: number) =>
      early(run, Math.max(1, ms - 1))) as typeof setTimeout);
    const ring = fakeElement();
    motion.register(ring, 'ring');
    const angles: string[] = [];
    for (let t = 0; t < 2000; t += 1) {
      vi.advanceTimersByTime(1);
      if (angleOf(ring) !== angles.at(-1)) angles.push(angleOf(ring));
    }
    // The first entry is the angle painted at registration.
    expect(angles.length - 1).toBe(2 * REST_FPS);
  });

  it('runs only while something is registered, the page is visible and motion is allowed', () => {
    const { env, motion, change } = clock();
    expect(motion.running).toBe(false);
    const unregister = motion.register(fakeElement(), 'drift');
    expect(motion.running).toBe(true);
    env.hidden = true;
    change();
    expect(motion.running).toBe(false);
    env.hidden = false;
    change();
    expect(motion.running).toBe(true);
    env.reduced = true;
    change();
    expect(motion.running).toBe(false);
    env.reduced = false;
    change();
    unregister();
    expect(motion.running).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('with reduced motion the layers rest in place, also when it is asked for while they move', () => {
    const { env, motion, change } = clock();
    const ring = fakeElement();
    const aurora = fakeElement();
    motion.register(ring, 'ring');
    motion.register(aurora, 'drift');
    vi.advanceTimersByTime(1300);
    expect(angleOf(ring)).not.toBe('');
    expect(aurora.style.transform).not.toBe('');
    env.reduced = true;
    change();
    expect(angleOf(ring)).toBe('');
    expect(aurora.style.transform).toBe('');
    vi.advanceTimersByTime(5000);
    expect(angleOf(ring)).toBe('');
    expect(aurora.style.transform).toBe('');
  });
});
