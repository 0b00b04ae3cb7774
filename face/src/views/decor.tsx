// The decorative layers every panel wears: the drifting aurora and the turning edge ring.
import { useEffect, useRef } from 'preact/hooks';
import { motionClock } from '../motion';

export function Aurora() {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => (ref.current ? motionClock().register(ref.current, 'drift') : undefined), []);
  return <span ref={ref} class="aurora" aria-hidden="true" />;
}

/** The pieces of a rounded rectangle's edge: four sides and four corners. */
const EDGE_PARTS = ['top', 'right', 'bottom', 'left', 'top-left', 'top-right', 'bottom-right', 'bottom-left'];

/**
 * The 2px ring over the panel's edge, a conic gradient around the panel's centre that
 * turns with `--border-angle`. It is cut into pieces that cover only the edge (one band
 * for a round panel), so a turn repaints the edge alone (see motion.ts).
 */
export function EdgeRing({ round = false }: { round?: boolean }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!ref.current) return undefined;
    const parts = Array.from(ref.current.children) as HTMLElement[];
    const unregister = parts.map((part) => motionClock().register(part, 'ring'));
    return () => unregister.forEach((done) => done());
  }, [round]);
  const parts = round ? ['round'] : EDGE_PARTS;
  return (
    <span ref={ref} class="edge-ring" aria-hidden="true">
      {parts.map((name) => (
        <span key={name} class={`edge-ring__part edge-ring__part--${name}`} />
      ))}
    </span>
  );
}
