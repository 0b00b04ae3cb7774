// A press turns into a window drag only once the pointer has moved far enough: a press
// and release in place stays a plain click. The orb, the card and the key manager's
// header share the distance.
import { useRef } from 'preact/hooks';

export const DRAG_DISTANCE_PX = 5;

export interface PressPoint {
  x: number;
  y: number;
}

/** True once the pointer is the drag distance or more (straight line) from where it was pressed. */
export function movedPastDragThreshold(from: PressPoint, to: PressPoint): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) >= DRAG_DISTANCE_PX;
}

/** True while the primary button is held (a move without it belongs to no press). */
export function primaryButtonHeld(event: PointerEvent): boolean {
  return (event.buttons & 1) === 1;
}

export function isInsideControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('button, input, textarea, select, a') !== null;
}

interface Press extends PressPoint {
  pointerId: number;
}

export interface DragPressHandlers {
  onPointerDown(event: PointerEvent): void;
  onPointerMove(event: PointerEvent): void;
  onPointerUp(event: PointerEvent): void;
  onPointerCancel(event: PointerEvent): void;
}

/**
 * Handlers for a panel that can be dragged by any press outside its controls: the drag
 * starts when the pressed pointer has moved past the drag distance.
 */
export function useDragPress(onDrag: () => unknown): DragPressHandlers {
  const press = useRef<Press | null>(null);
  const latest = useRef(onDrag);
  latest.current = onDrag;
  const forget = () => {
    press.current = null;
  };
  return {
    onPointerDown(event) {
      forget();
      if (event.button !== 0 || isInsideControl(event.target)) return;
      press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
    },
    onPointerMove(event) {
      const p = press.current;
      if (!p || p.pointerId !== event.pointerId) return;
      if (!primaryButtonHeld(event)) {
        forget();
        return;
      }
      if (!movedPastDragThreshold(p, { x: event.clientX, y: event.clientY })) return;
      forget();
      latest.current();
    },
    onPointerUp: forget,
    onPointerCancel: forget,
  };
}
