// QuotaOrb: the small round button that shows the compact balance.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { BalanceSnapshot, Language } from '../models';
import { balanceTitle, statusText } from '../i18n/texts';
import {
  compactFigure,
  formatCompactMoney,
  orbMetricSizeClass,
  orbShowsBalance,
  statusIcon,
  writtenByCode,
} from '../format';
import { Aurora, EdgeRing } from './decor';
import { StatusIcon } from './icons';
import { movedPastDragThreshold, primaryButtonHeld } from './drag-press';
import type { DragOutcome } from '../window/requests';

export const ORB_IDLE_MS = 2000;
export const ORB_ACTIVATION_MS = 220;

/** The compact figure the orb shows of a reading at `now`; none when its status icon stands in its place. */
export function orbFigure(snapshot: BalanceSnapshot, now: number): string | null {
  const figure = formatCompactMoney(snapshot.balance, snapshot.unit);
  return figure !== null && orbShowsBalance(snapshot, now) ? figure : null;
}

/** What the orb shows at `now`: its figure, or the status word it reads out in its place. */
export function orbText(snapshot: BalanceSnapshot, now: number, language: Language): string {
  return orbFigure(snapshot, now) ?? statusText(language, snapshot.status).title;
}

export interface QuotaOrbProps {
  snapshot: BalanceSnapshot;
  language: Language;
  /** Resolves when the drag is over; "ended" means the page never saw the release. */
  onDrag(): Promise<DragOutcome> | void;
  /** `fromKeyboard`: the click came from the keyboard (Enter or Space), not a pointer. */
  onActivate(fromKeyboard?: boolean): void;
  onConsume(): void;
  /** Not focusable and silent for assistive technology (the crossfade's copy). */
  decorative?: boolean;
  /** Takes the focus when shown (the card it replaces was opened, and put away, from the keyboard). */
  autoFocus?: boolean;
}

interface Press {
  pointerId: number;
  x: number;
  y: number;
}

type Timer = ReturnType<typeof setTimeout>;

export function QuotaOrb({ snapshot, language, onDrag, onActivate, onConsume, decorative, autoFocus }: QuotaOrbProps) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [idle, setIdle] = useState(false);
  const [armed, setArmed] = useState(false);
  const idleTimer = useRef<Timer | null>(null);
  const activationTimer = useRef<Timer | null>(null);
  const press = useRef<Press | null>(null);
  const dragging = useRef(false);
  const suppressClick = useRef(false);
  // Raised by every press: the end of a drag clears only the press that started it.
  const pressGeneration = useRef(0);
  // Handlers change with every render of the controller; the timers call the latest ones.
  const handlers = useRef({ onDrag, onActivate, onConsume });
  handlers.current = { onDrag, onActivate, onConsume };

  const startIdleTimer = () => {
    if (idleTimer.current !== null) clearTimeout(idleTimer.current);
    idleTimer.current = setTimeout(() => {
      idleTimer.current = null;
      setIdle(true);
    }, ORB_IDLE_MS);
  };
  /**
   * Forgets the press and the click suppression. A press whose release the page never
   * sees (one carried off by a window manager's move) is forgotten when the drag is
   * reported over, at the next press and when the pointer comes back.
   */
  const forgetPress = () => {
    press.current = null;
    dragging.current = false;
    suppressClick.current = false;
  };
  const cancelActivation = () => {
    if (activationTimer.current !== null) clearTimeout(activationTimer.current);
    activationTimer.current = null;
    setArmed(false);
  };

  useEffect(() => {
    if (autoFocus && !decorative) buttonRef.current?.focus({ preventScroll: true });
    startIdleTimer();
    return () => {
      if (idleTimer.current !== null) clearTimeout(idleTimer.current);
      if (activationTimer.current !== null) clearTimeout(activationTimer.current);
    };
  }, []);

  const now = Date.now();
  const figure = orbFigure(snapshot, now);
  const digits = compactFigure(snapshot.balance, snapshot.unit);
  const showsFigure = figure !== null;
  const label = showsFigure ? `${balanceTitle(language, snapshot.unit)} ${figure}` : orbText(snapshot, now, language);

  const classes = ['quota-orb', `quota-card--${snapshot.status}`];
  if (idle) classes.push('quota-orb--idle');
  if (armed) classes.push('quota-orb--armed');

  const onPointerDown = (event: PointerEvent) => {
    pressGeneration.current += 1;
    forgetPress();
    if (event.button !== 0) return;
    press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    try {
      (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
    } catch {
      /* capture is a nicety: a pointer that is already gone cannot be captured */
    }
  };
  const onPointerMove = (event: PointerEvent) => {
    const p = press.current;
    if (!p || p.pointerId !== event.pointerId || dragging.current || !primaryButtonHeld(event)) return;
    if (!movedPastDragThreshold(p, { x: event.clientX, y: event.clientY })) return;
    dragging.current = true;
    suppressClick.current = true;
    cancelActivation();
    const generation = pressGeneration.current;
    void Promise.resolve(handlers.current.onDrag()).then((outcome) => {
      if (outcome === 'ended' && pressGeneration.current === generation) forgetPress();
    });
  };
  const onPointerUp = (event: PointerEvent) => {
    const p = press.current;
    if (!p || p.pointerId !== event.pointerId) return;
    press.current = null;
    try {
      (event.currentTarget as HTMLElement).releasePointerCapture(event.pointerId);
    } catch {
      /* already released */
    }
    // Cleared after the click that this release may bring has been handled (and swallowed).
    if (suppressClick.current) setTimeout(() => (suppressClick.current = false), 0);
  };
  const onPointerCancel = () => {
    forgetPress();
    cancelActivation();
  };
  const onClick = (event: MouseEvent) => {
    // A click made by the keyboard carries no pointer press (detail 0).
    const fromKeyboard = event.detail === 0;
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    if (activationTimer.current !== null) return;
    setArmed(true);
    activationTimer.current = setTimeout(() => {
      activationTimer.current = null;
      setArmed(false);
      handlers.current.onActivate(fromKeyboard);
    }, ORB_ACTIVATION_MS);
  };
  const onDoubleClick = (event: MouseEvent) => {
    event.preventDefault();
    cancelActivation();
    if (showsFigure) handlers.current.onConsume();
    else handlers.current.onActivate();
  };

  return (
    <button
      ref={buttonRef}
      type="button"
      class={classes.join(' ')}
      aria-label={label}
      tabIndex={decorative ? -1 : undefined}
      aria-hidden={decorative ? 'true' : undefined}
      onPointerEnter={() => {
        // Only a press still waiting for its release: the engine may send the pointer out
        // and back in when a release ends the capture, before that release's click, which
        // a drag's suppression must still swallow.
        if (press.current !== null) forgetPress();
        if (idleTimer.current !== null) clearTimeout(idleTimer.current);
        idleTimer.current = null;
        setIdle(false);
      }}
      onPointerLeave={startIdleTimer}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onClick={onClick}
      onDblClick={onDoubleClick}
    >
      <Aurora />
      <EdgeRing round />
      {showsFigure ? (
        writtenByCode(snapshot.unit) ? (
          // A code does not fit beside the figure in the orb: it stands small above it.
          <span class={['orb-metric', 'orb-metric--coded', orbMetricSizeClass(digits!)].filter(Boolean).join(' ')}>
            <span class="orb-metric__code">{snapshot.unit}</span>
            {digits}
          </span>
        ) : (
          <span class={['orb-metric', orbMetricSizeClass(figure!)].filter(Boolean).join(' ')}>{figure}</span>
        )
      ) : (
        <span class="orb-unavailable">
          <StatusIcon kind={statusIcon(snapshot.status)} />
        </span>
      )}
    </button>
  );
}
