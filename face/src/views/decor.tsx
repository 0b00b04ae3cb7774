// The decorative layers every panel wears: the drifting aurora and the turning edge ring.
import { useEffect, useRef } from 'preact/hooks';
import { motionClock } from '../motion';

function useMotion<T extends HTMLElement>(kind: 'ring' | 'drift') {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (!ref.current) return undefined;
    return motionClock().register(ref.current, kind);
  }, [kind]);
  return ref;
}

export function Aurora() {
  const ref = useMotion<HTMLSpanElement>('drift');
  return <span ref={ref} class="aurora" aria-hidden="true" />;
}

/**
 * The 2px ring over the panel's edge: a conic gradient painted once on an oversized square
 * layer that turns, seen through a mask that leaves only the edge (see motion.ts).
 */
export function EdgeRing() {
  const ref = useMotion<HTMLSpanElement>('ring');
  return (
    <span class="edge-ring" aria-hidden="true">
      <span ref={ref} class="edge-ring__spin" />
    </span>
  );
}
