// Preview mode: the page outside the desktop shell, answered on sample data.
import type { Bridge, CommandName } from './bridge';
import { BridgeError } from './bridge';
import type {
  ApiKeyMutationResult,
  ApiKeySettings,
  BalanceHistory,
  BalanceSnapshot,
  HistoryDay,
  ProfileBalances,
  WidgetPreferences,
} from './models';
import { DEFAULT_PREFERENCES } from './models';
import previewHistory from './preview-history.json';

/** Placeholder for the service's main site: the real address is known only natively. */
export const PREVIEW_SITE_URL = 'https://velaro.example/';

export interface PreviewOptions {
  /** The page's query string (`?state=connect` starts without an active profile, `?lang=en` in English). */
  search: string;
  now?: () => number;
  randomUuid?: () => string;
  openUrl?: (url: string) => void;
}

function fallbackUuid(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function defaultUuid(): string {
  return typeof globalThis.crypto?.randomUUID === 'function' ? globalThis.crypto.randomUUID() : fallbackUuid();
}

const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

const DAY_MS = 86_400_000;

/**
 * The sample's 30 days ending on `lastDate` with `balance` at its end: each earlier day's
 * balance is the next one's plus the next day's cost, less what was added that next day.
 * Counted in cents, so the sample's figures come out as written.
 */
export function previewHistoryDays(lastDate: string, balance: number): HistoryDay[] {
  const costs = previewHistory.costs as (number | null)[];
  const topUps = previewHistory.topUps as Record<string, number>;
  const last = Date.parse(`${lastDate}T00:00:00Z`);
  const days: HistoryDay[] = [];
  let cents = Math.round(balance * 100);
  for (let i = costs.length - 1; i >= 0; i -= 1) {
    const cost = costs[i] ?? null;
    const date = new Date(last - (costs.length - 1 - i) * DAY_MS).toISOString().slice(0, 10);
    const read = !previewHistory.unreadDays.includes(i);
    days.push({ date, cost, balance: read ? cents / 100 : null });
    cents += Math.round((cost ?? 0) * 100) - Math.round((topUps[String(i)] ?? 0) * 100);
  }
  return days.reverse();
}

export function createPreviewBridge(options: PreviewOptions): Bridge {
  const now = options.now ?? Date.now;
  const randomUuid = options.randomUuid ?? defaultUuid;
  const loadTime = now();
  const iso = (ms: number) => new Date(ms).toISOString();
  const query = new URLSearchParams(options.search);
  const connectState = query.get('state') === 'connect';
  const preferences: WidgetPreferences = {
    ...DEFAULT_PREFERENCES,
    language: query.get('lang') === 'en' ? 'en' : 'zh-CN',
  };

  const primaryId = '5b0f6d8e-3c1a-4f7e-9a52-1d2c3b4a5e6f';
  const drawingId = 'c7e2a9b4-8d13-4e6a-b0f5-2a9c8d7e6f10';
  const settings: ApiKeySettings = {
    // With `state=connect` nothing is active, so the key manager cannot be left before
    // a profile is chosen (as on a first start).
    activeProfileId: connectState ? null : primaryId,
    profiles: [
      { id: primaryId, name: '主账号', createdAt: '2026-07-14T00:00:00Z', lastVerifiedAt: iso(loadTime) },
      { id: drawingId, name: '绘图 Key', createdAt: '2026-07-14T00:00:00Z', lastVerifiedAt: iso(loadTime - 120_000) },
    ],
  };
  const snapshot: BalanceSnapshot = {
    balance: 24.86,
    unit: 'USD',
    todayCost: 1.28,
    todayRequests: 186,
    monthCost: 18.42,
    last7DaysCost: 8.74,
    asOfDate: '2026-07-14',
    mode: 'unrestricted',
    updatedAt: iso(loadTime),
    status: 'ok',
    message: null,
  };

  // The other sample profile was last read three hours before the page loaded.
  const storedBalances: ProfileBalances['balances'] = {
    [primaryId]: { balance: snapshot.balance!, unit: snapshot.unit, readAt: iso(loadTime) },
    [drawingId]: { balance: 7.35, unit: 'USD', readAt: iso(loadTime - 3 * 3_600_000) },
  };
  const history = (): BalanceHistory => {
    const profileId = settings.activeProfileId;
    const days = profileId === primaryId ? previewHistoryDays(snapshot.asOfDate!, snapshot.balance!) : [];
    return { profileId, unit: snapshot.unit, days };
  };

  const find = (id: unknown) => settings.profiles.find((p) => p.id === id);
  const mutation = (): ApiKeyMutationResult => ({ settings: clone(settings), snapshot: clone(snapshot) });
  const text = (value: unknown) => (typeof value === 'string' ? value : '');

  const handlers: Partial<Record<CommandName, (args: Record<string, unknown>) => unknown>> = {
    get_preferences: () => ({ ...preferences }),
    get_connection_state: () =>
      connectState ? { connected: false, activeProfileId: null } : { connected: true, activeProfileId: primaryId },
    list_api_key_profiles: () => clone(settings),
    get_snapshot: () => clone(snapshot),
    refresh_snapshot: () => clone(snapshot),
    get_balance_history: () => history(),
    get_profile_balances: (): ProfileBalances => ({
      balances: Object.fromEntries(
        Object.entries(storedBalances).filter(([id]) => settings.profiles.some((p) => p.id === id)),
      ),
    }),
    add_api_key: (args) => {
      const at = iso(now());
      const id = randomUuid();
      settings.profiles.push({ id, name: text(args.name).trim(), createdAt: at, lastVerifiedAt: at });
      settings.activeProfileId = id;
      return mutation();
    },
    activate_api_key: (args) => {
      if (!find(args.profileId)) throw new BridgeError('API Key profile was not found.');
      settings.activeProfileId = text(args.profileId);
      return mutation();
    },
    rebind_api_key: (args) => {
      const profile = find(args.profileId);
      if (!profile) throw new BridgeError('API Key profile was not found.');
      profile.lastVerifiedAt = iso(now());
      return mutation();
    },
    rename_api_key_profile: (args) => {
      const profile = find(args.profileId);
      if (!profile) throw new BridgeError('API Key profile was not found.');
      profile.name = text(args.name).trim();
      return clone(settings);
    },
    remove_api_key: (args) => {
      settings.profiles = settings.profiles.filter((p) => p.id !== args.profileId);
      if (settings.activeProfileId === args.profileId) settings.activeProfileId = null;
      return clone(settings);
    },
    set_preferences: () => null,
    set_widget_always_on_top: (args): WidgetPreferences => ({
      ...preferences,
      alwaysOnTop: args.alwaysOnTop === true,
    }),
    expand_widget: () => null,
    collapse_widget: () => null,
    begin_widget_drag: () => null,
    finish_widget_drag: () => null,
  };

  return {
    native: false,
    invoke: async <T>(command: CommandName, args: Record<string, unknown> = {}) => {
      const handler = handlers[command];
      if (!handler) throw new BridgeError(`command ${command} not found`);
      return handler(args) as T;
    },
    listen: async () => () => {},
    currentMonitor: async () => null,
    outerPosition: async () => ({ x: 0, y: 0 }),
    outerSize: async () => ({ width: 0, height: 0 }),
    startDragging: async () => {},
    openMainSite: async () => {
      const open = options.openUrl ?? ((url: string) => window.open(url, '_blank', 'noopener,noreferrer'));
      open(PREVIEW_SITE_URL);
    },
  };
}
