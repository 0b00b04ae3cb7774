import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVE_FPS,
  AMBIENT_FPS,
  CARD_REST_AFTER_MS,
  CARD_STOP_AFTER_MS,
  DRIFT_FPS,
  MotionClock,
  ORB_STOP_AFTER_MS,
  REST_FPS,
  cubicBezier,
  driftTransform,
  motionPace,
  ringAngleAfter,
  type MotionPace,
  type MotionScene,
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
    scene: { panel: 'card', orbIdle: false } as MotionScene,
    listeners: [] as (() => void)[],
  };
  const motion = new MotionClock({
    now: () => Date.now(),
    isHidden: () => env.hidden,
    reducedMotion: () => env.reduced,
    scene: () => env.scene,
    onChange: (listener) => env.listeners.push(listener),
  });
  const change = () => env.listeners.forEach((l) => l());
  return { env, motion, change };
}

/**
 * Frames drawn in the next `ms` milliseconds, per layer, as changes of what the clock
 * wrote; `during` runs every 10 ms (a pointer that keeps moving, say).
 */
function frameCounter(ring: HTMLElement, aurora?: HTMLElement) {
  return (ms: number, during?: () => void) => {
    const frames = { ring: 0, drift: 0 };
    let last = { ring: angleOf(ring), drift: aurora?.style.transform };
    for (let t = 0; t < ms; t += 10) {
      during?.();
      vi.advanceTimersByTime(10);
      const now = { ring: angleOf(ring), drift: aurora?.style.transform };
      if (now.ring !== last.ring) frames.ring += 1;
      if (now.drift !== last.drift) frames.drift += 1;
      last = now;
    }
    return frames;
  };
}

/** How far the ring turned forward from one `--border-angle` to the next, in degrees. */
function degreesBetween(from: string, to: string): number {
  return (((parseFloat(to) - parseFloat(from)) % 360) + 360) % 360;
}

/** The ring's turn over the next `ms` milliseconds: its speed and its largest step. */
function turning(ring: HTMLElement, ms: number, during?: () => void) {
  let last = angleOf(ring);
  let turned = 0;
  let largestStep = 0;
  for (let t = 0; t < ms; t += 10) {
    during?.();
    vi.advanceTimersByTime(10);
    const step = degreesBetween(last, angleOf(ring));
    turned += step;
    largestStep = Math.max(largestStep, step);
    last = angleOf(ring);
  }
  return { degreesPerSecond: (turned * 1000) / ms, largestStep };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

describe('key frames played by the clock', () => {
  it('border-orbit: a full turn in 4.8 s, slower at a lower speed', () => {
    expect(ringAngleAfter(0, 1200)).toBe(90);
    expect(ringAngleAfter(0, 4800)).toBe(0);
    expect(ringAngleAfter(300, 1200)).toBe(30);
    expect(ringAngleAfter(90, 2400, 0.5)).toBe(180);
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

describe('motionPace: how lively the motions are, from the time since someone was last here', () => {
  const orb: MotionScene = { panel: 'orb', orbIdle: false };
  const idleOrb: MotionScene = { panel: 'orb', orbIdle: true };
  const card: MotionScene = { panel: 'card', orbIdle: false };
  const cases: [string, number, MotionScene, MotionPace][] = [
    ['the pointer just moved over the orb', 0, orb, 'active'],
    ['the pointer just moved over the card', 999, card, 'active'],
    ['the orb under a resting pointer', 1000, orb, 'ambient'],
    ['the dimmed orb', 1000, idleOrb, 'rest'],
    ['the dimmed orb, a little before it stops', ORB_STOP_AFTER_MS - 1, idleOrb, 'rest'],
    ['the orb after its short while', ORB_STOP_AFTER_MS, idleOrb, 'stopped'],
    ['the orb after its short while, even undimmed', ORB_STOP_AFTER_MS, orb, 'stopped'],
    ['the orb after hours', 8 * 3600_000, idleOrb, 'stopped'],
    ['nobody ever came (no activity at all)', Infinity, orb, 'stopped'],
    ['a card being read', 1000, card, 'ambient'],
    ['a card being read, just before it slows', CARD_REST_AFTER_MS - 1, card, 'ambient'],
    ['a card kept open and left alone', CARD_REST_AFTER_MS, card, 'rest'],
    ['a card kept open, past the orb stop time', ORB_STOP_AFTER_MS, card, 'rest'],
    ['a card kept open, a little before it stops', CARD_STOP_AFTER_MS - 1, card, 'rest'],
    ['a card kept open for a minute', CARD_STOP_AFTER_MS, card, 'stopped'],
  ];
  it.each(cases)('%s (%d ms)', (_, since, scene, pace) => {
    expect(motionPace(since, scene)).toBe(pace);
  });
});

describe('MotionClock', () => {
  it('turns the ring at the ambient rate, faster while the pointer moves, slower while the orb is idle; the drift keeps its own rate until the rest pace holds it', () => {
    vi.setSystemTime(9000); // mid-leg, where every drift frame moves the layer visibly
    const { env, motion } = clock();
    const ring = fakeElement();
    const aurora = fakeElement();
    motion.register(ring, 'ring');
    motion.register(aurora, 'drift');
    const sample = frameCounter(ring, aurora);
    sample(1300); // a panel just shown is active for a second
    expect(sample(2000)).toEqual({ ring: 2 * AMBIENT_FPS, drift: 2 * DRIFT_FPS });
    expect(sample(2000, () => motion.noteActivity())).toEqual({ ring: 2 * ACTIVE_FPS, drift: 2 * DRIFT_FPS });
    env.scene = { panel: 'orb', orbIdle: true };
    sample(1300); // the active second after the pointer left, and the frame already planned
    expect(sample(2000)).toEqual({ ring: 2 * REST_FPS, drift: 0 });
  });

  describe('the ring calms down with the pace, in small steps, and never turns back', () => {
    // A full turn in 4.8 s is 75 degrees a second.
    const cases: [string, number, boolean, number, number][] = [
      ['the pointer moving over the card: a full turn in 4.8 s', 0, true, 75, 7.5],
      ['the card being read: half as fast', 2000, false, 37.5, 18.75],
      ['the card left open: a quarter as fast', CARD_REST_AFTER_MS + 1000, false, 18.75, 18.75],
    ];
    it.each(cases)('%s', (_, after, moving, degreesPerSecond, step) => {
      const { motion } = clock();
      const ring = fakeElement();
      motion.register(ring, 'ring');
      turning(ring, after, moving ? () => motion.noteActivity() : undefined);
      const seen = turning(ring, 4000, moving ? () => motion.noteActivity() : undefined);
      expect(seen.degreesPerSecond).toBeCloseTo(degreesPerSecond, 0);
      expect(seen.largestStep).toBeLessThanOrEqual(step + 0.1);
    });

    it('from the pointer moving to the card left open, every step goes forward and none is large', () => {
      const { motion } = clock();
      const ring = fakeElement();
      motion.register(ring, 'ring');
      turning(ring, 3000, () => motion.noteActivity());
      const seen = turning(ring, CARD_STOP_AFTER_MS);
      // Steps are at most 18.75 degrees; a backward step would read as one close to 360.
      expect(seen.largestStep).toBeLessThanOrEqual(18.85);
      expect(seen.degreesPerSecond).toBeGreaterThan(0);
    });
  });

  it('the orb comes to rest: no frame and no timer, every layer where it was; the pointer starts it again at once', () => {
    vi.setSystemTime(9000);
    const { env, motion } = clock();
    env.scene = { panel: 'orb', orbIdle: true };
    const ring = fakeElement();
    const aurora = fakeElement();
    motion.register(ring, 'ring');
    motion.register(aurora, 'drift');
    const sample = frameCounter(ring, aurora);
    const beforeStop = sample(ORB_STOP_AFTER_MS);
    expect(beforeStop.ring).toBeGreaterThan(0);
    const still = { angle: angleOf(ring), transform: aurora.style.transform };
    expect(motion.running).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(sample(10 * 60_000)).toEqual({ ring: 0, drift: 0 });
    expect({ angle: angleOf(ring), transform: aurora.style.transform }).toEqual(still);

    // The pointer enters: a frame at once, with no timer having run; the ring goes on
    // from where it stopped by one step, and the aurora shows its present place.
    env.scene = { panel: 'orb', orbIdle: false };
    motion.noteActivity();
    const step = degreesBetween(still.angle, angleOf(ring));
    expect(step).toBeGreaterThan(0);
    expect(step).toBeLessThanOrEqual(2 * 18.75);
    expect(aurora.style.transform).toBe(driftTransform(Date.now()));
    expect(motion.running).toBe(true);
    expect(sample(1000).ring).toBe(ACTIVE_FPS);
  });

  it('a card left open slows to the rest pace, then stops', () => {
    const { motion } = clock();
    const ring = fakeElement();
    motion.register(ring, 'ring');
    const sample = frameCounter(ring);
    sample(CARD_REST_AFTER_MS - 2000);
    expect(sample(2000).ring).toBe(2 * AMBIENT_FPS);
    sample(1000);
    expect(sample(2000).ring).toBe(2 * REST_FPS);
    sample(CARD_STOP_AFTER_MS - 3000 - Date.now()); // registered at 0
    expect(sample(2000).ring).toBe(2 * REST_FPS);
    sample(2000);
    expect(sample(60_000).ring).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('at the rest pace the pointer brings the next frame within an active frame, not after the rest frame', () => {
    const { env, motion } = clock();
    env.scene = { panel: 'orb', orbIdle: true };
    const ring = fakeElement();
    motion.register(ring, 'ring');
    const sample = frameCounter(ring);
    sample(3000); // a rest frame falls on 3000 ms, the next is planned for 3500 ms
    vi.advanceTimersByTime(10);
    const pointerAt = Date.now();
    motion.noteActivity();
    const frame = angleOf(ring);
    while (angleOf(ring) === frame && Date.now() - pointerAt < 2000) vi.advanceTimersByTime(1);
    expect(Date.now() - pointerAt).toBeLessThanOrEqual(1.5 * (1000 / ACTIVE_FPS));
  });

  it('a newly shown panel counts as someone being here: a stopped clock starts again', () => {
    const { env, motion } = clock();
    env.scene = { panel: 'orb', orbIdle: true };
    motion.register(fakeElement(), 'ring');
    vi.advanceTimersByTime(ORB_STOP_AFTER_MS + 1000);
    expect(motion.running).toBe(false);
    env.scene = { panel: 'card', orbIdle: false };
    const card = fakeElement();
    motion.register(card, 'ring');
    expect(motion.running).toBe(true);
    expect(frameCounter(card)(2000).ring).toBeGreaterThan(2 * AMBIENT_FPS);
  });

  it('pieces of one ring shown a moment apart start at the same angle, and turn together', () => {
    const { motion } = clock();
    const first = fakeElement();
    motion.register(first, 'ring');
    vi.advanceTimersByTime(3); // the next piece's effect runs a few milliseconds later
    const second = fakeElement();
    motion.register(second, 'ring');
    expect(angleOf(second)).toBe(angleOf(first));
    vi.advanceTimersByTime(1000);
    expect(angleOf(second)).toBe(angleOf(first));
  });

  it('a timer that fires a little before its frame does not draw that frame twice', () => {
    const { env, motion } = clock();
    env.scene = { panel: 'orb', orbIdle: true };
    const early = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms: number) =>
      early(run, Math.max(1, ms - 1))) as typeof setTimeout);
    const ring = fakeElement();
    motion.register(ring, 'ring');
    vi.advanceTimersByTime(1300); // past the active second of a panel just shown
    const angles: string[] = [angleOf(ring)];
    for (let t = 0; t < 2000; t += 1) {
      vi.advanceTimersByTime(1);
      if (angleOf(ring) !== angles.at(-1)) angles.push(angleOf(ring));
    }
    // The first entry is the angle before the two seconds.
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
