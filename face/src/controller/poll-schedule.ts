// The poll timer: it reads the snapshot while connected, and asks the start-up again while it
// could not be completed, at the period the failure count sets, and never sooner than the
// service last asked to be left alone.
import { pollPeriod } from './rules';
import type { FaceState } from './state';
import { startUpIncomplete } from './state';

type PollTask = 'snapshot' | 'startUp';

export class PollSchedule {
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private pollTimerPeriod: number | null = null;
  private pollTimerTask: PollTask | null = null;
  /** How long the last reading asked the service to be left alone, in milliseconds. */
  private serviceWait = 0;
  /** The profile whose reading named that wait: another key has a wait of its own. */
  private waitProfileId: string | null = null;

  constructor(
    private readonly tasks: {
      readSnapshot(): void;
      retryStartUp(): void;
    },
  ) {}

  /** Follows a change of the state; `restart` starts the period over even when it stays the same. */
  update(state: FaceState, restart: boolean): void {
    const { connection, failureCount } = state;
    const profileId = state.settings.activeProfileId ?? null;
    if (profileId !== this.waitProfileId) {
      this.waitProfileId = profileId;
      this.serviceWait = 0;
    }
    const task: PollTask | null = startUpIncomplete(state) ? 'startUp' : connection === 'connected' ? 'snapshot' : null;
    if (task === null) {
      this.stop();
      return;
    }
    const period = pollPeriod(failureCount, this.serviceWait);
    if (this.pollTimer !== null && this.pollTimerPeriod === period && this.pollTimerTask === task && !restart) return;
    this.stop();
    this.pollTimerPeriod = period;
    this.pollTimerTask = task;
    this.pollTimer = setInterval(
      () => (task === 'snapshot' ? this.tasks.readSnapshot() : this.tasks.retryStartUp()),
      period,
    );
  }

  /** A reading of the active profile came in: the wait it names (0: none) holds until the next one. */
  noteServiceWait(ms: number): void {
    this.serviceWait = ms;
  }

  stop(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.pollTimerPeriod = null;
    this.pollTimerTask = null;
  }
}
