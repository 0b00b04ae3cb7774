// Window requests from the page: the resize queue and the watched drag.
import type { Bridge } from '../bridge';
import type { Point, Size, WorkAreaPayload } from '../models';
import { widgetAnchor, type WidgetAnchor } from './anchor';

export const DRAG_WATCH_INTERVAL_MS = 80;
export const DRAG_STILL_SAMPLES = 3;
export const DRAG_MAX_SAMPLES = 25;
export const DRAG_STILL_TOLERANCE = 1;

export type ResizeDirection = 'expand' | 'collapse';

export interface WindowRequests {
  /** Resolves on success, rejects on failure of this one request. */
  resizeWidget(direction: ResizeDirection): Promise<void>;
  /** Resolves when the watch has ended or the drag could not start; never rejects. */
  startWidgetDrag(): Promise<void>;
}

export interface WindowRequestOptions {
  /** Sets `data-widget-anchor` on the document's root element. */
  setAnchor(anchor: WidgetAnchor): void;
}

async function settle<T>(promise: Promise<T>): Promise<T | undefined> {
  try {
    return await promise;
  } catch {
    return undefined;
  }
}

export function createWindowRequests(bridge: Bridge, options: WindowRequestOptions): WindowRequests {
  // Tail of the queue; it never rejects, so a failed request does not block the next one.
  let tail: Promise<unknown> = Promise.resolve();

  async function expand(): Promise<void> {
    const [monitor, position, size] = await Promise.all([
      settle(bridge.currentMonitor()),
      settle(bridge.outerPosition()),
      settle(bridge.outerSize()),
    ]);
    let workArea: WorkAreaPayload | null = null;
    if (monitor && monitor.workArea) {
      const area = monitor.workArea;
      workArea = {
        position: { x: area.position.x, y: area.position.y },
        size: { width: area.size.width, height: area.size.height },
      };
    }
    if (workArea && position && size) {
      options.setAnchor(widgetAnchor(position as Point, size as Size, workArea));
    }
    await bridge.invoke('expand_widget', { workArea });
  }

  function resizeWidget(direction: ResizeDirection): Promise<void> {
    if (!bridge.native) return Promise.resolve();
    const run = () => (direction === 'expand' ? expand() : bridge.invoke('collapse_widget').then(() => undefined));
    const request = tail.then(run);
    tail = request.catch(() => undefined);
    return request;
  }

  async function startWidgetDrag(): Promise<void> {
    if (!bridge.native) return;
    let last: Point;
    try {
      await bridge.invoke('begin_widget_drag');
      await bridge.startDragging();
      last = await bridge.outerPosition();
    } catch {
      return;
    }
    await new Promise<void>((done) => {
      let still = 0;
      let samples = 0;
      let busy = false;
      const finish = () => {
        clearInterval(timer);
        bridge.invoke('finish_widget_drag').then(
          () => done(),
          () => done(),
        );
      };
      const timer = setInterval(() => {
        // A read slower than the interval must not overlap the next sample.
        if (busy) return;
        busy = true;
        bridge.outerPosition().then(
          (next) => {
            busy = false;
            samples += 1;
            const keptStill =
              Math.abs(next.x - last.x) <= DRAG_STILL_TOLERANCE && Math.abs(next.y - last.y) <= DRAG_STILL_TOLERANCE;
            still = keptStill ? still + 1 : 0;
            last = next;
            if (still >= DRAG_STILL_SAMPLES || samples >= DRAG_MAX_SAMPLES) finish();
          },
          () => {
            busy = false;
            finish();
          },
        );
      }, DRAG_WATCH_INTERVAL_MS);
    });
  }

  return { resizeWidget, startWidgetDrag };
}
