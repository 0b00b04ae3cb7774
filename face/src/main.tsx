// Entry: finds the native side (or falls back to preview mode), starts the controller, draws.
import { render } from 'preact';
import { createNativeBridge, findNativeHandler } from './bridge';
import { createPreviewBridge } from './preview';
import { FaceController } from './controller/controller';
import type { FaceState } from './controller/state';
import { createWindowRequests } from './window/requests';
import { App } from './views/App';

const root = document.getElementById('root');
if (!root) throw new Error('missing #root');

const handler = findNativeHandler(window);
const bridge = handler ? createNativeBridge(handler, window) : createPreviewBridge({ search: location.search });
if (!bridge.native) document.documentElement.classList.add('preview');

const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');
const windowRequests = createWindowRequests(bridge, {
  setAnchor: (anchor) => document.documentElement.setAttribute('data-widget-anchor', anchor),
  onNextPointerDown: (callback) => {
    // Captured at the window, so the press ends a drag before any view handles it.
    const listener = () => callback();
    window.addEventListener('pointerdown', listener, { capture: true, once: true });
    return () => window.removeEventListener('pointerdown', listener, { capture: true });
  },
});
const controller = new FaceController(bridge, windowRequests, {
  prefersReducedMotion: () => reducedMotion.matches,
  isVisible: () => document.visibilityState === 'visible',
  nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
});

// Drawing: coalesced into one microtask (still before the next frame), or at once when
// the controller asks for an immediate update.
let pending = false;
const draw = (state: FaceState) => render(<App state={state} controller={controller} />, root);
controller.subscribe((state, immediate) => {
  if (immediate) {
    pending = false;
    draw(state);
    return;
  }
  if (pending) return;
  pending = true;
  queueMicrotask(() => {
    if (!pending) return;
    pending = false;
    draw(controller.getState());
  });
});

// Any element the pointer enters or presses means it is over the window again.
const pointerPresent = () => controller.notePointerPresent();
window.addEventListener('pointerover', pointerPresent, { capture: true, passive: true });
window.addEventListener('pointerdown', pointerPresent, { capture: true, passive: true });
window.addEventListener('focus', () => controller.handleFocusOrVisibility());
document.addEventListener('visibilitychange', () => controller.handleFocusOrVisibility());

draw(controller.getState());
controller.start();
