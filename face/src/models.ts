// The records' JSON forms as the page receives them over the bridge (camelCase JSON).

export type SnapshotStatus =
  | 'ok'
  | 'stale'
  | 'unavailable'
  | 'invalid_key'
  | 'access_denied'
  | 'key_disabled'
  | 'format_changed'
  | 'not_connected';

export interface BalanceSnapshot {
  balance: number | null;
  unit: string;
  todayCost: number | null;
  todayRequests: number | null;
  monthCost: number | null;
  last7DaysCost: number | null;
  asOfDate: string | null;
  mode: string | null;
  updatedAt: string;
  // Kept as string: a status the page does not know is still shown as a status block.
  status: SnapshotStatus | string;
  message: string | null;
  /** The service asked not to be asked again for this many seconds (a rate-limit answer). */
  retryAfterSeconds?: number | null;
}

/** One service day of the active profile's stored readings. */
export interface HistoryDay {
  /** "YYYY-MM-DD", a service day. */
  date: string;
  /** That day's cost; null: unknown. */
  cost: number | null;
  /** The balance of the day's last reading; null: no reading that day. */
  balance: number | null;
}

/** The last 30 service days, oldest first, the newest known day last; empty: nothing stored yet. */
export interface BalanceHistory {
  profileId: string | null;
  unit: string;
  days: HistoryDay[];
}

/** A profile's last reading, as stored: never asked of the service. */
export interface ProfileBalance {
  balance: number;
  unit: string;
  /** RFC 3339, UTC. */
  readAt: string;
}

/** By profile id; a profile never read is absent. */
export interface ProfileBalances {
  balances: Record<string, ProfileBalance>;
}

export interface ApiKeyProfile {
  id: string;
  name: string;
  createdAt: string;
  lastVerifiedAt: string | null;
}

export interface ApiKeySettings {
  activeProfileId: string | null;
  profiles: ApiKeyProfile[];
}

export type Language = 'zh-CN' | 'en';

export interface WidgetPreferences {
  locked: boolean;
  alwaysOnTop: boolean;
  stayExpanded: boolean;
  // The page's copy holds what the native side sent; `normalizeLanguage` decides the tables.
  language: string;
  // Fields the page does not know are carried along unchanged to `set_preferences`.
  [extra: string]: unknown;
}

export interface ConnectionState {
  connected: boolean;
  activeProfileId: string | null;
}

export interface ApiKeyMutationResult {
  settings: ApiKeySettings;
  snapshot: BalanceSnapshot;
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

/** The work area of a monitor, physical pixels. */
export interface WorkAreaPayload {
  position: Point;
  size: Size;
}

/** What the shell reports for the window's current monitor (physical pixels). */
export interface MonitorInfo {
  position: Point;
  size: Size;
  workArea: WorkAreaPayload;
  scaleFactor: number;
}

export const DEFAULT_PREFERENCES: Readonly<WidgetPreferences> = Object.freeze({
  locked: false,
  alwaysOnTop: true,
  stayExpanded: false,
  language: 'zh-CN',
});

export const EMPTY_SETTINGS: Readonly<ApiKeySettings> = Object.freeze({
  activeProfileId: null,
  profiles: [],
});

export function normalizeLanguage(value: unknown): Language {
  return value === 'en' ? 'en' : 'zh-CN';
}

/** Defaults, overwritten by every field the record carries, then the language normalised. */
export function applyPreferences(record: unknown): WidgetPreferences {
  const fields = record !== null && typeof record === 'object' ? (record as Record<string, unknown>) : {};
  const merged = { ...DEFAULT_PREFERENCES, ...fields } as WidgetPreferences;
  merged.language = normalizeLanguage(merged.language);
  return merged;
}
