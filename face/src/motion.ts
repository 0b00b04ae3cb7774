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
// compositing, WebKitGTK repaints everything under a changed box). The drift follows
// the clock, not the frame count, so its set speed holds at any rate (18 s per leg, a
// few pixels a second: it moves on fewer frames, since each of its frames repaints the
// whole panel). The ring slows with the pace instead (RING_SPEED): a full turn in 4.8 s
// while the pointer moves, calmer once nobody does, so that fewer frames never mean
// larger jumps; it goes on from where it was at every change of pace. Nothing runs
// while the page is hidden, while the system asks for reduced motion, or while no layer
// is registered.
//
// The motions are for a glance, not for all day: the clock rests once nobody has touched
// the widget for a while (`motionPace`). The orb stops after ORB_STOP_AFTER_MS; a card
// that stays open (kept expanded, opened from the keyboard or a notification, the key
// manager left open, or simply the pointer resting on it) drops to the rest pace after
// CARD_REST_AFTER_MS and stops after CARD_STOP_AFTER_MS. At the rest pace the aurora holds
// still and only the ring turns. A stopped clock leaves every layer
// where it was and costs nothing; the pointer, the focus or a newly shown panel starts it
// again at once.

export const RING_PERIOD_MS = 4800;
export const DRIFT_LEG_MS = 18_000;
export const ACTIVE_FPS = 10;
export const AMBIENT_FPS = 2;
export const REST_FPS = 1;
/** How long after the last activity (pointer, focus, a panel shown) the pace stays active. */
export const ACTIVE_AFTER_ACTIVITY_MS = 1000;
export const DRIFT_FPS = 1;
/** The orb stops this long after the last activity. */
export const ORB_STOP_AFTER_MS = 25_000;
/** A card slows to the rest pace this long after the last activity, and stops after the next. */
export const CARD_REST_AFTER_MS = 10_000;
export const CARD_STOP_AFTER_MS = 60_000;

export type MotionPace = 'active' | 'ambient' | 'rest' | 'stopped';

const PACE_FPS: Record<Exclude<MotionPace, 'stopped'>, number> = {
  active: ACTIVE_FPS,
  ambient: AMBIENT_FPS,
  rest: REST_FPS,
};

/**
 * The ring's speed at each pace, as a share of a full turn in RING_PERIOD_MS. A step
 * is at most 18.75 degrees at the quiet paces (the ambient pace's step at full speed,
 * four frames a second, as it once ran), however few their frames.
 */
export const RING_SPEED: Record<MotionPace, number> = { active: 1, ambient: 0.5, rest: 0.25, stopped: 0 };

/** What is on show, as far as the pace is concerned. */
export interface MotionScene {
  panel: 'orb' | 'card';
  /** The orb is idle (drawn dimmed). */
  orbIdle: boolean;
}

/**
 * The pace of the endless motions, from the time since the last activity (the pointer
 * moving over the window, the focus, a panel being shown) and what is on show.
 */
export function motionPace(sinceActivityMs: number, { panel, orbIdle }: MotionScene): MotionPace {
  if (sinceActivityMs < ACTIVE_AFTER_ACTIVITY_MS) return 'active';
  if (panel === 'orb') {
    if (sinceActivityMs >= ORB_STOP_AFTER_MS) return 'stopped';
    return orbIdle ? 'rest' : 'ambient';
  }
  if (sinceActivityMs >= CARD_STOP_AFTER_MS) return 'stopped';
  return sinceActivityMs >= CARD_REST_AFTER_MS ? 'rest' : 'ambient';
}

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

/** `border-orbit`, a full turn in 4.8 s at speed 1: the angle `elapsedMs` after `fromDeg`. */
export function ringAngleAfter(fromDeg: number, elapsedMs: number, speed = 1): number {
  return (fromDeg + (elapsedMs / RING_PERIOD_MS) * 360 * speed) % 360;
}

/** `--border-angle`'s value for an angle in degrees. */
export function ringAngleText(deg: number): string {
  return `${deg.toFixed(1)}deg`;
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
  /** Taken when each frame is planned, so a change shows from the next frame on. */
  scene(): MotionScene;
  onChange(listener: () => void): void;
}

export class MotionClock {
  private readonly entries = new Set<Entry>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastDriftAt = -Infinity;
  private lastActivityAt = -Infinity;
  /** The pace the pending frame was planned at. */
  private plannedFps = 0;
  /** The time the layers on show were painted at; a layer that joins them takes the same. */
  private paintedAt = -Infinity;
  /** The ring's angle as last painted, and the pace it has turned at since. */
  private angle = 0;
  private ringPace: MotionPace = 'stopped';

  constructor(private readonly env: MotionEnvironment) {
    env.onChange(() => this.reschedule());
  }

  /**
   * Someone is here: the pointer moved over the window, the window or a control took the
   * focus, or a panel was shown. A stopped clock draws the present frame at once and runs
   * on; a running one simply plans its next frames at the livelier pace.
   */
  noteActivity(): void {
    this.lastActivityAt = this.env.now();
    if (!this.active()) return;
    if (this.timer === null) {
      this.step();
      this.schedule();
    } else if (this.fps() > this.plannedFps) {
      // The frame planned at the rest pace may be half a second away.
      clearTimeout(this.timer);
      this.schedule();
    }
  }

  /** The pace right now. */
  pace(): MotionPace {
    return motionPace(this.env.now() - this.lastActivityAt, this.env.scene());
  }

  register(element: HTMLElement, kind: MotionKind): () => void {
    const entry = { element, kind };
    // A panel just shown is looked at.
    this.lastActivityAt = this.env.now();
    // The pieces of one ring are shown a few milliseconds apart, and each would
    // otherwise start at its own angle until the next frame.
    if (this.entries.size === 0) {
      this.paintedAt = this.env.now();
      this.ringPace = this.pace();
    }
    this.entries.add(entry);
    this.paint(entry, this.paintedAt);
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
      else style.setProperty(RING_PROPERTY, ringAngleText(this.angle));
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

  /** Frames per second right now; 0 once the clock has come to rest. */
  fps(): number {
    const pace = this.pace();
    return pace === 'stopped' ? 0 : PACE_FPS[pace];
  }

  private schedule(): void {
    const fps = this.fps();
    this.plannedFps = fps;
    this.timer = null;
    // At rest: no timer at all until someone comes back (noteActivity).
    if (fps === 0) return;
    const frame = 1000 / fps;
    // Aligned to the frame grid so that every layer moves in the same tick.
    // A timer may fire a little before its grid point (Chromium's does, by a fraction of a
    // millisecond); the point it was meant for is then still ahead, and aiming at it
    // would draw the same frame twice, a few milliseconds apart.
    const now = this.env.now();
    let delay = frame - (now % frame);
    if (delay < frame / 2) delay += frame;
    this.timer = setTimeout(() => {
      this.timer = null;
      // The pace may have come to rest since this frame was planned.
      if (!this.active() || this.fps() === 0) return;
      this.step();
      this.schedule();
    }, delay);
  }

  private step(): void {
    const now = this.env.now();
    // The ring turns by the time since its last frame at the pace it had then, but never
    // by more than two of those frames: after a stop, a hidden page or a stalled machine
    // it goes on from where it was, with one visible step at once.
    if (this.ringPace !== 'stopped') {
      const elapsed = Math.min(now - this.paintedAt, 2000 / PACE_FPS[this.ringPace]);
      this.angle = ringAngleAfter(this.angle, elapsed, RING_SPEED[this.ringPace]);
    }
    const pace = this.pace();
    this.ringPace = pace;
    this.paintedAt = now;
    // Half a frame of slack, so that timer jitter cannot skip a drift frame. At the rest
    // pace the aurora holds still: each of its frames repaints the whole panel, which
    // costs the card at rest most of what it costs, and only the ring turns on.
    const driftDue = pace !== 'rest' && now - this.lastDriftAt >= 1000 / DRIFT_FPS - 500 / this.fps();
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
  const clock = new MotionClock({
    now: () => performance.now(),
    isHidden: () => document.visibilityState === 'hidden',
    reducedMotion: () => query?.matches ?? false,
    scene: () => ({
      // The key manager is a card panel too; the crossfade's orb is on its way out.
      panel: document.querySelector('.quota-card:not(.quota-card--collapsing)') ? 'card' : 'orb',
      orbIdle: document.querySelector('.quota-orb--idle') !== null,
    }),
    onChange: (listener) => {
      document.addEventListener('visibilitychange', listener);
      query?.addEventListener('change', listener);
    },
  });
  const here = () => clock.noteActivity();
  for (const type of ['pointerover', 'pointermove', 'pointerdown', 'keydown', 'focusin']) {
    document.addEventListener(type, here, { capture: true, passive: true });
  }
  window.addEventListener('focus', here);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') here();
  });
  shared = clock;
  return clock;
}
