// The anchor: which corner of the card stays where the orb is.
import type { MonitorInfo, Point, Size, WorkAreaPayload } from '../models';

export type WidgetAnchor = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

const COLLAPSED_LOGICAL = 88;
const EXPANDED_LOGICAL = 328;
const INSET_LOGICAL = 4;
const REACH_LOGICAL = 24;
/** A window up to this much larger than the orb still counts as the orb (as the native side counts it). */
const COLLAPSED_SLACK_LOGICAL = 2;

/**
 * The corner of the card that stays where the orb is, from the orb window's place.
 * `scale` is the monitor's integer scale factor: the orb window is 88 × scale pixels.
 */
export function widgetAnchor(position: Point, size: Size, workArea: WorkAreaPayload, scale: number): WidgetAnchor {
  const k = scale;
  const inset = INSET_LOGICAL * k;
  const reach = REACH_LOGICAL * k;
  const span = EXPANDED_LOGICAL * k;

  const orbLeft = position.x + inset;
  const orbTop = position.y + inset;
  const orbRight = position.x + size.width - inset;
  const orbBottom = position.y + size.height - inset;
  const areaLeft = workArea.position.x;
  const areaTop = workArea.position.y;
  const areaRight = areaLeft + workArea.size.width;
  const areaBottom = areaTop + workArea.size.height;

  const dLeft = Math.abs(orbLeft - areaLeft);
  const dRight = Math.abs(areaRight - orbRight);
  const dTop = Math.abs(orbTop - areaTop);
  const dBottom = Math.abs(areaBottom - orbBottom);

  const horizontal =
    Math.min(dLeft, dRight) <= reach
      ? dLeft <= dRight
        ? 'left'
        : 'right'
      : orbLeft + span - inset > areaRight
        ? 'right'
        : 'left';
  const vertical =
    Math.min(dTop, dBottom) <= reach
      ? dTop <= dBottom
        ? 'top'
        : 'bottom'
      : orbTop + span - inset > areaBottom
        ? 'bottom'
        : 'top';
  return `${vertical}-${horizontal}`;
}

/** What the shell told the page before an expand; a read that failed is absent. */
export interface ExpandReading {
  monitor?: MonitorInfo | null;
  position?: Point;
  size?: Size;
}

/**
 * The anchor to set before an expand, or null to keep the current one. Only the orb's
 * window tells where the card will grow: when the window is already expanded (the card
 * or the key manager is on screen) the corner chosen when it grew still holds.
 */
export function anchorBeforeExpand({ monitor, position, size }: ExpandReading): WidgetAnchor | null {
  if (!monitor || !monitor.workArea || !position || !size) return null;
  const scale = monitor.scaleFactor;
  if (typeof scale !== 'number' || !Number.isFinite(scale) || scale <= 0) return null;
  const orbLimit = (COLLAPSED_LOGICAL + COLLAPSED_SLACK_LOGICAL) * scale;
  if (size.width > orbLimit || size.height > orbLimit) return null;
  return widgetAnchor(position, size, monitor.workArea, scale);
}
