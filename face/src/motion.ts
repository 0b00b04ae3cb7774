// The endless decorative motions (edge ring `border-orbit`, aurora `drift`) driven cheaply.
//
// Written as plain CSS animations they cost 22-56 % of a core in WebKitGTK software
// rendering and more in Chromium (../shared/PLATFORM-NOTES.md). Here one timer moves every
// registered layer at a low frame rate. Measured in both engines, most of the cost is a
// price per drawn frame, so the frame rate is the lever: ACTIVE_FPS while the pointer moves
// over the window, AMBIENT_FPS while it rests or is elsewhere (the card being read), and
// REST_FPS for the dimmed idle orb, which stays on screen all day. The
// ring turns by setting `--border-angle` on its parts, small boxes along the panel's
// edge, so that a frame repaints only the edge and not the whole panel (without
// compositing, WebKitGTK repaints everything under a changed box). The angle and the
// drift follow the clock, not the frame count, so the set speeds hold at either rate;
// the drift (18 s per leg, a few pixels a second) moves on fewer frames, since each of
// its frames repaints the whole panel. Nothing runs while the page is hidden, while the
// system asks for reduced motion, or while no layer is registered.

export const RING_PERIOD_MS = 4800;
export const DRIFT_LEG_MS = 18_000;
export const ACTIVE_FPS = 10;
export const AMBIENT_FPS = 4;
export const REST_FPS = 2;
/** How long after the last pointer event in the window the pace stays active. */
export const ACTIVE_AFTER_POINTER_MS = 1000;
export const DRIFT_FPS = 1;

export type MotionPace = 'active' | 'ambient' | 'rest';

const PACE_FPS: Record<MotionPace, number> = { active: ACTIVE_FPS, ambient: AMBIENT_FPS, rest: REST_FPS };

type MotionKind = 'ring' | 'drift';

/** The custom property that starts the ring's conic gradient. */
export const RING_PROPERTY = '--border-angle';

interface Entry {
  element: HTMLElement;
  kind: MotionKind;
}

/** cubic-bezier(x1, y1, x2, y2) as a function of progress, as CSS defines it. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (t: number) => number {
  const bx = (t: number) => 3 * x1 * t * (1 - t) ** 2 + 3 * x2 * t * t * (1 - t) + t ** 3;
  const by = (t: number) => 3 * y1 * t * (1 - t) ** 2 + 3 * y2 * t * t * (1 - t) + t ** 3;
  return (x: number) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i += 1) {
      const mid = (lo + hi) / 2;
      if (bx(mid) < x) lo = mid;
      else hi = mid;
    }
    return by((lo + hi) / 2);
  };
}

const easeInOut = cubicBezier(0.42, 0, 0.58, 1);

/** `border-orbit`: `--border-angle` from 0 to 360deg in 4.8 s, linear. */
export function ringAngle(timeMs: number): string {
  const angle = ((timeMs % RING_PERIOD_MS) / RING_PERIOD_MS) * 360;
  return `${angle.toFixed(1)}deg`;
}

/** `drift`: 18 s ease-in-out, alternating, between its two key frames. */
export function driftTransform(timeMs: number): string {
  const cycle = (timeMs % (2 * DRIFT_LEG_MS)) / DRIFT_LEG_MS;
  const e = easeInOut(cycle <= 1 ? cycle : 2 - cycle);
  const x = -2 + 7 * e;
  const y = -2 + 6 * e;
  const scale = 1.1 + 0.06 * e;
  const turn = 2 * e;
  return `translate(${x.toFixed(2)}%, ${y.toFixed(2)}%) scale(${scale.toFixed(4)}) rotate(${turn.toFixed(2)}deg)`;
}

export interface MotionEnvironment {
  now(): number;
  isHidden(): boolean;
  reducedMotion(): boolean;
  /** Active while the pointer has just moved over the window, rest while the orb is idle. */
  pace(): MotionPace;
  onChange(listener: () => void): void;
}

export class MotionClock {
  private readonly entries = new Set<Entry>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastDriftAt = -Infinity;

  constructor(private readonly env: MotionEnvironment) {
    env.onChange(() => this.reschedule());
  }

  register(element: HTMLElement, kind: MotionKind): () => void {
    const entry = { element, kind };
    this.entries.add(entry);
    this.paint(entry, this.env.now());
    this.reschedule();
    return () => {
      this.entries.delete(entry);
      this.reschedule();
    };
  }

  get running(): boolean {
    return this.timer !== null;
  }

  private active(): boolean {
    return this.entries.size > 0 && !this.env.isHidden() && !this.env.reducedMotion();
  }

  private paint(entry: Entry, now: number): void {
    const { style } = entry.element;
    const still = this.env.reducedMotion();
    if (entry.kind === 'ring') {
      if (still) style.removeProperty(RING_PROPERTY);
      else style.setProperty(RING_PROPERTY, ringAngle(now));
    } else {
      style.transform = still ? '' : driftTransform(now);
    }
  }

  private reschedule(): void {
    if (this.active()) {
      if (this.timer === null) this.schedule();
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.env.reducedMotion()) for (const entry of this.entries) this.paint(entry, 0);
  }

  /** Frames per second right now. */
  fps(): number {
    return PACE_FPS[this.env.pace()];
  }

  private schedule(): void {
    const frame = 1000 / this.fps();
    // Aligned to the frame grid so that every layer moves in the same tick.
    // A timer may fire a little before its grid point (Chromium's does, by a fraction of a
    // millisecond); the point it was meant for is then still ahead, and aiming at it
    // would draw the same frame twice, a few milliseconds apart.
    const now = this.env.now();
    let delay = frame - (now % frame);
    if (delay < frame / 2) delay += frame;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.active()) return;
      this.step();
      this.schedule();
    }, delay);
  }

  private step(): void {
    const now = this.env.now();
    // Half a frame of slack, so that timer jitter cannot skip a drift frame.
    const driftDue = now - this.lastDriftAt >= 1000 / DRIFT_FPS - 500 / this.fps();
    if (driftDue) this.lastDriftAt = now;
    for (const entry of this.entries) {
      if (entry.kind === 'ring' || driftDue) this.paint(entry, now);
    }
  }
}

let shared: MotionClock | null = null;

/** The page's one clock, bound to the document. */
export function motionClock(): MotionClock {
  if (shared) return shared;
  const query = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;
  let lastPointerAt = -Infinity;
  shared = new MotionClock({
    now: () => performance.now(),
    isHidden: () => document.visibilityState === 'hidden',
    reducedMotion: () => query?.matches ?? false,
    // Taken when each frame is planned, so a change shows from the next frame on.
    pace: () => {
      if (performance.now() - lastPointerAt < ACTIVE_AFTER_POINTER_MS) return 'active';
      return document.querySelector('.quota-orb--idle') ? 'rest' : 'ambient';
    },
    onChange: (listener) => {
      document.addEventListener('visibilitychange', listener);
      query?.addEventListener('change', listener);
    },
  });
  const moved = () => (lastPointerAt = performance.now());
  document.addEventListener('pointerover', moved, { passive: true });
  document.addEventListener('pointermove', moved, { passive: true });
  return shared;
}
