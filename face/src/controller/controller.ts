// FaceController: owns the page state, talks to the native side, picks the view.
import type { Bridge, EventName, Unlisten } from '../bridge';
import { EVENT_NAMES } from '../bridge';
import type {
  ApiKeyMutationResult,
  ApiKeySettings,
  BalanceSnapshot,
  ConnectionState,
  Language,
  WidgetPreferences,
} from '../models';
import { applyPreferences, normalizeLanguage } from '../models';
import { statusText } from '../i18n/texts';
import type { ResizeDirection, WindowRequests } from '../window/requests';
import {
  CROSSFADE_MS,
  CROSSFADE_REDUCED_MS,
  LEAVE_DELAY_MS,
  NOTICE_LINGER_MS,
  RELEASE_MS,
  RELEASE_REDUCED_MS,
  genericFailureText,
  joinsForcedRefresh,
  mergeSnapshot,
  pollPeriod,
  serviceWaitMs,
  translateKnownText,
  unreadSnapshot,
  type ForcedRefresh,
  type NoticeSource,
} from './rules';
import type { FaceState, KeyManagerMode } from './state';
import { canLeaveKeyManager, initialFaceState, keyManagerShown, startUpIncomplete } from './state';

/** What the controller needs from the page's surroundings (the document, the clock of frames). */
export interface FaceEnvironment {
  prefersReducedMotion(): boolean;
  isVisible(): boolean;
  nextFrame(): Promise<void>;
}

/** `immediate`: draw before the next frame (the orb must replace the crossfade at once). */
export type StateListener = (state: FaceState, immediate: boolean) => void;

type Timer = ReturnType<typeof setTimeout>;
type PollTask = 'snapshot' | 'startUp';

export class FaceController {
  private state: FaceState = initialFaceState();
  private readonly listeners = new Set<StateListener>();

  // Bookkeeping read outside the view update cycle.
  private currentProfileId: string | null = null;
  private settingsCopy: ApiKeySettings = this.state.settings;
  private leaveTimer: Timer | null = null;
  private crossfadeTimer: Timer | null = null;
  private blackHoleTimer: Timer | null = null;
  private hoverGeneration = 0;
  // The native side saw the pointer leave the window, and the page has seen it
  // over no element since.
  private pointerAway = false;
  private consumeGeneration = 0;
  private consumeRunning = false;
  private mutationRunning = false;
  // Raised each time add, activate or rebind puts a newly verified key to use for the shown
  // profile: a load begun before then may answer for the key that was replaced (a refresh
  // sent while a rebind ran), so its answer is dropped and no later refresh joins it.
  private keyEpoch = 0;
  private forcedRefresh: (ForcedRefresh & { done: Promise<void> }) | null = null;
  /** The kind of operation the notice on show reports, and the timer that takes it away. */
  private noticeSource: NoticeSource | null = null;
  private noticeTimer: Timer | null = null;

  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private pollTimerPeriod: number | null = null;
  private pollTimerTask: PollTask | null = null;
  /** How long the last reading asked the service to be left alone, in milliseconds. */
  private serviceWait = 0;
  private startUpRunning = false;
  private startUpAgain = false;
  // "Manage Keys" was asked for while the credential store was locked: once a check finds
  // it open again, the key list is what the user came for, not the orb.
  private keyListOnRecovery = false;
  private subscriptionGeneration = 0;
  private unlisteners: Unlisten[] = [];
  private started = false;
  private disposed = false;

  constructor(
    private readonly bridge: Bridge,
    private readonly windowRequests: WindowRequests,
    private readonly env: FaceEnvironment,
  ) {}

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
    void this.startUp(false);
  }

  dispose(): void {
    this.disposed = true;
    this.stopPollTimer();
    this.clearTimer('leaveTimer');
    this.clearTimer('crossfadeTimer');
    this.clearTimer('blackHoleTimer');
    this.clearTimer('noticeTimer');
    this.subscriptionGeneration += 1;
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
    this.listeners.clear();
  }

  /** The window gained focus or the page's visibility changed. */
  handleFocusOrVisibility(): void {
    if (!this.env.isVisible()) return;
    if (startUpIncomplete(this.state)) this.userRetriesStartUp();
    else if (this.state.connection === 'connected') void this.loadSnapshot(true);
  }

  // Handlers given to the views.
  readonly handlers = {
    onDrag: () => this.windowRequests.startWidgetDrag(),
    onHover: (entering: boolean) => this.handleHover(entering),
    onOrbActivate: (fromKeyboard = false) => {
      this.commit({ openedFromKeyboard: fromKeyboard });
      this.handleHover(true);
    },
    // Escape on the card: a card opened from the keyboard is never left by the pointer, so
    // this is how it goes away (through the same steps as the pointer leaving it).
    onDismiss: () => {
      if (this.state.openedFromKeyboard) this.handleHover(false);
    },
    onConsume: () => this.consume(),
    onRefresh: () => void this.loadSnapshot(true),
    onReconnect: () => this.openKeyManager('rebind', this.state.settings.activeProfileId),
    onManageKeys: () => this.openKeyManager('list'),
    onToggleStayExpanded: () =>
      void this.savePreferences({ ...this.state.preferences, stayExpanded: !this.state.preferences.stayExpanded }),
    onLock: () => void this.toggleAlwaysOnTop(),
    onOpenSite: () => void this.openSite(),
    onClose: () => this.closeKeyManager(),
    onRetryStartUp: () => this.userRetriesStartUp(),
    onAdd: (name: string, apiKey: string) =>
      this.mutate(async () =>
        this.applyMutation(await this.bridge.invoke<ApiKeyMutationResult>('add_api_key', { name, apiKey }), true),
      ),
    onActivate: (profileId: string) =>
      this.mutate(async () =>
        this.applyMutation(await this.bridge.invoke<ApiKeyMutationResult>('activate_api_key', { profileId }), true),
      ),
    onRebind: (profileId: string, apiKey: string) =>
      this.mutate(async () => {
        const result = await this.bridge.invoke<ApiKeyMutationResult>('rebind_api_key', { profileId, apiKey });
        return this.applyMutation(result, result.settings?.activeProfileId === profileId);
      }),
    onRename: (profileId: string, name: string) =>
      this.mutate(async () => {
        const settings = await this.bridge.invoke<ApiKeySettings>('rename_api_key_profile', { profileId, name });
        this.commit({ settings });
        return true;
      }),
    onRemove: (profileId: string) =>
      this.mutate(async () => {
        const settings = await this.bridge.invoke<ApiKeySettings>('remove_api_key', { profileId });
        if (settings.activeProfileId === null || settings.activeProfileId === undefined) {
          this.commit({ settings, connection: 'disconnected', snapshot: null });
        } else {
          this.commit({ settings });
        }
        return true;
      }),
  };

  // ----- state changes and the reactions they carry -----

  private get generic(): string {
    return genericFailureText(this.language);
  }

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
    if (languageChanged || connectionChanged) this.renewSubscriptions();
    this.updatePollTimer(languageChanged);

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
    if (languageChanged && this.started) void this.startUp(true);
  }

  private applyStayExpanded(): void {
    this.clearTimer('leaveTimer');
    // Also end a crossfade under way (beyond the plain stay-expanded rule): otherwise its timer would
    // collapse the card that stay-expanded has just asked to keep.
    if (this.crossfadeTimer !== null || this.state.collapsing) {
      this.clearTimer('crossfadeTimer');
      this.hoverGeneration += 1;
    }
    this.commit({ collapsed: false, collapsing: false });
    this.resize('expand').catch(() => this.fail('window'));
  }

  // ----- the operation notice -----

  /** An operation failed: the generic notice, for a while or until that kind of operation succeeds. */
  private fail(source: NoticeSource): void {
    this.noticeSource = source;
    this.clearTimer('noticeTimer');
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.clearNotice();
    }, NOTICE_LINGER_MS);
    this.commit({ notice: this.generic });
  }

  /** An operation succeeded: a notice about an earlier failure of the same kind is out of date. */
  private succeeded(source: NoticeSource): void {
    if (this.noticeSource === source) this.clearNotice();
  }

  private clearNotice(): void {
    this.noticeSource = null;
    this.clearTimer('noticeTimer');
    if (this.state.notice !== null) this.commit({ notice: null });
  }

  /** A window request whose success also ends a notice about a failed one. */
  private resize(direction: ResizeDirection): Promise<void> {
    return this.windowRequests.resizeWidget(direction).then(() => this.succeeded('window'));
  }

  private clearTimer(name: 'leaveTimer' | 'crossfadeTimer' | 'blackHoleTimer' | 'noticeTimer'): void {
    const timer = this[name];
    if (timer !== null) clearTimeout(timer);
    this[name] = null;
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
      if (placed.length !== outcomes.length) this.fail('events');
      else this.succeeded('events');
    });
  }

  private handleEvent(name: EventName, payload: unknown): void {
    switch (name) {
      case 'preferences-changed':
        this.commit({ preferences: applyPreferences(payload) });
        break;
      case 'refresh-requested':
        if (startUpIncomplete(this.state)) this.userRetriesStartUp();
        else if (this.state.connection === 'connected') void this.loadSnapshot(true);
        break;
      case 'manage-api-keys-requested':
        if (startUpIncomplete(this.state)) {
          this.keyListOnRecovery = true;
          this.userRetriesStartUp();
        } else {
          this.openKeyManager('list');
        }
        break;
      case 'open-card-requested':
        // Asked from outside (a low-balance warning): opened like from the keyboard, the
        // card stays until the pointer has been over it and left, or Escape.
        this.handlers.onOrbActivate(true);
        break;
      case 'api-key-disconnected':
        void this.handleKeyDisconnected();
        break;
      case 'credential-store-changed':
        if (this.state.credentialStoreUnavailable) this.retryStartUp();
        break;
      case 'pointer-left-widget':
        this.handlePointerLeftWidget();
        break;
    }
  }

  // ----- start-up -----

  private async startUp(repeat: boolean): Promise<void> {
    if (repeat) this.endPendingStepsForRestart();
    this.startUpRunning = true;
    const [preferences, connection, list] = await Promise.allSettled([
      this.bridge.invoke<WidgetPreferences>('get_preferences'),
      this.bridge.invoke<ConnectionState>('get_connection_state'),
      this.bridge.invoke<ApiKeySettings>('list_api_key_profiles'),
    ]);
    this.startUpRunning = false;
    if (this.disposed) return;
    if (preferences.status === 'fulfilled' && connection.status === 'fulfilled' && list.status === 'fulfilled') {
      this.startUpSucceeded(applyPreferences(preferences.value), connection.value, list.value);
    } else {
      this.startUpFailed(
        connection.status === 'rejected' ? 'credentialStore' : 'other',
        preferences.status === 'fulfilled' ? applyPreferences(preferences.value) : null,
      );
    }
    if (this.startUpAgain) {
      this.startUpAgain = false;
      this.retryStartUp();
    }
  }

  private startUpSucceeded(preferences: WidgetPreferences, connection: ConnectionState, settings: ApiKeySettings): void {
    const recovering = startUpIncomplete(this.state);
    const recovered: Partial<FaceState> = recovering
      ? { credentialStoreUnavailable: false, startUpFailed: false, failureCount: 0 }
      : {};
    const showKeyList = recovering && this.keyListOnRecovery;
    this.keyListOnRecovery = false;
    if (connection?.connected === true && settings.activeProfileId) {
      if (!recovering) {
        this.commit({ preferences, settings, connection: 'connected' });
      } else if (showKeyList) {
        this.showKeyManager('list', null, { ...recovered, preferences, settings, connection: 'connected' });
      } else {
        // Back to the orb, as a start-up that found everything readable shows it (stay-expanded,
        // applied by this very change, keeps the card instead).
        this.commit({
          ...recovered,
          preferences,
          settings,
          connection: 'connected',
          collapsed: true,
          keyManager: { ...this.state.keyManager, open: false },
        });
        if (this.state.collapsed) {
          this.resize('collapse').catch(() => {
            this.commit({ collapsed: false });
            this.fail('window');
          });
        }
      }
      void this.loadSnapshot(true);
      return;
    }
    this.showKeyManager(settings.profiles.length === 0 ? 'add' : 'list', null, {
      ...recovered,
      preferences,
      settings,
      connection: 'disconnected',
    });
  }

  /**
   * A start-up question got no answer. When it was the connection state, the system's
   * credential store is locked or missing; otherwise the preferences or the profile list
   * could not be read. Either way the page says so for as long as it holds, instead of
   * offering the add form (whose profile could not be stored, or would duplicate one it
   * cannot see), and asks again at the next poll tick, with the failure back-off, when the
   * user comes back, or at once when the native side reports the store changed.
   */
  private startUpFailed(problem: 'credentialStore' | 'other', preferences: WidgetPreferences | null): void {
    this.keyListOnRecovery = false;
    const failed: Partial<FaceState> = {
      ...(preferences && { preferences }),
      credentialStoreUnavailable: problem === 'credentialStore',
      startUpFailed: problem === 'other',
      failureCount: this.state.failureCount + 1,
      connection: 'disconnected',
    };
    if (startUpIncomplete(this.state)) this.commit(failed);
    else this.showKeyManager('add', null, failed);
  }

  /**
   * The user is back while the start-up could not be completed (focus, the tray's items,
   * the notice's Retry): they may have unlocked the credential store where its own event
   * does not reach us. A check already under way is joined, so that focus and visibility
   * arriving together ask once.
   */
  private userRetriesStartUp(): void {
    if (!startUpIncomplete(this.state) || this.startUpRunning) return;
    void this.startUp(true);
  }

  /** Asks the start-up questions again; one already under way is followed by one more. */
  private retryStartUp(): void {
    if (this.startUpRunning) {
      this.startUpAgain = true;
      return;
    }
    void this.startUp(true);
  }

  /**
   * A language switch repeats the start-up, which cancels the pending leave, crossfade and
   * release steps. Our choice for a clean end (left to the implementer): a crossfade on
   * screen gives way to the card again, and a release under way is abandoned with the
   * window collapsed back to the orb.
   */
  private endPendingStepsForRestart(): void {
    this.clearTimer('leaveTimer');
    this.clearTimer('crossfadeTimer');
    this.clearTimer('blackHoleTimer');
    if (this.state.collapsing) {
      this.hoverGeneration += 1;
      this.commit({ collapsing: false });
    }
    if (this.consumeRunning || this.state.blackHoleSnapshot) {
      this.consumeGeneration += 1;
      this.consumeRunning = false;
      this.commit({ blackHoleSnapshot: null }, true);
      if (this.state.collapsed) this.resize('collapse').catch(() => undefined);
    }
  }

  // ----- snapshots and polling -----

  loadSnapshot(forced: boolean): Promise<void> {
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
      // button), not as loading dots that never end.
      this.commit({
        failureCount: this.state.failureCount + 1,
        snapshot: this.state.snapshot ?? unreadSnapshot(new Date().toISOString()),
      });
      this.fail('snapshot');
      return;
    }
    if (outdated() || this.disposed) return;
    this.succeeded('snapshot');
    this.serviceWait = serviceWaitMs(result);
    const failureCount = result.status === 'ok' ? 0 : this.state.failureCount + 1;
    const snapshot = mergeSnapshot(this.state.snapshot, result);
    if (result.status !== 'not_connected') {
      this.commit({ failureCount, snapshot });
      return;
    }
    const settings = { ...this.settingsCopy, activeProfileId: null };
    this.showKeyManager(settings.profiles.length === 0 ? 'add' : 'list', this.state.keyManager.profileId, {
      failureCount,
      snapshot,
      settings,
      connection: 'disconnected',
    });
  }

  /** The poll timer reads the snapshot while connected, and asks the start-up again while it could not be completed. */
  private updatePollTimer(restart: boolean): void {
    const { connection, failureCount } = this.state;
    const task: PollTask | null = startUpIncomplete(this.state)
      ? 'startUp'
      : connection === 'connected'
        ? 'snapshot'
        : null;
    if (task === null) {
      this.stopPollTimer();
      return;
    }
    const period = pollPeriod(failureCount, this.serviceWait);
    if (this.pollTimer !== null && this.pollTimerPeriod === period && this.pollTimerTask === task && !restart) return;
    this.stopPollTimer();
    this.pollTimerPeriod = period;
    this.pollTimerTask = task;
    this.pollTimer = setInterval(
      () => (task === 'snapshot' ? void this.loadSnapshot(false) : this.retryStartUp()),
      period,
    );
  }

  private stopPollTimer(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.pollTimerPeriod = null;
    this.pollTimerTask = null;
  }

  // ----- hover choreography -----

  private crossfadeLength(): number {
    return this.env.prefersReducedMotion() ? CROSSFADE_REDUCED_MS : CROSSFADE_MS;
  }

  private releaseLength(): number {
    return this.env.prefersReducedMotion() ? RELEASE_REDUCED_MS : RELEASE_MS;
  }

  /** Ends the leave and crossfade steps when another view takes the window (key manager). */
  private cancelHoverSteps(): void {
    const pending = this.leaveTimer !== null || this.crossfadeTimer !== null || this.state.collapsing;
    this.clearTimer('leaveTimer');
    this.clearTimer('crossfadeTimer');
    if (pending) {
      this.hoverGeneration += 1;
      if (this.state.collapsing) this.commit({ collapsing: false });
    }
  }

  /**
   * The native side saw the pointer leave the window. The card's own leave never comes when
   * the card appeared after the pointer had gone (it left before the orb's click became an
   * activation, or while the window grew) or under a pointer that never moved over it.
   */
  private handlePointerLeftWidget(): void {
    this.pointerAway = true;
    // A card still on its way closes once it is there; an orb at rest has nothing to close;
    // a card opened from the keyboard waits for Escape.
    if (this.state.collapsed || this.state.openedFromKeyboard) return;
    this.handleHover(false);
  }

  /** The pointer is over the page again (any element it entered or pressed). */
  notePointerPresent(): void {
    this.pointerAway = false;
  }

  handleHover(entering: boolean): void {
    if (this.state.connection !== 'connected' || this.state.keyManager.open || this.consumeRunning) return;
    this.clearTimer('leaveTimer');
    this.clearTimer('crossfadeTimer');
    if (!entering && this.state.preferences.stayExpanded) return;

    if (entering) {
      void this.loadSnapshot(true);
      const generation = ++this.hoverGeneration;
      this.commit({ collapsing: false });
      if (!this.state.collapsed) return;
      this.resize('expand').then(
        () => {
          if (this.hoverGeneration !== generation) return;
          this.commit({ collapsed: false });
          if (this.pointerAway && !this.state.openedFromKeyboard) this.handleHover(false);
        },
        () => {
          this.commit({ collapsed: false });
          this.fail('window');
        },
      );
      return;
    }

    const generation = ++this.hoverGeneration;
    this.leaveTimer = setTimeout(() => {
      this.leaveTimer = null;
      if (this.hoverGeneration !== generation) return;
      this.commit({ collapsing: true });
      this.crossfadeTimer = setTimeout(() => {
        this.crossfadeTimer = null;
        if (this.hoverGeneration !== generation) {
          this.commit({ collapsing: false });
          return;
        }
        this.resize('collapse').then(
          () => {
            if (this.hoverGeneration !== generation) {
              // The pointer came back while the window shrank: grow it again, keep the card.
              this.resize('expand').catch(() => this.fail('window'));
              return;
            }
            this.commit({ collapsed: true, collapsing: false }, true);
          },
          () => {
            this.commit({ collapsed: false, collapsing: false });
            this.fail('window');
          },
        );
      }, this.crossfadeLength());
    }, LEAVE_DELAY_MS);
  }

  // ----- release animation -----

  consume(): void {
    const shown = this.state.snapshot;
    if (!this.state.collapsed || !shown || this.consumeRunning) return;
    this.consumeRunning = true;
    const generation = ++this.consumeGeneration;
    this.clearNotice();
    this.resize('expand').then(
      () => {
        if (this.consumeGeneration !== generation) return;
        this.commit({ blackHoleSnapshot: shown }, true);
        this.blackHoleTimer = setTimeout(() => {
          this.blackHoleTimer = null;
          if (this.consumeGeneration !== generation) return;
          void this.endRelease(generation);
        }, this.releaseLength());
      },
      () => {
        if (this.consumeGeneration !== generation) return;
        this.consumeRunning = false;
        this.commit({ blackHoleSnapshot: null });
        this.fail('window');
      },
    );
  }

  private async endRelease(generation: number): Promise<void> {
    try {
      this.commit({ blackHoleSnapshot: null }, true);
      await this.env.nextFrame();
      if (this.consumeGeneration === generation) await this.resize('collapse');
    } catch {
      this.fail('window');
    }
    if (this.consumeGeneration === generation) this.consumeRunning = false;
  }

  // ----- key manager -----

  /**
   * Another view takes the expanded window: a pending collapse of the card and a release
   * under way must not shrink the window under it.
   */
  private endHoverAndRelease(): void {
    this.consumeGeneration += 1;
    this.consumeRunning = false;
    this.clearTimer('blackHoleTimer');
    this.cancelHoverSteps();
    if (this.state.blackHoleSnapshot) this.commit({ blackHoleSnapshot: null });
  }

  /** The user asks for the key manager (the tray, the card's buttons, a disconnect): it starts over. */
  openKeyManager(mode: KeyManagerMode = 'list', profileId: string | null = null): void {
    this.showKeyManager(mode, profileId, {}, true);
  }

  /**
   * The one way the key manager comes on screen, with `patch` applied in the same change.
   * A new opening raises `revision`, so that the view starts over in `mode`. Every opening is
   * new except the page's own (a repeated start-up, a "not_connected" reading) while the list
   * or the editor is on screen: that key manager stays as the user left it, with its mode,
   * selection and typed texts. The window is asked to expand unless the key manager already
   * fills it; when the user asks, it is asked again all the same.
   */
  private showKeyManager(
    mode: KeyManagerMode,
    profileId: string | null,
    patch: Partial<FaceState>,
    askedByUser = false,
  ): void {
    const shown = keyManagerShown(this.state);
    const kept = shown && !askedByUser && !startUpIncomplete(this.state);
    this.endHoverAndRelease();
    this.commit({
      ...patch,
      collapsed: false,
      ...(kept
        ? { keyManager: { ...this.state.keyManager, open: true } }
        : { managerError: null, keyManager: { open: true, mode, profileId, revision: this.state.keyManager.revision + 1 } }),
    });
    if (askedByUser || !shown) this.resize('expand').catch(() => this.fail('window'));
  }

  closeKeyManager(): void {
    // Without a reading for the active profile the way back would lead to endless loading.
    if (!canLeaveKeyManager(this.state)) return;
    this.commit({
      keyManager: { ...this.state.keyManager, open: false },
      connection: 'connected',
      managerError: null,
    });
  }

  async handleKeyDisconnected(): Promise<void> {
    this.cancelHoverSteps();
    this.commit({ snapshot: null, connection: 'disconnected', managerError: null, collapsed: false });
    let list: ApiKeySettings;
    try {
      list = await this.bridge.invoke<ApiKeySettings>('list_api_key_profiles');
    } catch {
      this.commit({ settings: { activeProfileId: null, profiles: [] } });
      this.openKeyManager('add');
      return;
    }
    this.commit({ settings: list });
    this.openKeyManager(list.profiles.length === 0 ? 'add' : 'list');
  }

  private async mutate(run: () => Promise<boolean>): Promise<boolean> {
    if (this.mutationRunning) return false;
    this.mutationRunning = true;
    this.commit({ busy: true, managerError: null });
    try {
      return await run();
    } catch {
      this.commit({ managerError: this.generic });
      return false;
    } finally {
      this.mutationRunning = false;
      this.commit({ busy: false });
    }
  }

  private applyMutation(result: ApiKeyMutationResult, takeSnapshot: boolean): boolean {
    if (result.snapshot.status !== 'ok') {
      this.commit({ managerError: statusText(this.language, result.snapshot.status).title });
      return false;
    }
    const patch: Partial<FaceState> = { settings: result.settings, managerError: null };
    if (takeSnapshot) {
      this.keyEpoch += 1;
      Object.assign(patch, { snapshot: result.snapshot, failureCount: 0, connection: 'connected' });
    }
    this.commit(patch);
    return true;
  }

  // ----- preferences, pin, site -----

  async savePreferences(next: WidgetPreferences): Promise<void> {
    const remembered = this.state.preferences;
    this.commit({ preferences: next });
    this.clearNotice();
    try {
      await this.bridge.invoke('set_preferences', { preferences: next });
    } catch {
      this.commit({ preferences: remembered });
      this.fail('preferences');
    }
  }

  private async toggleAlwaysOnTop(): Promise<void> {
    this.clearNotice();
    try {
      const result = await this.bridge.invoke<WidgetPreferences>('set_widget_always_on_top', {
        alwaysOnTop: !this.state.preferences.alwaysOnTop,
      });
      this.commit({ preferences: applyPreferences(result) });
    } catch {
      this.fail('preferences');
    }
  }

  private async openSite(): Promise<void> {
    try {
      await this.bridge.openMainSite();
      this.succeeded('site');
    } catch {
      this.fail('site');
    }
  }
}
