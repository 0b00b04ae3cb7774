// The controller's pure rules, kept apart so they can be tested as tables.
import type { BalanceSnapshot, Language } from '../models';
import { TEXTS } from '../i18n/texts';

export const POLL_PERIOD_OK_MS = 300_000;
export const POLL_PERIOD_FIRST_FAILURE_MS = 30_000;
export const POLL_PERIOD_MAX_MS = 1_800_000;
export const LEAVE_DELAY_MS = 180;
export const CROSSFADE_MS = 144;
export const CROSSFADE_REDUCED_MS = 0;
export const RELEASE_MS = 780;
export const RELEASE_REDUCED_MS = 180;
/** The longest an operation notice stays on show. */
export const NOTICE_LINGER_MS = 6000;
/** A forced refresh asked for this soon after the last one was answered joins it. */
export const FORCED_REFRESH_JOIN_MS = 1000;

/**
 * The poll period after `failureCount` failed loads, but never shorter than the wait the
 * service last asked for (the native side would only answer from memory before then).
 */
export function pollPeriod(failureCount: number, serviceWaitMs = 0): number {
  return Math.max(backOffPeriod(failureCount), serviceWaitMs);
}

function backOffPeriod(failureCount: number): number {
  if (failureCount <= 0) return POLL_PERIOD_OK_MS;
  // Capped before the power so that a very long outage cannot overflow to Infinity.
  const doublings = Math.min(failureCount - 1, 16);
  return Math.min(POLL_PERIOD_FIRST_FAILURE_MS * 2 ** doublings, POLL_PERIOD_MAX_MS);
}

/** The wait a reading names, in milliseconds; 0 for none or for a value that is no count of seconds. */
export function serviceWaitMs(snapshot: BalanceSnapshot): number {
  const seconds = snapshot.retryAfterSeconds;
  return typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
}

/**
 * The last forced refresh: for which profile, begun in which key epoch (raised each time a
 * key-profile command puts a newly verified key to use), and when it was answered (null:
 * still in flight).
 */
export interface ForcedRefresh {
  profileId: string;
  keyEpoch: number;
  answeredAt: number | null;
}

/**
 * One user action often reaches the page by several ways at once (window focus and
 * visibility together, a tray click followed by both): a forced refresh joins the one in
 * flight, or one answered less than a second ago, instead of asking the service again.
 * Never one begun with another key: its answer is about that key, not the one now in use.
 */
export function joinsForcedRefresh(
  last: ForcedRefresh | null,
  profileId: string,
  keyEpoch: number,
  now: number,
): boolean {
  if (!last || last.profileId !== profileId || last.keyEpoch !== keyEpoch) return false;
  return last.answeredAt === null || now - last.answeredAt < FORCED_REFRESH_JOIN_MS;
}

const REPLACING_STATUSES = new Set(['ok', 'invalid_key', 'access_denied', 'key_disabled', 'not_connected']);

export function mergeSnapshot(previous: BalanceSnapshot | null, next: BalanceSnapshot): BalanceSnapshot {
  if (REPLACING_STATUSES.has(next.status)) return next;
  if (previous && previous.balance !== null && previous.balance !== undefined && previous.status !== 'not_connected') {
    return { ...previous, status: 'stale', message: next.message, updatedAt: previous.updatedAt };
  }
  return next;
}

/** The kinds of operation whose failure the notice reports. */
export type NoticeSource = 'snapshot' | 'window' | 'preferences' | 'site' | 'events';

/**
 * What is shown when no reading could be made at all: the service counts as unavailable. Its
 * unit is the profile's last known one (`''`: none known, and none is shown).
 */
export function unreadSnapshot(updatedAt: string, unit: string | null): BalanceSnapshot {
  return {
    balance: null,
    unit: unit ?? '',
    todayCost: null,
    todayRequests: null,
    monthCost: null,
    last7DaysCost: null,
    asOfDate: null,
    mode: null,
    updatedAt,
    status: 'unavailable',
    message: null,
  };
}

export function genericFailureText(language: Language): string {
  return TEXTS[language].single.genericFailure;
}

/**
 * A notice or editor error kept as text reads in the language it was made in; on a
 * language switch the known texts (generic failure, status titles) are carried over.
 */
export function translateKnownText(text: string | null, from: Language, to: Language): string | null {
  if (text === null || from === to) return text;
  if (text === TEXTS[from].single.genericFailure) return TEXTS[to].single.genericFailure;
  for (const [status, entry] of Object.entries(TEXTS[from].card.errors)) {
    if (entry.title === text) return TEXTS[to].card.errors[status]!.title;
  }
  return text;
}
