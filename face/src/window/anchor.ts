// widgetAnchor: which corner of the card stays where the orb is.
import type { Point, Size, WorkAreaPayload } from '../models';

export type WidgetAnchor = 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';

const COLLAPSED_LOGICAL = 88;
const EXPANDED_LOGICAL = 328;
const INSET_LOGICAL = 4;
const REACH_LOGICAL = 24;

export function widgetAnchor(position: Point, size: Size, workArea: WorkAreaPayload): WidgetAnchor {
  const k = size.width / COLLAPSED_LOGICAL;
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
