// The operation notice: the generic failure text, for a while or until the kind of operation
// that failed succeeds.
import type { Language } from '../models';
import { NOTICE_LINGER_MS, genericFailureText, type NoticeSource } from './rules';
import { PendingSteps } from './pending-steps';
import type { FaceState } from './state';

export class OperationNotice {
  /** The kind of operation the notice on show reports. */
  private source: NoticeSource | null = null;
  private readonly linger = new PendingSteps();

  constructor(
    private readonly page: {
      readonly state: FaceState;
      readonly language: Language;
      commit(patch: Partial<FaceState>): void;
    },
  ) {}

  fail(source: NoticeSource): void {
    this.source = source;
    this.linger.clearTimers();
    this.linger.after(NOTICE_LINGER_MS, () => this.clear());
    this.page.commit({ notice: genericFailureText(this.page.language) });
  }

  /** An operation succeeded: a notice about an earlier failure of the same kind is out of date. */
  succeeded(source: NoticeSource): void {
    if (this.source === source) this.clear();
  }

  clear(): void {
    this.source = null;
    this.linger.clearTimers();
    if (this.page.state.notice !== null) this.page.commit({ notice: null });
  }

  dispose(): void {
    this.linger.clearTimers();
  }
}
