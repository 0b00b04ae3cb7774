// The key manager's flow: how it comes on screen and goes, and the profile commands it sends.
import type { Bridge } from '../bridge';
import type { ApiKeyMutationResult, ApiKeySettings, ProfileBalance } from '../models';
import { statusText } from '../i18n/texts';
import type { ControllerHost } from './host';
import type { HoverChoreography } from './hover';
import type { ReleaseChoreography } from './release';
import { genericFailureText } from './rules';
import type { FaceState, KeyManagerMode } from './state';
import { canLeaveKeyManager, keyManagerShown, startUpIncomplete } from './state';

export class KeyManagerFlow {
  private mutationRunning = false;
  // Raised by each read of the stored balances: an answer to an earlier read comes too late.
  private balancesRead = 0;

  constructor(
    private readonly host: ControllerHost,
    private readonly bridge: Bridge,
    private readonly hover: HoverChoreography,
    private readonly release: ReleaseChoreography,
    /**
     * Add, activate or rebind put a newly verified key to use for the shown profile: readings
     * begun before then are about the key that was replaced.
     */
    private readonly newKeyInUse: () => void,
  ) {}

  /** The user asks for the key manager (the tray, the card's buttons, a disconnect): it starts over. */
  open(mode: KeyManagerMode = 'list', profileId: string | null = null): void {
    this.show(mode, profileId, {}, true);
  }

  /**
   * The one way the key manager comes on screen, with `patch` applied in the same change.
   * A new opening raises `revision`, so that the view starts over in `mode`. Every opening is
   * new except the page's own (a repeated start-up, a "not_connected" reading) while the list
   * or the editor is on screen: that key manager stays as the user left it, with its mode,
   * selection and typed texts. The window is asked to expand unless the key manager already
   * fills it; when the user asks, it is asked again all the same.
   */
  show(mode: KeyManagerMode, profileId: string | null, patch: Partial<FaceState>, askedByUser = false): void {
    const { host } = this;
    const shown = keyManagerShown(host.state);
    const kept = shown && !askedByUser && !startUpIncomplete(host.state);
    this.endHoverAndRelease();
    host.commit({
      ...patch,
      collapsed: false,
      ...(kept
        ? { keyManager: { ...host.state.keyManager, open: true } }
        : {
            managerError: null,
            keyManager: { open: true, mode, profileId, revision: host.state.keyManager.revision + 1 },
          }),
    });
    if (askedByUser || !shown) host.resize('expand').catch(() => host.fail('window'));
    if (!kept) void this.readBalances();
  }

  /**
   * Each profile's last known balance, from the native side's store (it never asks the
   * service): read when the key manager opens, and again after each reading while it is on
   * screen, which the store has just kept for the active profile. The rows are only the
   * richer for it: a failed read leaves them as they were.
   */
  async readBalances(): Promise<void> {
    const read = ++this.balancesRead;
    let answer: unknown;
    try {
      answer = await this.bridge.invoke<unknown>('get_profile_balances');
    } catch {
      return;
    }
    const balances = readProfileBalances(answer);
    if (balances !== null && read === this.balancesRead) this.host.commit({ profileBalances: balances });
  }

  /** The unit of `profileId`'s last stored reading; null: none stored, or the store cannot be read. */
  async storedUnit(profileId: string): Promise<string | null> {
    const known = this.host.state.profileBalances[profileId];
    if (known) return known.unit;
    try {
      return readProfileBalances(await this.bridge.invoke<unknown>('get_profile_balances'))?.[profileId]?.unit ?? null;
    } catch {
      return null;
    }
  }

  /**
   * Another view takes the expanded window: a pending collapse of the card and a release
   * under way must not shrink the window under it.
   */
  private endHoverAndRelease(): void {
    this.release.stop();
    this.hover.cancel();
    if (this.host.state.blackHoleSnapshot) this.host.commit({ blackHoleSnapshot: null });
  }

  close(): void {
    // Without a reading for the active profile the way back would lead to endless loading.
    if (!canLeaveKeyManager(this.host.state)) return;
    this.host.commit({
      keyManager: { ...this.host.state.keyManager, open: false },
      connection: 'connected',
      managerError: null,
    });
  }

  async keyDisconnected(): Promise<void> {
    this.hover.cancel();
    this.host.commit({ snapshot: null, connection: 'disconnected', managerError: null, collapsed: false });
    let list: ApiKeySettings;
    try {
      list = await this.bridge.invoke<ApiKeySettings>('list_api_key_profiles');
    } catch {
      this.host.commit({ settings: { activeProfileId: null, profiles: [] } });
      this.open('add');
      return;
    }
    this.host.commit({ settings: list });
    this.open(list.profiles.length === 0 ? 'add' : 'list');
  }

  // ----- the profile commands -----

  add(name: string, apiKey: string): Promise<boolean> {
    return this.mutate(async () =>
      this.applyMutation(await this.bridge.invoke<ApiKeyMutationResult>('add_api_key', { name, apiKey }), true),
    );
  }

  activate(profileId: string): Promise<boolean> {
    return this.mutate(async () =>
      this.applyMutation(await this.bridge.invoke<ApiKeyMutationResult>('activate_api_key', { profileId }), true),
    );
  }

  rebind(profileId: string, apiKey: string): Promise<boolean> {
    return this.mutate(async () => {
      const result = await this.bridge.invoke<ApiKeyMutationResult>('rebind_api_key', { profileId, apiKey });
      return this.applyMutation(result, result.settings?.activeProfileId === profileId);
    });
  }

  rename(profileId: string, name: string): Promise<boolean> {
    return this.mutate(async () => {
      const settings = await this.bridge.invoke<ApiKeySettings>('rename_api_key_profile', { profileId, name });
      this.host.commit({ settings });
      return true;
    });
  }

  remove(profileId: string): Promise<boolean> {
    return this.mutate(async () => {
      const settings = await this.bridge.invoke<ApiKeySettings>('remove_api_key', { profileId });
      if (settings.activeProfileId === null || settings.activeProfileId === undefined) {
        this.host.commit({ settings, connection: 'disconnected', snapshot: null });
      } else {
        this.host.commit({ settings });
      }
      return true;
    });
  }

  private async mutate(run: () => Promise<boolean>): Promise<boolean> {
    if (this.mutationRunning) return false;
    this.mutationRunning = true;
    this.host.commit({ busy: true, managerError: null });
    try {
      return await run();
    } catch {
      this.host.commit({ managerError: genericFailureText(this.host.language) });
      return false;
    } finally {
      this.mutationRunning = false;
      this.host.commit({ busy: false });
    }
  }

  private applyMutation(result: ApiKeyMutationResult, takeSnapshot: boolean): boolean {
    if (result.snapshot.status !== 'ok') {
      this.host.commit({ managerError: statusText(this.host.language, result.snapshot.status).title });
      return false;
    }
    const patch: Partial<FaceState> = { settings: result.settings, managerError: null };
    if (takeSnapshot) {
      this.newKeyInUse();
      Object.assign(patch, { snapshot: result.snapshot, failureCount: 0, connection: 'connected' });
    }
    this.host.commit(patch);
    return true;
  }
}

/** The stored balances by profile id; an entry that is no balance is left out; null: no answer at all. */
export function readProfileBalances(answer: unknown): Record<string, ProfileBalance> | null {
  const balances = (answer as { balances?: unknown } | null)?.balances;
  if (balances === null || typeof balances !== 'object' || Array.isArray(balances)) return null;
  const read: Record<string, ProfileBalance> = {};
  for (const [id, entry] of Object.entries(balances as Record<string, unknown>)) {
    if (entry === null || typeof entry !== 'object') continue;
    const { balance, unit, readAt } = entry as Record<string, unknown>;
    if (
      typeof balance !== 'number' ||
      !Number.isFinite(balance) ||
      typeof unit !== 'string' ||
      typeof readAt !== 'string'
    )
      continue;
    read[id] = { balance, unit, readAt };
  }
  return read;
}
