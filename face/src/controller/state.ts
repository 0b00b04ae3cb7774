// The controller's state (its data model) and view selection.
import type { ApiKeySettings, BalanceHistory, BalanceSnapshot, ProfileBalance, WidgetPreferences } from '../models';
import { DEFAULT_PREFERENCES, EMPTY_SETTINGS, normalizeLanguage } from '../models';
import { TEXTS } from '../i18n/texts';

export type ConnectionStatus = 'checking' | 'connected' | 'disconnected';
export type KeyManagerMode = 'list' | 'add' | 'rebind' | 'rename';

export interface KeyManagerRequest {
  open: boolean;
  mode: KeyManagerMode;
  profileId: string | null;
  revision: number;
}

export interface FaceState {
  snapshot: BalanceSnapshot | null;
  preferences: WidgetPreferences;
  settings: ApiKeySettings;
  connection: ConnectionStatus;
  keyManager: KeyManagerRequest;
  busy: boolean;
  managerError: string | null;
  notice: string | null;
  collapsed: boolean;
  collapsing: boolean;
  blackHoleSnapshot: BalanceSnapshot | null;
  failureCount: number;
  /** The start-up could not read the connection state (the system's credential store is locked). */
  credentialStoreUnavailable: boolean;
  /** The start-up could not read the preferences or the profile list. */
  startUpFailed: boolean;
  /** The card was last opened from the keyboard: Escape puts it away, and the orb then takes the focus. */
  openedFromKeyboard: boolean;
  /** The card shows the spending history in place of its balance and today's figures. */
  historyOpen: boolean;
  /** The last history read for a profile, shown at once when the history opens again. */
  history: BalanceHistory | null;
  /** The last read of the history failed (what `history` holds may be older). */
  historyFailed: boolean;
  /** Each profile's last known balance, by id, as read when the key manager opened or last after a reading. */
  profileBalances: Readonly<Record<string, ProfileBalance>>;
}

export function initialFaceState(): FaceState {
  return {
    snapshot: null,
    preferences: { ...DEFAULT_PREFERENCES },
    settings: { activeProfileId: EMPTY_SETTINGS.activeProfileId, profiles: [] },
    connection: 'checking',
    keyManager: { open: false, mode: 'list', profileId: null, revision: 0 },
    busy: false,
    managerError: null,
    notice: null,
    collapsed: true,
    collapsing: false,
    blackHoleSnapshot: null,
    failureCount: 0,
    credentialStoreUnavailable: false,
    startUpFailed: false,
    openedFromKeyboard: false,
    historyOpen: false,
    history: null,
    historyFailed: false,
    profileBalances: {},
  };
}

export type FaceView =
  | { kind: 'loading'; label: string }
  | {
      kind: 'keyManager';
      initialMode: KeyManagerMode;
      initialProfileId: string | null;
      busy: boolean;
      error: string | null;
      revision: number;
      canClose: boolean;
      credentialStoreUnavailable: boolean;
      startUpFailed: boolean;
    }
  | { kind: 'blackHole'; snapshot: BalanceSnapshot }
  | { kind: 'orb'; snapshot: BalanceSnapshot }
  | { kind: 'crossfade'; snapshot: BalanceSnapshot; activeProfileName: string | null }
  | { kind: 'card'; snapshot: BalanceSnapshot; activeProfileName: string | null };

function activeProfileName(settings: ApiKeySettings): string | null {
  const profile = settings.profiles.find((p) => p.id === settings.activeProfileId);
  return profile ? profile.name : null;
}

/**
 * The key manager can be left for the balance only with an active profile and a reading
 * for it (a failed reading counts); otherwise the way back would end in loading dots.
 */
export function canLeaveKeyManager(state: FaceState): boolean {
  return Boolean(state.settings.activeProfileId) && state.snapshot !== null;
}

/** The start-up questions still wait for an answer: what is saved is unknown, so nothing is offered on it. */
export function startUpIncomplete(state: FaceState): boolean {
  return state.credentialStoreUnavailable || state.startUpFailed;
}

/** The key manager fills the window: asked open, or without a connection there is nothing else to show. */
export function keyManagerShown(state: FaceState): boolean {
  if (state.connection === 'checking' && !state.snapshot) return false;
  return state.keyManager.open || state.connection === 'disconnected';
}

/** View selection: first match wins. */
export function selectView(state: FaceState): FaceView {
  const texts = TEXTS[normalizeLanguage(state.preferences.language)].single;
  if (state.connection === 'checking' && !state.snapshot) return { kind: 'loading', label: texts.loading };
  if (keyManagerShown(state)) {
    return {
      kind: 'keyManager',
      initialMode: state.settings.profiles.length === 0 ? 'add' : state.keyManager.mode,
      initialProfileId: state.keyManager.profileId,
      busy: state.busy,
      error: state.managerError ?? state.notice,
      revision: state.keyManager.revision,
      canClose: canLeaveKeyManager(state),
      credentialStoreUnavailable: state.credentialStoreUnavailable,
      startUpFailed: state.startUpFailed,
    };
  }
  if (!state.snapshot) return { kind: 'loading', label: texts.loadingBalance };
  if (state.blackHoleSnapshot) return { kind: 'blackHole', snapshot: state.blackHoleSnapshot };
  if (state.collapsed) return { kind: 'orb', snapshot: state.snapshot };
  const name = activeProfileName(state.settings);
  if (state.collapsing) return { kind: 'crossfade', snapshot: state.snapshot, activeProfileName: name };
  return { kind: 'card', snapshot: state.snapshot, activeProfileName: name };
}
