// The card's spending history: opening and closing it, and reading the stored days. The
// native side answers from its own database, never from the service, so a read costs nothing
// worth saving and the history is read again each time it opens.
import type { Bridge } from '../bridge';
import type { BalanceHistory, HistoryDay } from '../models';
import { showsBalance } from '../format';
import type { ControllerHost } from './host';
import type { FaceState } from './state';
import { keyManagerShown } from './state';

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const amountOrNull = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** The answer as the page uses it, or null when it is no history at all. */
export function readHistory(answer: unknown): BalanceHistory | null {
  if (answer === null || typeof answer !== 'object') return null;
  const { profileId, unit, days } = answer as Record<string, unknown>;
  if (!Array.isArray(days) || typeof unit !== 'string') return null;
  if (profileId !== null && typeof profileId !== 'string') return null;
  const read: HistoryDay[] = [];
  for (const day of days) {
    if (day === null || typeof day !== 'object') return null;
    const { date, cost, balance } = day as Record<string, unknown>;
    if (typeof date !== 'string' || !DATE.test(date)) return null;
    read.push({ date, cost: amountOrNull(cost), balance: amountOrNull(balance) });
  }
  return { profileId, unit, days: read };
}

/**
 * The history is drawn in place of the card's figures: it closes with them (a status block
 * instead of figures), when the window becomes the orb (the card opens again on its
 * figures), and when the key manager takes the window.
 */
export function historyStaysOpen(state: FaceState, now: number): boolean {
  return (
    state.historyOpen &&
    !state.collapsed &&
    !keyManagerShown(state) &&
    state.snapshot !== null &&
    showsBalance(state.snapshot, now)
  );
}

/** The history to draw for the active profile: one read for another profile is not shown. */
export function shownHistory(state: FaceState): BalanceHistory | null {
  const { history } = state;
  return history !== null && history.profileId === state.settings.activeProfileId ? history : null;
}

export class HistoryFlow {
  // Only the latest read may answer: an earlier one can come back after it.
  private generation = 0;

  constructor(
    private readonly host: ControllerHost,
    private readonly bridge: Bridge,
  ) {}

  toggle(): void {
    if (this.host.state.historyOpen) this.close();
    else this.open();
  }

  open(): void {
    this.host.commit({ historyOpen: true });
    void this.load();
  }

  close(): void {
    if (this.host.state.historyOpen) this.host.commit({ historyOpen: false });
  }

  /** Reads the active profile's stored days; the view keeps showing what it had meanwhile. */
  async load(): Promise<void> {
    const generation = ++this.generation;
    let answer: unknown;
    try {
      answer = await this.bridge.invoke<unknown>('get_balance_history');
    } catch {
      answer = undefined;
    }
    if (generation !== this.generation) return;
    const history = readHistory(answer);
    if (history === null) {
      this.host.commit({ historyFailed: true });
      return;
    }
    this.host.commit({ history, historyFailed: false });
  }
}
