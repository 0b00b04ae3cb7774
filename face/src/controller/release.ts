// The release: a double click on the orb plays the black-hole scene in the expanded window,
// then the window shrinks back to the orb.
import type { ControllerHost } from './host';
import { PendingSteps } from './pending-steps';
import { RELEASE_MS, RELEASE_REDUCED_MS } from './rules';

export class ReleaseChoreography {
  private readonly steps = new PendingSteps();
  private underWay = false;

  constructor(private readonly host: ControllerHost) {}

  /** From the click until the window is back to the orb's size. */
  get running(): boolean {
    return this.underWay;
  }

  private length(): number {
    return this.host.env.prefersReducedMotion() ? RELEASE_REDUCED_MS : RELEASE_MS;
  }

  start(): void {
    const shown = this.host.state.snapshot;
    if (!this.host.state.collapsed || !shown || this.underWay) return;
    this.underWay = true;
    const generation = this.steps.begin();
    this.host.clearNotice();
    this.host.resize('expand').then(
      () => {
        if (!this.steps.isCurrent(generation)) return;
        this.host.commit({ blackHoleSnapshot: shown }, true);
        this.steps.after(this.length(), () => {
          if (!this.steps.isCurrent(generation)) return;
          void this.end(generation);
        });
      },
      () => {
        if (!this.steps.isCurrent(generation)) return;
        this.underWay = false;
        this.host.commit({ blackHoleSnapshot: null });
        this.host.fail('window');
      },
    );
  }

  private async end(generation: number): Promise<void> {
    try {
      this.host.commit({ blackHoleSnapshot: null }, true);
      await this.host.env.nextFrame();
      if (this.steps.isCurrent(generation)) await this.host.resize('collapse');
    } catch {
      this.host.fail('window');
    }
    if (this.steps.isCurrent(generation)) this.underWay = false;
  }

  /** Stops a release under way: its steps, and the window requests it made, are out of date. */
  stop(): void {
    this.steps.cancel();
    this.underWay = false;
  }

  /**
   * The start-up repeats (a language switch): a release under way is abandoned, with the
   * window collapsed back to the orb.
   */
  abandon(): void {
    this.steps.clearTimers();
    if (!this.underWay && !this.host.state.blackHoleSnapshot) return;
    this.stop();
    this.host.commit({ blackHoleSnapshot: null }, true);
    if (this.host.state.collapsed) this.host.resize('collapse').catch(() => undefined);
  }

  dispose(): void {
    this.steps.clearTimers();
  }
}
