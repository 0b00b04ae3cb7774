// Inline icons (24-unit grid). "Two-tone": a tinted fill under a solid stroke.
import type { ComponentChildren } from 'preact';
import type { StatusIconKind } from '../format';

interface IconProps {
  class?: string;
  bold?: boolean;
}

function Svg({ children, class: cls, bold }: IconProps & { children: ComponentChildren }) {
  return (
    <svg
      class={cls ? `icon ${cls}` : 'icon'}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={bold ? 2.6 : 2}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const TONE = { fill: 'currentColor', 'fill-opacity': 0.18, stroke: 'none' } as const;

export function StatusIcon({ kind }: { kind: StatusIconKind }) {
  if (kind === 'clock') {
    return (
      <Svg class="icon--status">
        <circle cx="13" cy="12" r="8" {...TONE} />
        <path d="M5.2 9.5A8 8 0 1 1 5 14" />
        <path d="M3.5 5.8 5.2 9.5l3.8-1.2" />
        <path d="M13 8v4.2l2.8 1.8" />
      </Svg>
    );
  }
  if (kind === 'cloud') {
    return (
      <Svg class="icon--status">
        <path d="M7 18.5h10.2a4.3 4.3 0 0 0 .6-8.55A6 6 0 0 0 6.3 9.7 4.4 4.4 0 0 0 7 18.5Z" {...TONE} />
        <path d="M7 18.5h10.2a4.3 4.3 0 0 0 .6-8.55A6 6 0 0 0 6.3 9.7 4.4 4.4 0 0 0 7 18.5Z" />
        <path d="M4 3.5 20 20.5" />
      </Svg>
    );
  }
  return (
    <Svg class="icon--status">
      <circle cx="12" cy="12" r="9" {...TONE} />
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7.5v5.5" />
      <path d="M12 16.4v.1" stroke-width="2.8" />
    </Svg>
  );
}

export const ArrowsInward = () => (
  <Svg bold>
    <path d="M4 10h6V4" />
    <path d="M10 10 3.5 3.5" />
    <path d="M20 14h-6v6" />
    <path d="M14 14l6.5 6.5" />
  </Svg>
);

export const ArrowsOutward = () => (
  <Svg>
    <path d="M14 4h6v6" />
    <path d="M20 4l-6.5 6.5" />
    <path d="M10 20H4v-6" />
    <path d="M4 20l6.5-6.5" />
  </Svg>
);

export const PinFilled = () => (
  <Svg>
    <path d="M9 3.5h6l-1 5.5 3.5 3.5v1.5h-11v-1.5L10 9Z" fill="currentColor" />
    <path d="M12 14v6.5" />
  </Svg>
);

export const PinSlashed = () => (
  <Svg>
    <path d="M9 3.5h6l-1 5.5 3.5 3.5v1.5h-11v-1.5L10 9Z" />
    <path d="M12 14v6.5" />
    <path d="M3.5 3.5l17 17" />
  </Svg>
);

export const KeyIcon = ({ bold }: { bold?: boolean }) => (
  <Svg bold={bold}>
    <circle cx="8" cy="14.5" r="4.2" />
    <path d="M11 11.5 19.5 3" />
    <path d="M16.5 6l2.5 2.5" />
    <path d="M14.3 8.2l2 2" />
  </Svg>
);

export const KeyTwoTone = () => (
  <Svg>
    <circle cx="8" cy="14.5" r="4.2" {...TONE} />
    <circle cx="8" cy="14.5" r="4.2" />
    <path d="M11 11.5 19.5 3" />
    <path d="M16.5 6l2.5 2.5" />
    <path d="M14.3 8.2l2 2" />
  </Svg>
);

export const RefreshClockwise = () => (
  <Svg bold>
    <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3" />
    <path d="M19.8 4v4.6h-4.6" />
  </Svg>
);

export const ArrowLeft = () => (
  <Svg bold>
    <path d="M19 12H5.5" />
    <path d="M11 5.5 4.5 12l6.5 6.5" />
  </Svg>
);

export const Plus = () => (
  <Svg bold>
    <path d="M12 5v14" />
    <path d="M5 12h14" />
  </Svg>
);

export const DotsVertical = () => (
  <Svg bold>
    <path d="M12 5.5v.1" stroke-width="3.4" />
    <path d="M12 12v.1" stroke-width="3.4" />
    <path d="M12 18.4v.1" stroke-width="3.4" />
  </Svg>
);

export const Pencil = () => (
  <Svg>
    <path d="M4 20l1-4.5L15.8 4.7a2 2 0 0 1 2.9 0l.6.6a2 2 0 0 1 0 2.9L8.5 19Z" />
    <path d="M13.5 7l3.5 3.5" />
  </Svg>
);

export const Trash = () => (
  <Svg>
    <path d="M4.5 6.5h15" />
    <path d="M9.5 6.5V4.5h5v2" />
    <path d="M6.5 6.5l1 13h9l1-13" />
    <path d="M10.2 10.5v5.5M13.8 10.5v5.5" />
  </Svg>
);

export const CheckCircleFilled = () => (
  <Svg>
    <circle cx="12" cy="12" r="9.5" fill="currentColor" stroke="none" />
    <path d="M7.8 12.3l2.7 2.7 5.6-5.8" stroke="#fff" stroke-width="2.4" />
  </Svg>
);

export const ShieldCheckFilled = () => (
  <Svg>
    <path d="M12 2.8 19.5 5.6v6c0 4.6-3.1 8-7.5 9.6-4.4-1.6-7.5-5-7.5-9.6v-6Z" fill="currentColor" stroke="none" />
    <path d="M8.6 12.1l2.4 2.4 4.4-4.6" stroke="#fff" stroke-width="2.2" />
  </Svg>
);

export const LockTwoTone = () => (
  <Svg class="icon--status">
    <rect x="5" y="10.5" width="14" height="10" rx="2.2" {...TONE} />
    <rect x="5" y="10.5" width="14" height="10" rx="2.2" />
    <path d="M8.2 10.5V7.8a3.8 3.8 0 0 1 7.6 0v2.7" />
    <path d="M12 14.6v2.2" />
  </Svg>
);

export const CaretDown = () => (
  <Svg bold>
    <path d="M6.5 9.5 12 15l5.5-5.5" />
  </Svg>
);

export const ChartBars = () => (
  <Svg bold>
    <path d="M4 20h16" />
    <path d="M7 16v-4" />
    <path d="M12 16V6" />
    <path d="M17 16v-7" />
  </Svg>
);
