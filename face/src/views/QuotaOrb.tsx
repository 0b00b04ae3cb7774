// QuotaOrb: the small round button that shows the compact balance.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { BalanceSnapshot, Language } from '../models';
import { fill, statusText, textsFor } from '../i18n/texts';
import { formatCompactMoney, orbMetricSizeClass, orbShowsBalance, statusIcon } from '../format';
import { Aurora, EdgeRing } from './decor';
import { StatusIcon } from './icons';

export const ORB_IDLE_MS = 2000;
export const ORB_ACTIVATION_MS = 220;
export const ORB_DRAG_DISTANCE_PX = 5;

export interface QuotaOrbProps {
  snapshot: BalanceSnapshot;
  language: Language;
  onDrag(): void;
  onActivate(): void;
  onConsume(): void;
  /** Not focusable and silent for assistive technology (the crossfade's copy). */
  decorative?: boolean;
}

interface Press {
  pointerId: number;
  x: number;
  y: number;
}

type Timer = ReturnType<typeof setTimeout>;

export function QuotaOrb({ snapshot, language, onDrag, onActivate, onConsume, decorative }: QuotaOrbProps) {
  const [idle, setIdle] = useState(false);
  const [armed, setArmed] = useState(false);
  const idleTimer = useRef<Timer | null>(null);
  const activationTimer = useRef<Timer | null>(null);
  const press = useRef<Press | null>(null);
  const dragging = useRef(false);
  const suppressClick = useRef(false);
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
  const cancelActivation = () => {
    if (activationTimer.current !== null) clearTimeout(activationTimer.current);
    activationTimer.current = null;
    setArmed(false);
  };

  useEffect(() => {
    startIdleTimer();
    return () => {
      if (idleTimer.current !== null) clearTimeout(idleTimer.current);
      if (activationTimer.current !== null) clearTimeout(activationTimer.current);
    };
  }, []);

  const texts = textsFor(language);
  const figure = formatCompactMoney(snapshot.balance);
  const showsFigure = figure !== null && orbShowsBalance(snapshot, Date.now());
  const label = showsFigure
    ? `${fill(texts.card.balanceTitle, { unit: snapshot.unit })} ${figure}`
    : statusText(language, snapshot.status).title;

  const classes = ['quota-orb', `quota-card--${snapshot.status}`];
  if (idle) classes.push('quota-orb--idle');
  if (armed) classes.push('quota-orb--armed');

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    dragging.current = false;
    try {
      (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
    } catch {
      /* capture is a nicety: a pointer that is already gone cannot be captured */
    }
  };
  const onPointerMove = (event: PointerEvent) => {
    const p = press.current;
    if (!p || p.pointerId !== event.pointerId || dragging.current) return;
    if (Math.hypot(event.clientX - p.x, event.clientY - p.y) < ORB_DRAG_DISTANCE_PX) return;
    dragging.current = true;
    suppressClick.current = true;
    cancelActivation();
    handlers.current.onDrag();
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
    press.current = null;
    dragging.current = false;
    suppressClick.current = false;
    cancelActivation();
  };
  const onClick = () => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    if (activationTimer.current !== null) return;
    setArmed(true);
    activationTimer.current = setTimeout(() => {
      activationTimer.current = null;
      setArmed(false);
      handlers.current.onActivate();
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
      type="button"
      class={classes.join(' ')}
      aria-label={label}
      tabIndex={decorative ? -1 : undefined}
      aria-hidden={decorative ? 'true' : undefined}
      onPointerEnter={() => {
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
        <span class={['orb-metric', orbMetricSizeClass(figure!)].filter(Boolean).join(' ')}>{figure}</span>
      ) : (
        <span class="orb-unavailable">
          <StatusIcon kind={statusIcon(snapshot.status)} />
        </span>
      )}
    </button>
  );
}
