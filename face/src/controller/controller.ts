// FaceController: owns the page state, talks to the native side, picks the view. The parts it
// coordinates: the start-up, the poll schedule, the hover and release choreographies, the key
// manager's flow, the card's spending history and the operation notice.
import type { Bridge, EventName, Unlisten } from '../bridge';
import { EVENT_NAMES } from '../bridge';
import type { BalanceSnapshot, Language, WidgetPreferences } from '../models';
import { applyPreferences, normalizeLanguage } from '../models';
import type { ResizeDirection, WindowRequests } from '../window/requests';
import type { ControllerHost, FaceEnvironment } from './host';
import { HistoryFlow, historyStaysOpen } from './history-flow';
import { HoverChoreography } from './hover';
import { KeyManagerFlow } from './key-manager-flow';
import { OperationNotice } from './notice';
import { PollSchedule } from './poll-schedule';
import { ReleaseChoreography } from './release';
import {
  joinsForcedRefresh,
  mergeSnapshot,
  serviceWaitMs,
  translateKnownText,
  unreadSnapshot,
  type ForcedRefresh,
} from './rules';
import { StartUp } from './start-up';
import type { FaceState } from './state';
import { initialFaceState, keyManagerShown, startUpIncomplete } from './state';

/** `immediate`: draw before the next frame (the orb must replace the crossfade at once). */
export type StateListener = (state: FaceState, immediate: boolean) => void;

export class FaceController {
  private state: FaceState = initialFaceState();
  private readonly listeners = new Set<StateListener>();

  // Bookkeeping read outside the view update cycle.
  private currentProfileId: string | null = null;
  private settingsCopy = this.state.settings;
  // Raised each time add, activate or rebind puts a newly verified key to use for the shown
  // profile: a load begun before then may answer for the key that was replaced (a refresh
  // sent while a rebind ran), so its answer is dropped and no later refresh joins it.
  private keyEpoch = 0;
  private forcedRefresh: (ForcedRefresh & { done: Promise<void> }) | null = null;

  private subscriptionGeneration = 0;
  private unlisteners: Unlisten[] = [];
  private started = false;
  private disposed = false;

  private readonly notice: OperationNotice;
  private readonly poll: PollSchedule;
  private readonly release: ReleaseChoreography;
  private readonly hover: HoverChoreography;
  private readonly keyManager: KeyManagerFlow;
  private readonly history: HistoryFlow;
  private readonly startUp: StartUp;

  constructor(
    private readonly bridge: Bridge,
    private readonly windowRequests: WindowRequests,
    private readonly env: FaceEnvironment,
  ) {
    // The host's getters read the controller's live fields; inside them `this` is the host.
    // oxlint-disable-next-line typescript/no-this-alias
    const controller = this;
    const host: ControllerHost & { readonly disposed: boolean } = {
      get state() {
        return controller.state;
      },
      get language() {
        return controller.language;
      },
      get disposed() {
        return controller.disposed;
      },
      env,
      commit: (patch, immediate) => this.commit(patch, immediate),
      resize: (direction) => this.resize(direction),
      fail: (source) => this.notice.fail(source),
      clearNotice: () => this.notice.clear(),
      loadSnapshot: (forced) => this.loadSnapshot(forced),
    };
    this.notice = new OperationNotice(host);
    this.release = new ReleaseChoreography(host);
    this.hover = new HoverChoreography(host, this.release);
    this.keyManager = new KeyManagerFlow(host, bridge, this.hover, this.release, () => (this.keyEpoch += 1));
    this.history = new HistoryFlow(host, bridge);
    this.startUp = new StartUp(host, bridge, this.keyManager, this.hover, this.release);
    this.poll = new PollSchedule({
      readSnapshot: () => void this.loadSnapshot(false),
      retryStartUp: () => this.startUp.retry(),
    });
  }

  // ----- public surface -----

  getState(): FaceState {
    return this.state;
  }

  subscribe(listener: StateListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get language(): Language {
    return normalizeLanguage(this.state.preferences.language);
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    this.renewSubscriptions();
    void this.startUp.run(false);
  }

  dispose(): void {
    this.disposed = true;
    this.poll.stop();
    this.hover.dispose();
    this.release.dispose();
    this.notice.dispose();
    this.subscriptionGeneration += 1;
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    this.listeners.clear();
  }

  /** The window gained focus or the page's visibility changed. */
  handleFocusOrVisibility(): void {
    if (!this.env.isVisible()) return;
    if (startUpIncomplete(this.state)) this.startUp.userRetries();
    else if (this.state.connection === 'connected') void this.loadSnapshot(true);
  }

  /** The pointer is over the page again (any element it entered or pressed). */
  notePointerPresent(): void {
    this.hover.pointerPresent();
  }

  // Handlers given to the views.
  readonly handlers = {
    onDrag: () => this.windowRequests.startWidgetDrag(),
    onHover: (entering: boolean) => this.hover.handle(entering),
    onOrbActivate: (fromKeyboard = false) => {
      this.commit({ openedFromKeyboard: fromKeyboard });
      this.hover.handle(true);
    },
    // Escape on the card: a card opened from the keyboard is never left by the pointer, so
    // this is how it goes away (through the same steps as the pointer leaving it).
    onDismiss: () => {
      if (this.state.openedFromKeyboard) this.hover.handle(false);
    },
    onConsume: () => this.release.start(),
    onRefresh: () => void this.loadSnapshot(true),
    onReconnect: () => this.keyManager.open('rebind', this.state.settings.activeProfileId),
    onManageKeys: () => this.keyManager.open('list'),
    onToggleStayExpanded: () =>
      void this.savePreferences({ ...this.state.preferences, stayExpanded: !this.state.preferences.stayExpanded }),
    onLock: () => void this.toggleAlwaysOnTop(),
    onOpenSite: () => void this.openSite(),
    onToggleHistory: () => this.history.toggle(),
    onCloseHistory: () => this.history.close(),
    onClose: () => this.keyManager.close(),
    onRetryStartUp: () => this.startUp.userRetries(),
    onAdd: (name: string, apiKey: string) => this.keyManager.add(name, apiKey),
    onActivate: (profileId: string) => this.keyManager.activate(profileId),
    onRebind: (profileId: string, apiKey: string) => this.keyManager.rebind(profileId, apiKey),
    onRename: (profileId: string, name: string) => this.keyManager.rename(profileId, name),
    onRemove: (profileId: string) => this.keyManager.remove(profileId),
  };

  // ----- state changes and the reactions they carry -----

  private commit(patch: Partial<FaceState>, immediate = false): void {
    if (this.disposed) return;
    const previous = this.state;
    this.state = { ...previous, ...patch };
    if (patch.settings) {
      this.settingsCopy = patch.settings;
      this.currentProfileId = patch.settings.activeProfileId ?? null;
    }
    this.react(previous);
    for (const listener of [...this.listeners]) listener(this.state, immediate);
  }

  /** The rules that follow a change of connection, language, failure count or stay-expanded. */
  private react(previous: FaceState): void {
    const current = this.state;
    const fromLanguage = normalizeLanguage(previous.preferences.language);
    const toLanguage = normalizeLanguage(current.preferences.language);
    const languageChanged = fromLanguage !== toLanguage;
    const connectionChanged = previous.connection !== current.connection;

    if (languageChanged) {
      const notice = translateKnownText(current.notice, fromLanguage, toLanguage);
      const managerError = translateKnownText(current.managerError, fromLanguage, toLanguage);
      if (notice !== current.notice || managerError !== current.managerError) {
        this.state = { ...this.state, notice, managerError };
      }
    }
    if (current.historyOpen && !historyStaysOpen(current, Date.now())) {
      this.state = { ...this.state, historyOpen: false };
    }
    if (languageChanged || connectionChanged) this.renewSubscriptions();
    this.poll.update(this.state, languageChanged);

    const stayTriggers =
      previous.preferences.stayExpanded !== current.preferences.stayExpanded ||
      connectionChanged ||
      previous.keyManager.open !== current.keyManager.open ||
      languageChanged;
    if (
      stayTriggers &&
      current.preferences.stayExpanded &&
      current.connection === 'connected' &&
      !current.keyManager.open
    ) {
      this.applyStayExpanded();
    }
    if (languageChanged && this.started) void this.startUp.run(true);
  }

  private applyStayExpanded(): void {
    // Also ends a crossfade under way (beyond the plain stay-expanded rule): otherwise its steps
    // would collapse the card that stay-expanded has just asked to keep.
    this.hover.cancel({ collapsed: false, collapsing: false });
    this.resize('expand').catch(() => this.notice.fail('window'));
  }

  /** A window request whose success also ends a notice about a failed one. */
  private resize(direction: ResizeDirection): Promise<void> {
    return this.windowRequests.resizeWidget(direction).then(() => this.notice.succeeded('window'));
  }

  // ----- event subscriptions -----

  private renewSubscriptions(): void {
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    const generation = ++this.subscriptionGeneration;
    void Promise.allSettled(
      EVENT_NAMES.map((name) => this.bridge.listen(name, (payload) => this.handleEvent(name, payload))),
    ).then((outcomes) => {
      const placed = outcomes.flatMap((o) => (o.status === 'fulfilled' ? [o.value] : []));
      if (generation !== this.subscriptionGeneration || this.disposed) {
        // Renewed (or disposed) while being set up: stop what was just put in place.
        for (const unlisten of placed) unlisten();
        return;
      }
      this.unlisteners = placed;
      if (placed.length !== outcomes.length) this.notice.fail('events');
      else this.notice.succeeded('events');
    });
  }

  private handleEvent(name: EventName, payload: unknown): void {
    switch (name) {
      case 'preferences-changed':
        this.commit({ preferences: applyPreferences(payload) });
        break;
      case 'refresh-requested':
        if (startUpIncomplete(this.state)) this.startUp.userRetries();
        else if (this.state.connection === 'connected') void this.loadSnapshot(true);
        break;
      case 'manage-api-keys-requested':
        if (startUpIncomplete(this.state)) this.startUp.userAsksForKeyList();
        else this.keyManager.open('list');
        break;
      case 'open-card-requested':
        // Asked from outside (a low-balance warning): opened like from the keyboard, the
        // card stays until the pointer has been over it and left, or Escape.
        this.handlers.onOrbActivate(true);
        break;
      case 'api-key-disconnected':
        void this.keyManager.keyDisconnected();
        break;
      case 'credential-store-changed':
        if (this.state.credentialStoreUnavailable) this.startUp.retry();
        break;
      case 'pointer-left-widget':
        this.hover.pointerLeftWidget();
        break;
    }
  }

  // ----- snapshots -----

  private loadSnapshot(forced: boolean): Promise<void> {
    const profileId = this.currentProfileId;
    if (!profileId) return Promise.resolve();
    if (!forced) return this.readSnapshot('get_snapshot', profileId);
    const last = this.forcedRefresh;
    const keyEpoch = this.keyEpoch;
    if (last && joinsForcedRefresh(last, profileId, keyEpoch, Date.now())) return last.done;
    const refresh: ForcedRefresh & { done: Promise<void> } = {
      profileId,
      keyEpoch,
      answeredAt: null,
      done: Promise.resolve(),
    };
    refresh.done = this.readSnapshot('refresh_snapshot', profileId).finally(() => {
      refresh.answeredAt = Date.now();
    });
    this.forcedRefresh = refresh;
    return refresh.done;
  }

  private async readSnapshot(command: 'get_snapshot' | 'refresh_snapshot', profileId: string): Promise<void> {
    const keyEpoch = this.keyEpoch;
    const outdated = () => this.currentProfileId !== profileId || this.keyEpoch !== keyEpoch;
    let result: BalanceSnapshot;
    try {
      result = await this.bridge.invoke<BalanceSnapshot>(command);
    } catch {
      if (outdated()) return;
      // Without any reading yet, the failure is shown as one ("unavailable", with its refresh
      // button), not as loading dots that never end; in the unit of the profile's last reading.
      const unit = this.state.snapshot ? null : await this.keyManager.storedUnit(profileId);
      if (outdated() || this.disposed) return;
      this.commit({
        failureCount: this.state.failureCount + 1,
        snapshot: this.state.snapshot ?? unreadSnapshot(new Date().toISOString(), unit),
      });
      this.notice.fail('snapshot');
      return;
    }
    if (outdated() || this.disposed) return;
    this.notice.succeeded('snapshot');
    this.poll.noteServiceWait(serviceWaitMs(result));
    const failureCount = result.status === 'ok' ? 0 : this.state.failureCount + 1;
    const snapshot = mergeSnapshot(this.state.snapshot, result);
    if (result.status !== 'not_connected') {
      this.commit({ failureCount, snapshot });
      // The history's last day is the day of this reading: drawn with the figures it agrees with.
      if (this.state.historyOpen) void this.history.load();
      // The store has just kept this reading: the key manager's row for it follows.
      if (keyManagerShown(this.state)) void this.keyManager.readBalances();
      return;
    }
    const settings = { ...this.settingsCopy, activeProfileId: null };
    this.keyManager.show(settings.profiles.length === 0 ? 'add' : 'list', this.state.keyManager.profileId, {
      failureCount,
      snapshot,
      settings,
      connection: 'disconnected',
    });
  }

  // ----- preferences, pin, site -----

  private async savePreferences(next: WidgetPreferences): Promise<void> {
    const remembered = this.state.preferences;
    this.commit({ preferences: next });
    this.notice.clear();
    try {
      await this.bridge.invoke('set_preferences', { preferences: next });
    } catch {
      this.commit({ preferences: remembered });
      this.notice.fail('preferences');
    }
  }

  private async toggleAlwaysOnTop(): Promise<void> {
    this.notice.clear();
    try {
      const result = await this.bridge.invoke<WidgetPreferences>('set_widget_always_on_top', {
        alwaysOnTop: !this.state.preferences.alwaysOnTop,
      });
      this.commit({ preferences: applyPreferences(result) });
    } catch {
      this.notice.fail('preferences');
    }
  }

  private async openSite(): Promise<void> {
    try {
      await this.bridge.openMainSite();
      this.notice.succeeded('site');
    } catch {
      this.notice.fail('site');
    }
  }
}
