// The one way the controller's sequences (the card's leave and crossfade, the release, the
// notice's linger) keep and cancel what they have started.
type Timer = ReturnType<typeof setTimeout>;

/**
 * A sequence's timers and its generation. A step or a window request started by the sequence
 * keeps the generation it began under and checks it when it comes due: once the sequence is
 * begun anew or cancelled, work that no timer holds any more (a request under way) sees that
 * it is out of date.
 */
export class PendingSteps {
  private readonly timers = new Set<Timer>();
  private generation = 0;

  /** A new run of the sequence: what an earlier run left under way is out of date. */
  begin(): number {
    return ++this.generation;
  }

  isCurrent(generation: number): boolean {
    return this.generation === generation;
  }

  /** `step` once `ms` have passed, unless the timers are cleared before. */
  after(ms: number, step: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      step();
    }, ms);
    this.timers.add(timer);
  }

  get timersPending(): boolean {
    return this.timers.size > 0;
  }

  clearTimers(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  /** Drops the timers and makes everything begun so far out of date. */
  cancel(): void {
    this.clearTimers();
    this.generation += 1;
  }
}
