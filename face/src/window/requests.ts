// Window requests from the page: the resize queue and the native drag.
import type { Bridge, Unlisten } from '../bridge';
import type { MonitorInfo, Point, Size, WorkAreaPayload } from '../models';
import { anchorBeforeExpand, type WidgetAnchor } from './anchor';

/** The longest the page waits for the native side to report the end of a drag. */
export const DRAG_GUARD_MS = 15_000;

export type ResizeDirection = 'expand' | 'collapse';

/**
 * "ended": the drag ran and is over (the native side said so, the page was pressed again,
 * or the guard ran out). "not-started": the drag could not begin, so the page still sees
 * the release of the button itself.
 */
export type DragOutcome = 'ended' | 'not-started';

export interface WindowRequests {
  /** Resolves on success, rejects on failure of this one request. */
  resizeWidget(direction: ResizeDirection): Promise<void>;
  /** Resolves once the drag is over or could not start; never rejects. */
  startWidgetDrag(): Promise<DragOutcome>;
}

export interface WindowRequestOptions {
  /** Sets `data-widget-anchor` on the document's root element. */
  setAnchor(anchor: WidgetAnchor): void;
  /** Calls `callback` once, at the page's next pointerdown; the function returned stops waiting. */
  onNextPointerDown(callback: () => void): () => void;
}

async function settle<T>(promise: Promise<T>): Promise<T | undefined> {
  try {
    return await promise;
  } catch {
    return undefined;
  }
}

function workAreaOf(monitor: MonitorInfo | null | undefined): WorkAreaPayload | null {
  if (!monitor || !monitor.workArea) return null;
  const area = monitor.workArea;
  return {
    position: { x: area.position.x, y: area.position.y },
    size: { width: area.size.width, height: area.size.height },
  };
}

export function createWindowRequests(bridge: Bridge, options: WindowRequestOptions): WindowRequests {
  // Tail of the queue; it never rejects, so a failed request does not block the next one.
  let tail: Promise<unknown> = Promise.resolve();
  // What the last resize that went through left on screen.
  let expanded = false;

  async function expand(): Promise<void> {
    const [monitor, position, size] = await Promise.all([
      settle(bridge.currentMonitor()),
      settle(bridge.outerPosition()),
      settle(bridge.outerSize()),
    ]);
    const workArea = workAreaOf(monitor);
    const next = anchorBeforeExpand({
      monitor,
      position: position as Point | undefined,
      size: size as Size | undefined,
    });
    if (next !== null) options.setAnchor(next);
    await bridge.invoke('expand_widget', { workArea });
  }

  function resizeWidget(direction: ResizeDirection): Promise<void> {
    if (!bridge.native) return Promise.resolve();
    const run = () => (direction === 'expand' ? expand() : bridge.invoke('collapse_widget').then(() => undefined));
    const request = tail.then(run).then(() => {
      expanded = direction === 'expand';
    });
    tail = request.catch(() => undefined);
    return request;
  }

  /** The end of a drag: the native event, the next press on the page or the guard, whichever comes first. */
  function watchDragEnd(): { ended: Promise<void>; stop(): void } {
    let finished = false;
    let stopListening: Unlisten | null = null;
    let stopWaitingForPress: (() => void) | null = null;
    let guard: ReturnType<typeof setTimeout> | null = null;
    let resolve!: () => void;
    const ended = new Promise<void>((done) => (resolve = done));
    const stop = () => {
      if (finished) return;
      finished = true;
      if (guard !== null) clearTimeout(guard);
      stopListening?.();
      stopWaitingForPress?.();
      resolve();
    };
    bridge.listen('widget-drag-finished', stop).then(
      (unlisten) => (finished ? unlisten() : (stopListening = unlisten)),
      () => undefined, // the press and the guard still end the wait
    );
    stopWaitingForPress = options.onNextPointerDown(stop);
    guard = setTimeout(stop, DRAG_GUARD_MS);
    return { ended, stop };
  }

  async function startWidgetDrag(): Promise<DragOutcome> {
    if (!bridge.native) return 'not-started';
    // A card that is moved closes into an orb at its own top-left corner (an orb that was
    // snapped elsewhere is forgotten), so that is where the card's corner must be.
    const cardFrom = expanded ? await settle(bridge.outerPosition()) : undefined;
    const outcome = await dragWindow();
    if (outcome === 'ended' && cardFrom) {
      const cardTo = await settle(bridge.outerPosition());
      if (cardTo && (cardTo.x !== cardFrom.x || cardTo.y !== cardFrom.y)) options.setAnchor('top-left');
    }
    return outcome;
  }

  async function dragWindow(): Promise<DragOutcome> {
    try {
      await bridge.invoke('begin_widget_drag');
    } catch {
      return 'not-started';
    }
    // Listening starts before the drag does: the native side reports the end as soon as
    // the button is released, which may follow the start at once.
    const watch = watchDragEnd();
    try {
      await bridge.startDragging();
    } catch {
      watch.stop();
      return 'not-started';
    }
    await watch.ended;
    return 'ended';
  }

  return { resizeWidget, startWidgetDrag };
}
