// The hover choreography: the pointer over the orb grows the window and opens the card; the
// pointer gone, the card waits a moment, crossfades into the orb and the window shrinks.
import type { ControllerHost } from './host';
import { PendingSteps } from './pending-steps';
import type { ReleaseChoreography } from './release';
import { CROSSFADE_MS, CROSSFADE_REDUCED_MS, LEAVE_DELAY_MS } from './rules';
import type { FaceState } from './state';

export class HoverChoreography {
  private readonly steps = new PendingSteps();
  // The native side saw the pointer leave the window, and the page has seen it
  // over no element since.
  private pointerAway = false;

  constructor(
    private readonly host: ControllerHost,
    private readonly release: ReleaseChoreography,
  ) {}

  private crossfadeLength(): number {
    return this.host.env.prefersReducedMotion() ? CROSSFADE_REDUCED_MS : CROSSFADE_MS;
  }

  /**
   * The native side saw the pointer leave the window. The card's own leave never comes when
   * the card appeared after the pointer had gone (it left before the orb's click became an
   * activation, or while the window grew) or under a pointer that never moved over it.
   */
  pointerLeftWidget(): void {
    this.pointerAway = true;
    // A card still on its way closes once it is there; an orb at rest has nothing to close;
    // a card opened from the keyboard waits for Escape.
    if (this.host.state.collapsed || this.host.state.openedFromKeyboard) return;
    // The card's own leave came first: its close goes on as it began, not from the start again.
    if (this.leavePending()) return;
    this.handle(false);
  }

  /** A close is under way: its wait, its crossfade, or the window's collapse. */
  private leavePending(): boolean {
    return this.steps.timersPending || this.host.state.collapsing;
  }

  /** The pointer is over the page again (any element it entered or pressed). */
  pointerPresent(): void {
    this.pointerAway = false;
  }

  handle(entering: boolean): void {
    const { host } = this;
    if (host.state.connection !== 'connected' || host.state.keyManager.open || this.release.running) return;
    this.steps.clearTimers();
    if (!entering && host.state.preferences.stayExpanded) return;

    if (entering) {
      void host.loadSnapshot(true);
      const generation = this.steps.begin();
      host.commit({ collapsing: false });
      if (!host.state.collapsed) return;
      host.resize('expand').then(
        () => {
          if (!this.steps.isCurrent(generation)) return;
          host.commit({ collapsed: false });
          if (this.pointerAway && !host.state.openedFromKeyboard) this.handle(false);
        },
        () => {
          host.commit({ collapsed: false });
          host.fail('window');
        },
      );
      return;
    }

    const generation = this.steps.begin();
    this.steps.after(LEAVE_DELAY_MS, () => {
      if (!this.steps.isCurrent(generation)) return;
      host.commit({ collapsing: true });
      this.steps.after(this.crossfadeLength(), () => {
        if (!this.steps.isCurrent(generation)) {
          host.commit({ collapsing: false });
          return;
        }
        host.resize('collapse').then(
          () => {
            if (!this.steps.isCurrent(generation)) {
              // The pointer came back while the window shrank: grow it again, keep the card.
              host.resize('expand').catch(() => host.fail('window'));
              return;
            }
            host.commit({ collapsed: true, collapsing: false }, true);
          },
          () => {
            host.commit({ collapsed: false, collapsing: false });
            host.fail('window');
          },
        );
      });
    });
  }

  /**
   * Ends the pending leave and crossfade steps, and a collapse of the window under way; a
   * crossfade on screen gives way to the card again, in the same change as `patch`.
   */
  cancel(patch: Partial<FaceState> = {}): void {
    const { collapsing } = this.host.state;
    if (this.steps.timersPending || collapsing) this.steps.cancel();
    if (collapsing || Object.keys(patch).length > 0)
      this.host.commit({ ...(collapsing && { collapsing: false }), ...patch });
  }

  dispose(): void {
    this.steps.clearTimers();
  }
}
