// A one-line text that must be read whole (the eyebrow's unit, the today line's figures):
// it shrinks in half-pixel steps until it fits its box, down to a smallest size, and only
// then wraps. Fonts differ between systems, so the fit is measured, not assumed.
import { useLayoutEffect, useRef } from 'preact/hooks';

const WRAP_CLASS = 'text-fit--wrap';
const STEP_PX = 0.5;

export function fitTextToWidth(el: HTMLElement, minPx: number): void {
  el.style.fontSize = '';
  el.classList.remove(WRAP_CLASS);
  let size = parseFloat(getComputedStyle(el).fontSize);
  while (el.scrollWidth > el.clientWidth && size - STEP_PX >= minPx) {
    size -= STEP_PX;
    el.style.fontSize = `${size}px`;
  }
  if (el.scrollWidth > el.clientWidth) el.classList.add(WRAP_CLASS);
}

/** A ref for the element holding `text`, fitted after every change of the text. */
export function useFitText<T extends HTMLElement>(text: string, minPx: number) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    fitTextToWidth(el, minPx);
    // A font that arrives late changes the widths: fit again then.
    void document.fonts?.ready.then(() => {
      if (el.isConnected) fitTextToWidth(el, minPx);
    });
  }, [text, minPx]);
  return ref;
}
