// What the controller's parts share with it: the state, the one way to change it, and the
// effects that every part may ask for.
import type { Language } from '../models';
import type { ResizeDirection } from '../window/requests';
import type { NoticeSource } from './rules';
import type { FaceState } from './state';

/** What the controller needs from the page's surroundings (the document, the clock of frames). */
export interface FaceEnvironment {
  prefersReducedMotion(): boolean;
  isVisible(): boolean;
  nextFrame(): Promise<void>;
}

export interface ControllerHost {
  readonly state: FaceState;
  readonly language: Language;
  readonly env: FaceEnvironment;
  /** `immediate`: draw before the next frame (the orb must replace the crossfade at once). */
  commit(patch: Partial<FaceState>, immediate?: boolean): void;
  /** A window request whose success also ends a notice about a failed one. */
  resize(direction: ResizeDirection): Promise<void>;
  /** An operation failed: the generic notice, for a while or until that kind of operation succeeds. */
  fail(source: NoticeSource): void;
  clearNotice(): void;
  loadSnapshot(forced: boolean): Promise<void>;
}
