import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVE_FPS,
  AMBIENT_FPS,
  MotionClock,
  cubicBezier,
  driftTransform,
  ringTransform,
  type MotionPace,
} from '../src/motion';

function fakeElement() {
  return { style: { transform: '' } } as unknown as HTMLElement;
}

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
    expect(ringTransform(0)).toBe('rotate(0.0deg)');
    expect(ringTransform(1200)).toBe('rotate(90.0deg)');
    expect(ringTransform(4800)).toBe('rotate(0.0deg)');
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
  it('turns the ring at the ambient rate, and faster while the pointer is in the window', () => {
    const { env, motion } = clock();
    const ring = fakeElement();
    motion.register(ring, 'ring');
    /** Frames drawn in the next `ms` milliseconds. */
    const sample = (ms: number) => {
      let frames = 0;
      let last = ring.style.transform;
      for (let t = 0; t < ms; t += 10) {
        vi.advanceTimersByTime(10);
        if (ring.style.transform !== last) frames += 1;
        last = ring.style.transform;
      }
      return frames;
    };
    expect(sample(1000)).toBe(AMBIENT_FPS);
    env.pace = 'active';
    sample(300); // the pace takes effect after the frame already planned
    expect(sample(1000)).toBe(ACTIVE_FPS);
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

  it('with reduced motion the layers rest in place', () => {
    const { env, motion } = clock();
    env.reduced = true;
    const ring = fakeElement();
    ring.style.transform = 'rotate(10deg)';
    motion.register(ring, 'ring');
    expect(ring.style.transform).toBe('');
    vi.advanceTimersByTime(5000);
    expect(ring.style.transform).toBe('');
  });
});
