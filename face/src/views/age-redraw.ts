// The key manager's ages ("3 min ago") are drawn again when their text changes, at most once
// a minute, only while they are on screen and the page is shown: no clock runs otherwise.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ageRedrawDelay } from '../format';

/** Draws the calling view again when an age of `readAts` (RFC 3339 times) changes its text. */
export function useAgeRedraw(readAts: readonly string[]): void {
  const [drawn, setDrawn] = useState(0);
  const lastRedraw = useRef<number | null>(null);
  const times = readAts.join('\n');

  useEffect(() => {
    if (times === '') return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const clear = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    };
    const schedule = () => {
      clear();
      if (document.visibilityState === 'hidden') return;
      const delay = ageRedrawDelay(times.split('\n'), Date.now(), lastRedraw.current);
      if (delay === null) return;
      timer = setTimeout(() => {
        timer = null;
        lastRedraw.current = Date.now();
        setDrawn((n) => n + 1);
      }, delay);
    };
    // Shown again after a while away: the ages are drawn at once, and the clock starts again.
    const onVisibility = () => (document.visibilityState === 'hidden' ? clear() : setDrawn((n) => n + 1));
    schedule();
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clear();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [times, drawn]);
}
