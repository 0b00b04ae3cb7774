// The start-up questions (preferences, connection state, key profiles), asked when the page
// starts, again after a language switch, and until they are answered while they could not be.
import type { Bridge } from '../bridge';
import type { ApiKeySettings, ConnectionState, WidgetPreferences } from '../models';
import { applyPreferences } from '../models';
import type { ControllerHost } from './host';
import type { HoverChoreography } from './hover';
import type { KeyManagerFlow } from './key-manager-flow';
import type { ReleaseChoreography } from './release';
import type { FaceState } from './state';
import { startUpIncomplete } from './state';

export class StartUp {
  private running = false;
  private again = false;
  // "Manage Keys" was asked for while the credential store was locked: once a check finds
  // it open again, the key list is what the user came for, not the orb.
  private keyListOnRecovery = false;

  constructor(
    private readonly host: ControllerHost & { readonly disposed: boolean },
    private readonly bridge: Bridge,
    private readonly keyManager: KeyManagerFlow,
    private readonly hover: HoverChoreography,
    private readonly release: ReleaseChoreography,
  ) {}

  async run(repeat: boolean): Promise<void> {
    if (repeat) this.endPendingStepsForRestart();
    this.running = true;
    const [preferences, connection, list] = await Promise.allSettled([
      this.bridge.invoke<WidgetPreferences>('get_preferences'),
      this.bridge.invoke<ConnectionState>('get_connection_state'),
      this.bridge.invoke<ApiKeySettings>('list_api_key_profiles'),
    ]);
    this.running = false;
    if (this.host.disposed) return;
    if (preferences.status === 'fulfilled' && connection.status === 'fulfilled' && list.status === 'fulfilled') {
      this.succeeded(applyPreferences(preferences.value), connection.value, list.value);
    } else {
      this.failed(
        connection.status === 'rejected' ? 'credentialStore' : 'other',
        preferences.status === 'fulfilled' ? applyPreferences(preferences.value) : null,
      );
    }
    if (this.again) {
      this.again = false;
      this.retry();
    }
  }

  private succeeded(preferences: WidgetPreferences, connection: ConnectionState, settings: ApiKeySettings): void {
    const { host } = this;
    const recovering = startUpIncomplete(host.state);
    const recovered: Partial<FaceState> = recovering
      ? { credentialStoreUnavailable: false, startUpFailed: false, failureCount: 0 }
      : {};
    const showKeyList = recovering && this.keyListOnRecovery;
    this.keyListOnRecovery = false;
    if (connection?.connected === true && settings.activeProfileId) {
      if (!recovering) {
        host.commit({ preferences, settings, connection: 'connected' });
      } else if (showKeyList) {
        this.keyManager.show('list', null, { ...recovered, preferences, settings, connection: 'connected' });
      } else {
        // Back to the orb, as a start-up that found everything readable shows it (stay-expanded,
        // applied by this very change, keeps the card instead).
        host.commit({
          ...recovered,
          preferences,
          settings,
          connection: 'connected',
          collapsed: true,
          keyManager: { ...host.state.keyManager, open: false },
        });
        if (host.state.collapsed) {
          host.resize('collapse').catch(() => {
            host.commit({ collapsed: false });
            host.fail('window');
          });
        }
      }
      void host.loadSnapshot(true);
      return;
    }
    this.keyManager.show(settings.profiles.length === 0 ? 'add' : 'list', null, {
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
  private failed(problem: 'credentialStore' | 'other', preferences: WidgetPreferences | null): void {
    this.keyListOnRecovery = false;
    const failed: Partial<FaceState> = {
      ...(preferences && { preferences }),
      credentialStoreUnavailable: problem === 'credentialStore',
      startUpFailed: problem === 'other',
      failureCount: this.host.state.failureCount + 1,
      connection: 'disconnected',
    };
    if (startUpIncomplete(this.host.state)) this.host.commit(failed);
    else this.keyManager.show('add', null, failed);
  }

  /**
   * The user is back while the start-up could not be completed (focus, the tray's items,
   * the notice's Retry): they may have unlocked the credential store where its own event
   * does not reach us. A check already under way is joined, so that focus and visibility
   * arriving together ask once.
   */
  userRetries(): void {
    if (!startUpIncomplete(this.host.state) || this.running) return;
    void this.run(true);
  }

  /** The tray's "Manage Keys" while the start-up could not be completed: the key list once it can. */
  userAsksForKeyList(): void {
    this.keyListOnRecovery = true;
    this.userRetries();
  }

  /** Asks the start-up questions again; one already under way is followed by one more. */
  retry(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    void this.run(true);
  }

  /**
   * A language switch repeats the start-up, which cancels the pending leave, crossfade and
   * release steps. For a clean end, a crossfade on screen gives way to the card again, and a
   * release under way is abandoned with the window collapsed back to the orb.
   */
  private endPendingStepsForRestart(): void {
    this.hover.cancel();
    this.release.abandon();
  }
}
