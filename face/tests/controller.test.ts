// The face controller driven through a scripted native side (never through its internals).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FaceController } from '../src/controller/controller';
import { selectView } from '../src/controller/state';
import { readHistory, shownHistory } from '../src/controller/history-flow';
import { readProfileBalances } from '../src/controller/key-manager-flow';
import { FORCED_REFRESH_JOIN_MS } from '../src/controller/rules';
import { createWindowRequests } from '../src/window/requests';
import {
  PROFILE_A,
  PROFILE_B,
  PagePresses,
  ScriptedBridge,
  deferred,
  fail,
  failureSnapshot,
  settings,
  snapshot,
} from './scripted-bridge';

const GENERIC_ZH = '操作未完成，请稍后重试。';
const GENERIC_EN = 'The operation could not be completed.';

const storedIn = (unit: string) => ({ balance: 12.4, unit, readAt: '2026-07-14T05:00:00Z' });

function harness() {
  const bridge = new ScriptedBridge();
  const env = {
    reduced: false,
    visible: true,
    prefersReducedMotion: () => env.reduced,
    isVisible: () => env.visible,
    nextFrame: () => new Promise<void>((resolve) => setTimeout(resolve, 16)),
  };
  const anchors: string[] = [];
  const presses = new PagePresses();
  const requests = createWindowRequests(bridge, { setAnchor: (a) => anchors.push(a), onNextPointerDown: presses.wait });
  const controller = new FaceController(bridge, requests, env);
  const h = {
    bridge,
    presses,
    env,
    anchors,
    controller,
    state: () => controller.getState(),
    view: () => selectView(controller.getState()).kind,
    /** Starts and lets the start-up's forced refresh age past the time a new one would join it. */
    async start() {
      controller.start();
      await vi.advanceTimersByTimeAsync(FORCED_REFRESH_JOIN_MS);
    },
    /** Clears the call log (after start-up, so a test sees only its own commands). */
    reset() {
      bridge.calls.length = 0;
    },
  };
  return h;
}

const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse('2026-07-14T08:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('start-up', () => {
  it('connected with an active profile: forced refresh, the orb, four listeners', async () => {
    const h = harness();
    expect(h.view()).toBe('loading');
    await h.start();
    expect(h.bridge.names().slice(0, 3).sort()).toEqual([
      'get_connection_state',
      'get_preferences',
      'list_api_key_profiles',
    ]);
    expect(h.bridge.names()).toContain('refresh_snapshot');
    expect(h.state().connection).toBe('connected');
    expect(h.view()).toBe('orb');
    for (const name of [
      'preferences-changed',
      'refresh-requested',
      'manage-api-keys-requested',
      'api-key-disconnected',
    ] as const) {
      expect(h.bridge.listenerCount(name)).toBe(1);
    }
    expect(h.bridge.commands('expand_widget')).toHaveLength(0);
  });

  it('connected but no active profile in the list: disconnected, key manager "list", expanded', async () => {
    const h = harness();
    h.bridge.on('list_api_key_profiles', () => settings(null));
    await h.start();
    expect(h.state().connection).toBe('disconnected');
    expect(h.state().keyManager).toEqual({ open: true, mode: 'list', profileId: null, revision: 1 });
    expect(h.state().collapsed).toBe(false);
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(0);
    expect(h.view()).toBe('keyManager');
  });

  it('first start without profiles: key manager in mode "add"', async () => {
    const h = harness();
    h.bridge.on('get_connection_state', () => ({ connected: false, activeProfileId: null }));
    h.bridge.on('list_api_key_profiles', () => ({ activeProfileId: null, profiles: [] }));
    await h.start();
    expect(h.state().keyManager.mode).toBe('add');
    expect(selectView(h.state())).toMatchObject({ kind: 'keyManager', initialMode: 'add' });
  });

  it('a failing profile list: the explanation in place of the add form, the window expanded', async () => {
    const h = harness();
    h.bridge.on('list_api_key_profiles', fail());
    await h.start();
    expect(h.state()).toMatchObject({
      connection: 'disconnected',
      collapsed: false,
      keyManager: { open: true, profileId: null, revision: 1 },
    });
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    expect(selectView(h.state())).toMatchObject({ kind: 'keyManager', startUpFailed: true, canClose: false });
  });

  it('a stored language "en" repeats the start-up once and renews the subscriptions', async () => {
    const h = harness();
    h.bridge.on('get_preferences', () => ({ locked: false, language: 'en' }));
    await h.start();
    expect(h.bridge.commands('get_preferences')).toHaveLength(2);
    expect(h.state().preferences.language).toBe('en');
    expect(h.bridge.listenerCount('refresh-requested')).toBe(1);
    expect(selectView({ ...h.state(), snapshot: null })).toMatchObject({ label: 'Loading balance' });
  });

  it('a failed subscription sets the notice', async () => {
    const h = harness();
    h.bridge.listenFailure = true;
    await h.start();
    expect(h.state().notice).toBe(GENERIC_ZH);
  });
});

describe('the credential store is locked at start', () => {
  async function lockedStart() {
    const h = harness();
    let locked = true;
    h.bridge.on('get_connection_state', () => {
      if (locked) throw new Error('the keyring is locked');
      return { connected: true, activeProfileId: PROFILE_A };
    });
    await h.start();
    return { h, unlock: () => (locked = false) };
  }

  it('shows the store notice in place of the add form, expanded, and sends no snapshot command', async () => {
    const { h } = await lockedStart();
    expect(h.state()).toMatchObject({ credentialStoreUnavailable: true, connection: 'disconnected', collapsed: false });
    expect(selectView(h.state())).toMatchObject({
      kind: 'keyManager',
      credentialStoreUnavailable: true,
      canClose: false,
    });
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(0);
  });

  it('asks again at each poll tick with the failure back-off: 30 s, 60 s, 120 s', async () => {
    const { h } = await lockedStart();
    const asked: number[] = [];
    const begin = Date.now() - FORCED_REFRESH_JOIN_MS;
    h.bridge.on('get_connection_state', () => {
      asked.push((Date.now() - begin) / 1000);
      throw new Error('still locked');
    });
    await tick(30_000 + 60_000 + 120_000);
    expect(asked).toEqual([30, 90, 210]);
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void, number]>([
    ['the native side reports the store changed', (h) => h.bridge.emit('credential-store-changed'), 0],
    ['the next poll tick comes', () => undefined, 30_000],
    // The user unlocked the keyring elsewhere and comes back; the store's own event may never come.
    ['the window gains focus', (h) => h.controller.handleFocusOrVisibility(), 0],
    ['the tray asks for a refresh', (h) => h.bridge.emit('refresh-requested'), 0],
    ["the notice's Retry button is pressed", (h) => h.controller.handlers.onRetryStartUp(), 0],
  ])('unlocked, then %s: connected, the orb, one refresh', async (_name, trigger, wait) => {
    const { h, unlock } = await lockedStart();
    unlock();
    h.reset();
    trigger(h);
    await tick(wait);
    expect(h.state()).toMatchObject({
      credentialStoreUnavailable: false,
      connection: 'connected',
      failureCount: 0,
      keyManager: { open: false },
    });
    expect(h.bridge.commands('collapse_widget')).toHaveLength(1);
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(1);
    expect(h.view()).toBe('orb');
  });

  it('a visibility change to hidden does not ask', async () => {
    const { h, unlock } = await lockedStart();
    unlock();
    h.reset();
    h.env.visible = false;
    h.controller.handleFocusOrVisibility();
    await tick(0);
    expect(h.bridge.commands('get_connection_state')).toHaveLength(0);
  });

  it("the tray's Manage Keys asks again, and once unlocked shows the key list, not the orb", async () => {
    const { h, unlock } = await lockedStart();
    unlock();
    h.reset();
    h.bridge.emit('manage-api-keys-requested');
    await tick(0);
    expect(h.state()).toMatchObject({ credentialStoreUnavailable: false, connection: 'connected' });
    expect(selectView(h.state())).toMatchObject({ kind: 'keyManager', initialMode: 'list', canClose: true });
    expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
  });

  it('a focus while a check is under way joins it', async () => {
    const { h } = await lockedStart();
    const slow = deferred();
    h.bridge.on('get_connection_state', () => slow.promise);
    h.reset();
    h.controller.handleFocusOrVisibility();
    h.controller.handleFocusOrVisibility();
    h.bridge.emit('refresh-requested');
    slow.resolve({ connected: true, activeProfileId: PROFILE_A });
    await tick(0);
    expect(h.bridge.commands('get_connection_state')).toHaveLength(1);
    expect(h.state().connection).toBe('connected');
  });

  it('unlocked with no saved profile: the add form, made afresh', async () => {
    const { h, unlock } = await lockedStart();
    const revision = h.state().keyManager.revision;
    h.bridge.on('list_api_key_profiles', () => ({ activeProfileId: null, profiles: [] }));
    h.bridge.on('get_connection_state', () => ({ connected: false, activeProfileId: null }));
    unlock();
    h.bridge.emit('credential-store-changed');
    await tick(0);
    expect(selectView(h.state())).toMatchObject({
      kind: 'keyManager',
      initialMode: 'add',
      credentialStoreUnavailable: false,
    });
    expect(h.state().keyManager.revision).toBe(revision + 1);
  });

  it('the store changing while a check is under way asks once more after it', async () => {
    const { h } = await lockedStart();
    const first = deferred();
    h.bridge.on('get_connection_state', () => first.promise);
    await tick(30_000);
    h.bridge.emit('credential-store-changed');
    h.bridge.emit('credential-store-changed');
    expect(h.bridge.commands('get_connection_state')).toHaveLength(2);
    h.bridge.on('get_connection_state', () => ({ connected: true, activeProfileId: PROFILE_A }));
    first.reject(new Error('locked'));
    await tick(0);
    expect(h.bridge.commands('get_connection_state')).toHaveLength(3);
    expect(h.state().connection).toBe('connected');
  });

  it('with stay-expanded on, the recovered start shows the card instead of collapsing', async () => {
    const h = harness();
    let locked = true;
    h.bridge.on('get_preferences', () => ({ locked: false, alwaysOnTop: true, stayExpanded: true, language: 'zh-CN' }));
    h.bridge.on('get_connection_state', () => {
      if (locked) throw new Error('locked');
      return { connected: true, activeProfileId: PROFILE_A };
    });
    await h.start();
    locked = false;
    h.bridge.emit('credential-store-changed');
    await tick(0);
    expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
    expect(h.view()).toBe('card');
  });
});

describe('a start-up that could not read the preferences or the profile list', () => {
  const failing = ['get_preferences', 'list_api_key_profiles'] as const;

  async function failedStart(command: (typeof failing)[number]) {
    const h = harness();
    let broken = true;
    const answer = h.bridge.responders.get(command)!;
    h.bridge.on(command, (args) => {
      if (broken) throw new Error(`${command} failed`);
      return answer(args);
    });
    await h.start();
    return { h, mend: () => (broken = false) };
  }

  it.each(failing)('%s: the explanation stays while it holds, and no add form invites a duplicate', async (command) => {
    const { h } = await failedStart(command);
    await tick(10_000);
    expect(selectView(h.state())).toMatchObject({ kind: 'keyManager', startUpFailed: true, canClose: false });
  });

  it.each(failing)('%s: asked again with the failure back-off: 30 s, 60 s, 120 s', async (command) => {
    const { h } = await failedStart(command);
    const asked: number[] = [];
    const begin = Date.now() - FORCED_REFRESH_JOIN_MS;
    h.bridge.on(command, () => {
      asked.push((Date.now() - begin) / 1000);
      throw new Error('still failing');
    });
    await tick(30_000 + 60_000 + 120_000);
    expect(asked).toEqual([30, 90, 210]);
  });

  it.each<[(typeof failing)[number], string, (h: ReturnType<typeof harness>) => void, number]>([
    ['get_preferences', 'the next poll tick', () => undefined, 30_000],
    ['list_api_key_profiles', 'the next poll tick', () => undefined, 30_000],
    ['get_preferences', 'focus', (h) => h.controller.handleFocusOrVisibility(), 0],
    ['list_api_key_profiles', 'focus', (h) => h.controller.handleFocusOrVisibility(), 0],
    ['list_api_key_profiles', 'the Retry button', (h) => h.controller.handlers.onRetryStartUp(), 0],
  ])('%s answers again, asked at %s: the orb with a reading', async (command, _name, trigger, wait) => {
    const { h, mend } = await failedStart(command);
    mend();
    h.reset();
    trigger(h);
    await tick(wait);
    expect(h.state()).toMatchObject({ startUpFailed: false, connection: 'connected', failureCount: 0 });
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(1);
    expect(h.view()).toBe('orb');
  });

  it('answers again with no active profile: the saved keys are listed', async () => {
    const { h, mend } = await failedStart('list_api_key_profiles');
    h.bridge.on('get_connection_state', () => ({ connected: false, activeProfileId: null }));
    h.bridge.on('list_api_key_profiles', () => settings(null));
    mend();
    h.controller.handleFocusOrVisibility();
    await tick(0);
    expect(selectView(h.state())).toMatchObject({ kind: 'keyManager', initialMode: 'list', startUpFailed: false });
  });
});

describe('polling', () => {
  it('moves through 30 s ... 1800 s after failures and back to 300 s after one "ok"', async () => {
    const h = harness();
    const times: number[] = [];
    let answer = snapshot();
    h.bridge.on('get_snapshot', () => {
      times.push(Date.now());
      return answer;
    });
    const begin = Date.now();
    await h.start();
    await tick(300_000 - FORCED_REFRESH_JOIN_MS);
    expect(times).toEqual([begin + 300_000]);
    answer = failureSnapshot('unavailable');
    times.length = 0;
    const start = Date.now();
    // Failures from here: the first at +300 s has already been answered "ok".
    await tick(300_000);
    // 300 s later: failure 1 -> 30 s
    const expected = [30, 60, 120, 240, 480, 960, 1800, 1800];
    for (const seconds of expected) await tick(seconds * 1000);
    const gaps = [times[0]! - start, ...times.slice(1).map((t, i) => t - times[i]!)].map((ms) => ms / 1000);
    expect(gaps).toEqual([300, ...expected]);
    expect(h.state().failureCount).toBe(9);
    answer = snapshot();
    await tick(1_800_000);
    expect(h.state().failureCount).toBe(0);
    const before = times.length;
    await tick(299_999);
    expect(times.length).toBe(before);
    await tick(1);
    expect(times.length).toBe(before + 1);
  });

  it('a rate-limited answer is not asked again before the wait it names; a shorter wait leaves the back-off', async () => {
    const h = harness();
    const begin = Date.now();
    await h.start();
    const times: number[] = [];
    const answers = [
      failureSnapshot('unavailable', 'Request rate limited. It will retry automatically.'),
      snapshot({ ...failureSnapshot('unavailable'), retryAfterSeconds: 600 }),
      snapshot({ ...failureSnapshot('unavailable'), retryAfterSeconds: 10 }),
      snapshot(),
    ];
    h.bridge.on('get_snapshot', () => {
      times.push(Date.now());
      return answers[times.length - 1] ?? snapshot();
    });
    // 300 s: no wait named (30 s back-off); 30 s later: 600 s asked for, longer than 60 s;
    // 600 s later: 10 s asked for, shorter than the 120 s back-off.
    await tick(300_000 + 30_000 + 600_000 + 120_000 - FORCED_REFRESH_JOIN_MS);
    const gaps = [times[0]! - begin, ...times.slice(1).map((t, i) => t - times[i]!)].map((ms) => ms / 1000);
    expect(gaps).toEqual([300, 30, 600, 120]);
    expect(h.state().failureCount).toBe(0);
  });

  it('a wait named for one key does not hold for the next key made active: it polls at its own period', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('refresh_snapshot', () => snapshot({ ...failureSnapshot('unavailable'), retryAfterSeconds: 86_400 }));
    h.controller.handlers.onRefresh();
    await tick(0);
    h.bridge.on('activate_api_key', () => ({ settings: settings(PROFILE_B), snapshot: snapshot({ balance: 7 }) }));
    await h.controller.handlers.onActivate(PROFILE_B);
    const activatedAt = Date.now();
    const asked: number[] = [];
    h.bridge.on('get_snapshot', () => {
      asked.push((Date.now() - activatedAt) / 1000);
      return snapshot({ balance: 7 });
    });
    await tick(600_000);
    expect(asked).toEqual([300, 600]);
  });

  it('a failed command raises the failure count and sets the notice, keeping the snapshot', async () => {
    const h = harness();
    await h.start();
    const shown = h.state().snapshot;
    h.bridge.on('get_snapshot', fail());
    await tick(300_000);
    expect(h.state()).toMatchObject({ failureCount: 1, notice: GENERIC_ZH });
    expect(h.state().snapshot).toBe(shown);
  });

  it('an "unavailable" reading keeps the old figures as stale; "invalid_key" replaces them', async () => {
    const h = harness();
    await h.start();
    const good = h.state().snapshot!;
    h.bridge.on('get_snapshot', () => failureSnapshot('unavailable'));
    await tick(300_000);
    expect(h.state().snapshot).toMatchObject({ status: 'stale', balance: good.balance, updatedAt: good.updatedAt });
    h.bridge.on('get_snapshot', () => failureSnapshot('invalid_key'));
    await tick(30_000);
    expect(h.state().snapshot).toMatchObject({ status: 'invalid_key', balance: null });
  });

  it('a "not_connected" reading opens the key manager and drops the active profile', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('refresh_snapshot', () => failureSnapshot('not_connected'));
    h.bridge.emit('refresh-requested');
    await tick(0);
    expect(h.state()).toMatchObject({
      connection: 'disconnected',
      collapsed: false,
      keyManager: { open: true, mode: 'list', profileId: null, revision: 1 },
      settings: { activeProfileId: null },
    });
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    // The poll timer stopped with "connected".
    h.reset();
    await tick(3_600_000);
    expect(h.bridge.commands('get_snapshot')).toHaveLength(0);
  });

  it('drops an answer that arrives after the active profile changed', async () => {
    const h = harness();
    await h.start();
    const slow = deferred();
    h.bridge.on('refresh_snapshot', () => slow.promise);
    h.bridge.on('activate_api_key', () => ({ settings: settings(PROFILE_B), snapshot: snapshot({ balance: 7 }) }));
    h.controller.handlers.onRefresh();
    await tick(0);
    await h.controller.handlers.onActivate(PROFILE_B);
    slow.resolve(snapshot({ balance: 999 }));
    await tick(0);
    expect(h.state().snapshot!.balance).toBe(7);
  });

  describe('one user action, one refresh', () => {
    type Step = (h: ReturnType<typeof harness>) => unknown;
    const focus: Step = (h) => h.controller.handleFocusOrVisibility();
    const trayRefresh: Step = (h) => h.bridge.emit('refresh-requested');
    const refreshButton: Step = (h) => h.controller.handlers.onRefresh();
    const hover: Step = (h) => h.controller.handlers.onOrbActivate();
    const wait =
      (ms: number): Step =>
      () =>
        tick(ms);
    const slowAnswer: Step = (h) =>
      h.bridge.on('refresh_snapshot', () => new Promise((r) => setTimeout(() => r(snapshot()), 3000)));

    it.each<[string, Step[], number]>([
      // The widget gains focus: window focus and the visibility change, and the tray's refresh item.
      ['focus + visibilitychange + "refresh-requested" in one burst', [focus, focus, trayRefresh], 1],
      ['closing the tray menu (focus and visibility)', [focus, wait(5), focus], 1],
      ['"Refresh now" three ways within 100 ms', [trayRefresh, wait(40), refreshButton, wait(60), focus], 1],
      ['the orb opened just after a focus', [focus, wait(300), hover], 1],
      [
        'a slow refresh in flight joins every later one',
        [slowAnswer, refreshButton, wait(2000), focus, wait(1500), trayRefresh],
        1,
      ],
      ['1 s after the answer, a new one', [refreshButton, wait(1000), refreshButton], 2],
      ['two clicks 2 s apart', [refreshButton, wait(2000), refreshButton, wait(2000), focus], 3],
    ])('%s: %d refresh_snapshot', async (_name, steps, count) => {
      const h = harness();
      await h.start();
      h.reset();
      for (const step of steps) await step(h);
      await tick(5000);
      expect(h.bridge.commands('refresh_snapshot')).toHaveLength(count);
    });

    it('a refresh for a newly active profile does not join one for the old profile', async () => {
      const h = harness();
      await h.start();
      const slow = deferred();
      h.bridge.on('refresh_snapshot', () => slow.promise);
      h.bridge.on('activate_api_key', () => ({ settings: settings(PROFILE_B), snapshot: snapshot({ balance: 7 }) }));
      h.reset();
      h.controller.handlers.onRefresh();
      await h.controller.handlers.onActivate(PROFILE_B);
      h.controller.handlers.onRefresh();
      expect(h.bridge.commands('refresh_snapshot')).toHaveLength(2);
      slow.resolve(snapshot({ balance: 8 }));
      await tick(0);
      expect(h.state().snapshot!.balance).toBe(8);
    });
  });

  it('focus and visibility refresh only while visible and connected', async () => {
    const h = harness();
    await h.start();
    h.reset();
    h.controller.handleFocusOrVisibility();
    h.env.visible = false;
    h.controller.handleFocusOrVisibility();
    await tick(0);
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(1);
  });
});

describe('hover choreography', () => {
  async function openCard() {
    const h = harness();
    await h.start();
    h.controller.handlers.onOrbActivate();
    await tick(FORCED_REFRESH_JOIN_MS);
    expect(h.view()).toBe('card');
    h.reset();
    return h;
  }

  it('activating the orb refreshes, expands and shows the card', async () => {
    const h = harness();
    await h.start();
    h.reset();
    h.controller.handlers.onOrbActivate();
    await tick(0);
    expect(h.bridge.names()).toEqual(['refresh_snapshot', 'expand_widget']);
    expect(h.anchors).toEqual(['top-left']);
    expect(h.state().collapsed).toBe(false);
  });

  it('the pointer leaves and comes back within 180 ms: no crossfade, no collapse, a refresh', async () => {
    const h = await openCard();
    h.controller.handlers.onHover(false);
    await tick(120);
    h.controller.handlers.onHover(true);
    await tick(1000);
    expect(h.bridge.names()).toEqual(['refresh_snapshot']);
    expect(h.state()).toMatchObject({ collapsed: false, collapsing: false });
  });

  it('leaving: 180 ms, crossfade for 144 ms, collapse, then the orb at once', async () => {
    const h = await openCard();
    const views: string[] = [];
    h.controller.subscribe((s, immediate) => views.push(`${selectView(s).kind}${immediate ? '!' : ''}`));
    h.controller.handlers.onHover(false);
    await tick(179);
    expect(h.state().collapsing).toBe(false);
    await tick(1);
    expect(h.view()).toBe('crossfade');
    await tick(143);
    expect(h.bridge.names()).toEqual([]);
    await tick(1);
    expect(h.bridge.names()).toEqual(['collapse_widget']);
    expect(h.state()).toMatchObject({ collapsed: true, collapsing: false });
    expect(views.at(-1)).toBe('orb!');
  });

  it('with reduced motion the collapse follows the 180 ms delay directly', async () => {
    const h = await openCard();
    h.env.reduced = true;
    h.controller.handlers.onHover(false);
    await tick(179);
    expect(h.bridge.names()).toEqual([]);
    // The 0 ms crossfade timer still goes through the event loop (fake timers run it 1 ms on).
    await tick(2);
    expect(h.bridge.names()).toEqual(['collapse_widget']);
    expect(h.view()).toBe('orb');
  });

  it('the pointer comes back while the collapse is under way: expand again and keep the card', async () => {
    const h = await openCard();
    const collapse = deferred();
    h.bridge.on('collapse_widget', () => collapse.promise);
    h.controller.handlers.onHover(false);
    await tick(324);
    expect(h.bridge.names()).toEqual(['collapse_widget']);
    h.controller.handlers.onHover(true);
    collapse.resolve(null);
    await tick(0);
    expect(h.bridge.names()).toEqual(['collapse_widget', 'refresh_snapshot', 'expand_widget']);
    expect(h.view()).toBe('card');
  });

  it('a failed collapse keeps the card and sets the notice', async () => {
    const h = await openCard();
    h.bridge.on('collapse_widget', fail());
    h.controller.handlers.onHover(false);
    await tick(324);
    expect(h.state()).toMatchObject({ collapsed: false, collapsing: false, notice: GENERIC_ZH });
  });

  it('a failed expand shows the card all the same, with the notice', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('expand_widget', fail());
    h.controller.handlers.onOrbActivate();
    await tick(0);
    expect(h.state()).toMatchObject({ collapsed: false, notice: GENERIC_ZH });
  });

  it('leaving with stay-expanded on does nothing; turning it on expands at once', async () => {
    const h = await openCard();
    h.controller.handlers.onToggleStayExpanded();
    await tick(0);
    expect(h.bridge.names()).toEqual(['set_preferences', 'expand_widget']);
    expect(h.bridge.commands('set_preferences')[0]!.args).toEqual({
      preferences: { locked: false, alwaysOnTop: true, stayExpanded: true, language: 'zh-CN' },
    });
    h.reset();
    h.controller.handlers.onHover(false);
    await tick(2000);
    expect(h.bridge.names()).toEqual([]);
    expect(h.view()).toBe('card');
  });

  it.each<[string, boolean, boolean, boolean]>([
    ['opened from the keyboard: it collapses', true, false, true],
    ['opened by a pointer: leaving it is what collapses it', false, false, false],
    ['opened from the keyboard with stay-expanded on: it stays', true, true, false],
  ])('Escape on a card %s', async (_name, fromKeyboard, stayExpanded, collapses) => {
    const h = harness();
    await h.start();
    h.controller.handlers.onOrbActivate(fromKeyboard);
    await tick(FORCED_REFRESH_JOIN_MS);
    if (stayExpanded) h.controller.handlers.onToggleStayExpanded();
    await tick(0);
    h.reset();
    h.controller.handlers.onDismiss();
    await tick(1000);
    expect(h.bridge.names()).toEqual(collapses ? ['collapse_widget'] : []);
    expect(h.view()).toBe(collapses ? 'orb' : 'card');
    expect(h.state().openedFromKeyboard).toBe(fromKeyboard);
  });

  describe('the native side saw the pointer leave the window', () => {
    it('a card the pointer never moved over closes like one it left', async () => {
      const h = await openCard();
      h.bridge.emit('pointer-left-widget');
      await tick(1000);
      expect(h.bridge.names()).toEqual(['collapse_widget']);
      expect(h.view()).toBe('orb');
    });

    it.each<[string, boolean]>([
      ["gone before the orb's click became an activation: the card opens, then closes", true],
      ['back over the page before the activation: the card stays', false],
    ])('a pointer %s', async (_name, staysAway) => {
      const h = harness();
      await h.start();
      h.reset();
      h.bridge.emit('pointer-left-widget');
      if (!staysAway) h.controller.notePointerPresent();
      h.controller.handlers.onOrbActivate();
      await tick(1000);
      expect(h.bridge.names().filter((n) => n.endsWith('_widget'))).toEqual(
        staysAway ? ['expand_widget', 'collapse_widget'] : ['expand_widget'],
      );
      expect(h.view()).toBe(staysAway ? 'orb' : 'card');
    });

    it('a pointer gone while the window still grows: the card opens, then closes', async () => {
      const h = harness();
      await h.start();
      const expand = deferred();
      h.bridge.on('expand_widget', () => expand.promise);
      h.controller.handlers.onOrbActivate();
      await tick(0);
      h.bridge.emit('pointer-left-widget');
      expand.resolve(null);
      await tick(1000);
      expect(h.bridge.names().filter((n) => n.endsWith('_widget'))).toEqual(['expand_widget', 'collapse_widget']);
      expect(h.state()).toMatchObject({ collapsed: true, collapsing: false });
    });

    it.each([
      ['during the wait', 120],
      // On a busy machine: after the crossfade has begun.
      ['during the crossfade', 250],
    ])("arriving %s (%i ms after the card's own leave): the close goes on as it began", async (_name, lateBy) => {
      const h = await openCard();
      const begin = Date.now();
      const seen: string[] = [];
      h.controller.subscribe((s) => {
        const entry = `${selectView(s).kind} at ${Date.now() - begin}`;
        if (seen.at(-1)?.split(' ')[0] !== selectView(s).kind) seen.push(entry);
      });
      h.controller.handlers.onHover(false);
      await tick(lateBy);
      h.bridge.emit('pointer-left-widget');
      await tick(1000);
      expect(seen).toEqual(['crossfade at 180', 'orb at 324']);
    });

    it('the pointer comes back onto the card before it closes: it stays', async () => {
      const h = await openCard();
      h.bridge.emit('pointer-left-widget');
      await tick(100);
      h.controller.handlers.onHover(true);
      await tick(1000);
      expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
      expect(h.view()).toBe('card');
    });

    it.each<[string, (h: ReturnType<typeof harness>) => void]>([
      ['an orb at rest', () => {}],
      ['a card opened from the keyboard', (h) => h.controller.handlers.onOrbActivate(true)],
      ['the key manager', (h) => h.controller.handlers.onManageKeys()],
    ])('leaves %s as it is', async (_name, open) => {
      const h = harness();
      await h.start();
      open(h);
      await tick(FORCED_REFRESH_JOIN_MS);
      const view = h.view();
      h.reset();
      h.bridge.emit('pointer-left-widget');
      await tick(2000);
      expect(h.bridge.names()).toEqual([]);
      expect(h.view()).toBe(view);
    });
  });

  it('is ignored while the key manager is open', async () => {
    const h = await openCard();
    h.controller.handlers.onManageKeys();
    await tick(0);
    h.reset();
    h.controller.handlers.onHover(false);
    await tick(2000);
    expect(h.bridge.names()).toEqual([]);
  });
});

describe('release', () => {
  it('expand, the release for 780 ms, the orb, the next frame, collapse', async () => {
    const h = harness();
    await h.start();
    h.reset();
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.bridge.names()).toEqual(['expand_widget']);
    expect(h.view()).toBe('blackHole');
    await tick(779);
    expect(h.view()).toBe('blackHole');
    await tick(1);
    expect(h.view()).toBe('orb');
    expect(h.bridge.names()).toEqual(['expand_widget']);
    await tick(16);
    expect(h.bridge.names()).toEqual(['expand_widget', 'collapse_widget']);
    // Settled: a new release may start.
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.view()).toBe('blackHole');
  });

  it('lasts 180 ms with reduced motion', async () => {
    const h = harness();
    await h.start();
    h.env.reduced = true;
    h.controller.handlers.onConsume();
    await tick(180);
    expect(h.view()).toBe('orb');
  });

  it('a failed expand abandons it with the notice', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('expand_widget', fail());
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.view()).toBe('orb');
    expect(h.state().notice).toBe(GENERIC_ZH);
    h.bridge.on('expand_widget', () => null);
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.view()).toBe('blackHole');
  });

  it('a failed collapse at the end sets the notice and frees the next release', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('collapse_widget', fail());
    h.controller.handlers.onConsume();
    await tick(800);
    expect(h.state().notice).toBe(GENERIC_ZH);
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.view()).toBe('blackHole');
    expect(h.state().notice).toBeNull();
  });

  it('is ignored while the card is shown, and while one runs', async () => {
    const h = harness();
    await h.start();
    h.controller.handlers.onConsume();
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    await tick(1000);
    h.controller.handlers.onOrbActivate();
    await tick(0);
    h.reset();
    h.controller.handlers.onConsume();
    await tick(0);
    expect(h.bridge.names()).toEqual([]);
  });

  it('opening the key manager abandons it', async () => {
    const h = harness();
    await h.start();
    h.controller.handlers.onConsume();
    await tick(0);
    h.bridge.emit('manage-api-keys-requested');
    await tick(2000);
    expect(h.state().blackHoleSnapshot).toBeNull();
    expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
    expect(h.view()).toBe('keyManager');
  });
});

describe('key-profile handlers', () => {
  async function manager() {
    const h = harness();
    await h.start();
    h.controller.handlers.onManageKeys();
    await tick(0);
    h.reset();
    return h;
  }

  it('a second action while one runs yields false without a command', async () => {
    const h = await manager();
    const slow = deferred();
    h.bridge.on('add_api_key', () => slow.promise);
    const first = h.controller.handlers.onAdd(' New ', 'sk-12345678');
    const second = await h.controller.handlers.onRename(PROFILE_A, 'x');
    expect(second).toBe(false);
    expect(h.state().busy).toBe(true);
    slow.resolve({ settings: settings(PROFILE_A), snapshot: snapshot() });
    expect(await first).toBe(true);
    expect(h.bridge.names()).toEqual(['add_api_key']);
    expect(h.bridge.commands('add_api_key')[0]!.args).toEqual({ name: ' New ', apiKey: 'sk-12345678' });
    expect(h.state().busy).toBe(false);
  });

  it('a verification that is not "ok" shows its title and keeps the old list', async () => {
    const h = await manager();
    const before = h.state().settings;
    h.bridge.on('add_api_key', () => ({ settings: settings(PROFILE_B, 2), snapshot: failureSnapshot('invalid_key') }));
    expect(await h.controller.handlers.onAdd('n', 'k')).toBe(false);
    expect(h.state().managerError).toBe('API Key 无效');
    expect(h.state().settings).toBe(before);
  });

  it('a failed command shows the generic text', async () => {
    const h = await manager();
    h.bridge.on('activate_api_key', fail('API Key profile was not found.'));
    expect(await h.controller.handlers.onActivate(PROFILE_B)).toBe(false);
    expect(h.state().managerError).toBe(GENERIC_ZH);
  });

  it('add from a disconnected start connects and takes the snapshot', async () => {
    const h = harness();
    h.bridge.on('get_connection_state', () => ({ connected: false, activeProfileId: null }));
    h.bridge.on('list_api_key_profiles', () => ({ activeProfileId: null, profiles: [] }));
    await h.start();
    h.bridge.on('add_api_key', () => ({ settings: settings(PROFILE_A, 1), snapshot: snapshot({ balance: 5 }) }));
    expect(await h.controller.handlers.onAdd('Main', 'sk-12345678')).toBe(true);
    h.controller.handlers.onClose();
    expect(h.state()).toMatchObject({ connection: 'connected', failureCount: 0, keyManager: { open: false } });
    expect(h.view()).toBe('card');
    expect(h.state().snapshot!.balance).toBe(5);
  });

  it('rebind of a profile that is not active keeps the snapshot', async () => {
    const h = await manager();
    const shown = h.state().snapshot;
    h.bridge.on('rebind_api_key', () => ({ settings: settings(PROFILE_A), snapshot: snapshot({ balance: 1 }) }));
    expect(await h.controller.handlers.onRebind(PROFILE_B, 'sk-abcdefgh')).toBe(true);
    expect(h.state().snapshot).toBe(shown);
    expect(await h.controller.handlers.onRebind(PROFILE_A, 'sk-abcdefgh')).toBe(true);
    expect(h.state().snapshot!.balance).toBe(1);
  });

  it('removing the last active profile disconnects; the key manager cannot be closed', async () => {
    const h = await manager();
    h.bridge.on('remove_api_key', () => settings(null, 1));
    expect(await h.controller.handlers.onRemove(PROFILE_A)).toBe(true);
    expect(h.state()).toMatchObject({ connection: 'disconnected', snapshot: null });
    h.controller.handlers.onClose();
    expect(h.state().keyManager.open).toBe(true);
    expect(h.view()).toBe('keyManager');
  });

  it('rename replaces the list', async () => {
    const h = await manager();
    h.bridge.on('rename_api_key_profile', (args) => ({
      ...settings(),
      profiles: settings().profiles.map((p) => (p.id === args.profileId ? { ...p, name: 'Renamed' } : p)),
    }));
    expect(await h.controller.handlers.onRename(PROFILE_A, ' Renamed ')).toBe(true);
    expect(h.state().settings.profiles[0]!.name).toBe('Renamed');
  });
});

describe('a reading made with an old key', () => {
  /** Connected; a forced refresh is in flight when the active profile's key is rebound. */
  async function refreshInFlightDuringRebind() {
    const h = harness();
    await h.start();
    const old = deferred<unknown>();
    h.bridge.on('refresh_snapshot', () => old.promise);
    h.bridge.on('rebind_api_key', () => ({ settings: settings(PROFILE_A), snapshot: snapshot({ balance: 5 }) }));
    h.controller.handleFocusOrVisibility();
    await tick(0);
    expect(await h.controller.handlers.onRebind(PROFILE_A, 'sk-new-key')).toBe(true);
    return { h, old };
  }

  it.each<[string, (old: ReturnType<typeof deferred<unknown>>) => void]>([
    ['an "invalid_key" verdict', (old) => old.resolve(failureSnapshot('invalid_key'))],
    ['a failed command', (old) => old.reject(new Error('the old key was refused'))],
  ])('answering after the rebind with %s is dropped', async (_name, answer) => {
    const { h, old } = await refreshInFlightDuringRebind();
    answer(old);
    await tick(0);
    expect(h.state()).toMatchObject({ snapshot: { status: 'ok', balance: 5 }, failureCount: 0, notice: null });
  });

  it('a hover after the rebind asks anew instead of joining the old load', async () => {
    const { h, old } = await refreshInFlightDuringRebind();
    h.bridge.on('refresh_snapshot', () => snapshot({ balance: 6 }));
    h.reset();
    h.controller.handlers.onOrbActivate();
    await tick(0);
    expect(h.bridge.commands('refresh_snapshot')).toHaveLength(1);
    old.resolve(failureSnapshot('invalid_key'));
    await tick(0);
    expect(h.state().snapshot).toMatchObject({ status: 'ok', balance: 6 });
  });
});

describe('no dead ends', () => {
  it('a failed first refresh shows the orb as unavailable, and the card offers a refresh', async () => {
    const h = harness();
    h.bridge.on('refresh_snapshot', fail());
    await h.start();
    expect(h.view()).toBe('orb');
    expect(h.state().snapshot).toMatchObject({ status: 'unavailable', balance: null });
    h.bridge.on('refresh_snapshot', () => snapshot({ balance: 3 }));
    h.controller.handlers.onOrbActivate();
    await tick(0);
    expect(selectView(h.state())).toMatchObject({ kind: 'card', snapshot: { status: 'ok', balance: 3 } });
  });

  it.each<[string, Parameters<ScriptedBridge['on']>[1], string]>([
    ['a euro key: the unit of its stored balance', () => ({ balances: { [PROFILE_A]: storedIn('EUR') } }), 'EUR'],
    ['another profile stored in francs: no unit', () => ({ balances: { [PROFILE_B]: storedIn('CHF') } }), ''],
    ['nothing stored yet: no unit', () => ({ balances: {} }), ''],
    ['the store cannot be read: no unit', fail(), ''],
  ])('before the first reading, %s', async (_name, stored, unit) => {
    const h = harness();
    h.bridge.on('refresh_snapshot', fail());
    h.bridge.on('get_profile_balances', stored);
    await h.start();
    expect(h.state().snapshot).toMatchObject({ status: 'unavailable', balance: null, unit });
  });

  it('a failed refresh keeps a reading already on show', async () => {
    const h = harness();
    await h.start();
    const shown = h.state().snapshot;
    h.bridge.on('refresh_snapshot', fail());
    h.controller.handlers.onRefresh();
    await tick(0);
    expect(h.state().snapshot).toBe(shown);
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void, string]>([
    // The profile is active but its stored key is missing: the start-up finds no connection.
    [
      'with an active profile whose key is missing: the way back stays closed',
      (h) => h.bridge.on('get_connection_state', () => ({ connected: false, activeProfileId: PROFILE_A })),
      'keyManager',
    ],
    [
      'after a failed first refresh: back to the failure, not to loading',
      (h) => h.bridge.on('refresh_snapshot', fail()),
      'card',
    ],
  ])('"Back to balance" %s', async (_name, arrange, after) => {
    const h = harness();
    arrange(h);
    await h.start();
    if (h.state().connection === 'connected') {
      h.controller.handlers.onManageKeys();
      await tick(0);
    }
    expect(h.view()).toBe('keyManager');
    h.controller.handlers.onClose();
    await tick(0);
    expect(h.view()).toBe(after);
  });

  /** Arranges a scene, waits `settle` ms, then a refresh reads "not_connected". */
  async function notConnectedWhile(
    arrange: (h: ReturnType<typeof harness>) => unknown,
    settle = FORCED_REFRESH_JOIN_MS,
  ) {
    const h = harness();
    await h.start();
    arrange(h);
    await tick(settle);
    const revision = h.state().keyManager.revision;
    h.reset();
    h.bridge.on('refresh_snapshot', () => failureSnapshot('not_connected'));
    h.bridge.emit('refresh-requested');
    await tick(5000);
    return { h, revision };
  }

  it.each<[string, (h: ReturnType<typeof harness>) => void]>([
    [
      'the key manager is open from the card',
      (h) => (h.controller.handlers.onOrbActivate(), h.controller.handlers.onManageKeys()),
    ],
    ['a rebind is being typed', (h) => (h.controller.handlers.onOrbActivate(), h.controller.handlers.onReconnect())],
    ['the key manager is open from the tray over the orb', (h) => h.bridge.emit('manage-api-keys-requested')],
  ])(
    'a "not_connected" reading while %s: the key manager stays as it is, the window stays expanded',
    async (_name, arrange) => {
      const { h, revision } = await notConnectedWhile(arrange);
      const mode = h.state().keyManager.mode;
      expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
      expect(h.state()).toMatchObject({ connection: 'disconnected', keyManager: { open: true, revision, mode } });
      expect(h.view()).toBe('keyManager');
    },
  );

  it('a "not_connected" reading during a release: the release is abandoned, no collapse under the key manager', async () => {
    let during = '';
    const { h } = await notConnectedWhile((h) => {
      h.controller.handlers.onConsume();
      setTimeout(() => (during = h.view()), 100);
    }, 200);
    expect(during).toBe('blackHole');
    expect(h.bridge.commands('collapse_widget')).toHaveLength(0);
    expect(h.state().blackHoleSnapshot).toBeNull();
    expect(h.view()).toBe('keyManager');
  });
});

describe('native events', () => {
  it('"preferences-changed" to English: texts, a repeated start-up, renewed listeners', async () => {
    const h = harness();
    await h.start();
    h.reset();
    const english = { locked: true, alwaysOnTop: false, stayExpanded: false, language: 'en' };
    h.bridge.on('get_preferences', () => english);
    h.bridge.emit('preferences-changed', english);
    await tick(0);
    expect(h.state().preferences).toEqual({ locked: true, alwaysOnTop: false, stayExpanded: false, language: 'en' });
    expect(h.bridge.names()).toContain('get_preferences');
    expect(h.bridge.listenerCount('preferences-changed')).toBe(1);
  });

  it('a notice follows the language', async () => {
    const h = harness();
    await h.start();
    h.bridge.siteFailure = true;
    h.controller.handlers.onOpenSite();
    await tick(0);
    expect(h.state().notice).toBe(GENERIC_ZH);
    h.bridge.on('get_preferences', () => ({ locked: false, language: 'en' }));
    h.bridge.emit('preferences-changed', { locked: false, language: 'en' });
    await tick(0);
    expect(h.state().notice).toBe(GENERIC_EN);
  });

  it('"refresh-requested" refreshes only while connected', async () => {
    const h = harness();
    await h.start();
    h.reset();
    h.bridge.emit('refresh-requested');
    expect(h.bridge.names()).toEqual(['refresh_snapshot']);
    h.bridge.on('list_api_key_profiles', () => settings(null));
    h.bridge.emit('api-key-disconnected');
    await tick(0);
    h.reset();
    h.bridge.emit('refresh-requested');
    expect(h.bridge.names()).toEqual([]);
  });

  it('"manage-api-keys-requested" opens the key manager in mode "list" with a new revision', async () => {
    const h = harness();
    await h.start();
    h.bridge.emit('manage-api-keys-requested');
    await tick(0);
    expect(h.state().keyManager).toEqual({ open: true, mode: 'list', profileId: null, revision: 1 });
    h.bridge.emit('manage-api-keys-requested');
    await tick(0);
    expect(h.state().keyManager.revision).toBe(2);
    expect(h.bridge.commands('expand_widget')).toHaveLength(2);
  });

  it('"open-card-requested" opens the card over the orb, and it stays without the pointer', async () => {
    const h = harness();
    await h.start();
    expect(h.view()).toBe('orb');
    h.bridge.emit('open-card-requested');
    await tick(0);
    expect(h.bridge.commands('expand_widget')).toHaveLength(1);
    expect(h.view()).toBe('card');
    await tick(5000);
    expect(h.view()).toBe('card');
  });

  it('"api-key-disconnected": snapshot dropped, list reloaded, key manager opened', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('list_api_key_profiles', () => settings(null));
    h.bridge.emit('api-key-disconnected');
    await tick(0);
    expect(h.state()).toMatchObject({
      snapshot: null,
      connection: 'disconnected',
      keyManager: { open: true, mode: 'list' },
      settings: { activeProfileId: null },
    });
  });

  it('"api-key-disconnected" with a failing list: empty settings, mode "add"', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('list_api_key_profiles', fail());
    h.bridge.emit('api-key-disconnected');
    await tick(0);
    expect(h.state().settings).toEqual({ activeProfileId: null, profiles: [] });
    expect(h.state().keyManager.mode).toBe('add');
  });

  it('subscriptions are renewed when the connection changes', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('list_api_key_profiles', () => settings(null));
    h.bridge.emit('api-key-disconnected');
    await tick(0);
    for (const name of [
      'preferences-changed',
      'refresh-requested',
      'manage-api-keys-requested',
      'api-key-disconnected',
    ] as const) {
      expect(h.bridge.listenerCount(name)).toBe(1);
    }
  });
});

describe('the operation notice', () => {
  type Step = (h: ReturnType<typeof harness>) => Promise<unknown>;
  const refresh =
    (ok: boolean): Step =>
    async (h) => {
      h.bridge.on('refresh_snapshot', ok ? () => snapshot() : fail());
      h.controller.handlers.onRefresh();
      await tick(FORCED_REFRESH_JOIN_MS);
    };
  const openSite =
    (ok: boolean): Step =>
    async (h) => {
      h.bridge.siteFailure = !ok;
      h.controller.handlers.onOpenSite();
      await tick(0);
    };
  const expand =
    (ok: boolean, open: (h: ReturnType<typeof harness>) => void): Step =>
    async (h) => {
      h.bridge.on('expand_widget', ok ? () => null : fail());
      open(h);
      await tick(0);
    };

  it.each<[string, Step, Step, string | null]>([
    ['a failed refresh, then a refresh that answers', refresh(false), refresh(true), null],
    ['a failed site opening, then one that opens', openSite(false), openSite(true), null],
    [
      'a failed expand of the card, then the key manager expands',
      expand(false, (h) => h.controller.handlers.onOrbActivate()),
      expand(true, (h) => h.controller.handlers.onManageKeys()),
      null,
    ],
    ['a failed refresh, then the site opens: a different operation', refresh(false), openSite(true), GENERIC_ZH],
  ])('%s: %s', async (_name, failing, next, notice) => {
    const h = harness();
    await h.start();
    await failing(h);
    expect(h.state().notice).toBe(GENERIC_ZH);
    await next(h);
    expect(h.state().notice).toBe(notice);
  });

  it('goes after 6 s at the latest', async () => {
    const h = harness();
    await h.start();
    await openSite(false)(h);
    await tick(5999);
    expect(h.state().notice).toBe(GENERIC_ZH);
    await tick(1);
    expect(h.state().notice).toBeNull();
  });

  it('a new failure shows it for another 6 s', async () => {
    const h = harness();
    await h.start();
    await openSite(false)(h);
    await tick(4000);
    await refresh(false)(h);
    await tick(4000);
    expect(h.state().notice).toBe(GENERIC_ZH);
    await tick(2000);
    expect(h.state().notice).toBeNull();
  });
});

describe('preferences from the card', () => {
  it('a failed save puts the preferences back and sets the notice', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('set_preferences', fail());
    h.controller.handlers.onToggleStayExpanded();
    expect(h.state().preferences.stayExpanded).toBe(true);
    await tick(0);
    expect(h.state().preferences.stayExpanded).toBe(false);
    expect(h.state().notice).toBe(GENERIC_ZH);
  });

  it('the pin button sends the inverse and applies the answer; a failure keeps the preferences', async () => {
    const h = harness();
    await h.start();
    h.bridge.on('set_widget_always_on_top', (args) => ({ locked: false, alwaysOnTop: args.alwaysOnTop }));
    h.controller.handlers.onLock();
    await tick(0);
    expect(h.bridge.commands('set_widget_always_on_top')[0]!.args).toEqual({ alwaysOnTop: false });
    expect(h.state().preferences.alwaysOnTop).toBe(false);
    h.bridge.on('set_widget_always_on_top', fail());
    h.controller.handlers.onLock();
    await tick(0);
    expect(h.state().preferences.alwaysOnTop).toBe(false);
    expect(h.state().notice).toBe(GENERIC_ZH);
  });

  it('opening the site goes through the shell; its failure sets the notice', async () => {
    const h = harness();
    await h.start();
    h.controller.handlers.onOpenSite();
    await tick(0);
    expect(h.bridge.shellCalls).toContain('open_main_site');
    expect(h.state().notice).toBeNull();
    h.bridge.siteFailure = true;
    h.controller.handlers.onOpenSite();
    await tick(0);
    expect(h.state().notice).toBe(GENERIC_ZH);
  });

  it('reconnect opens the key manager in mode "rebind" on the active profile', async () => {
    const h = harness();
    await h.start();
    h.controller.handlers.onReconnect();
    expect(h.state().keyManager).toMatchObject({ open: true, mode: 'rebind', profileId: PROFILE_A });
  });
});

describe('the spending history', () => {
  const DAYS = [
    { date: '2026-07-13', cost: 1.6, balance: 26.14 },
    { date: '2026-07-14', cost: 1.28, balance: 24.86 },
  ];
  const answer = (days = DAYS, profileId: string | null = PROFILE_A) => ({ profileId, unit: 'USD', days });

  async function openCard() {
    const h = harness();
    h.bridge.on('get_balance_history', () => answer());
    await h.start();
    h.controller.handlers.onOrbActivate();
    await tick(FORCED_REFRESH_JOIN_MS);
    h.reset();
    return h;
  }

  it('is read when it opens, fades out with the card, and the card opens again on its figures', async () => {
    const h = await openCard();
    h.controller.handlers.onToggleHistory();
    expect(h.state().historyOpen).toBe(true);
    await tick(0);
    expect(h.bridge.names()).toEqual(['get_balance_history']);
    expect(shownHistory(h.state())?.days).toEqual(DAYS);
    h.controller.handlers.onHover(false);
    await tick(180);
    expect(h.view()).toBe('crossfade');
    expect(h.state().historyOpen).toBe(true);
    await tick(144);
    expect(h.view()).toBe('orb');
    expect(h.state().historyOpen).toBe(false);
    h.controller.handlers.onOrbActivate();
    await tick(0);
    expect(h.view()).toBe('card');
    expect(h.state().historyOpen).toBe(false);
  });

  it('the same control closes it; opened again it shows the days known at once while it reads them anew', async () => {
    const h = await openCard();
    h.controller.handlers.onToggleHistory();
    await tick(0);
    h.controller.handlers.onToggleHistory();
    expect(h.state().historyOpen).toBe(false);
    const later = deferred<unknown>();
    h.bridge.on('get_balance_history', () => later.promise);
    h.controller.handlers.onToggleHistory();
    expect(shownHistory(h.state())?.days).toEqual(DAYS);
    const newer = [...DAYS, { date: '2026-07-15', cost: 0.5, balance: 24.36 }];
    later.resolve(answer(newer));
    await tick(0);
    expect(shownHistory(h.state())?.days).toEqual(newer);
  });

  it('an earlier read that answers after a later one is dropped', async () => {
    const h = await openCard();
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const reads = [first, second];
    h.bridge.on('get_balance_history', () => reads.shift()!.promise);
    h.controller.handlers.onToggleHistory();
    h.controller.handlers.onToggleHistory();
    h.controller.handlers.onToggleHistory();
    second.resolve(answer([DAYS[1]!]));
    await tick(0);
    first.resolve(answer(DAYS));
    await tick(0);
    expect(shownHistory(h.state())?.days).toEqual([DAYS[1]]);
  });

  it.each([
    ['fails', fail(), null, true],
    ['answers with no history', () => ({ days: 'none' }), null, true],
    ['answers for another profile', () => answer(DAYS, PROFILE_B), null, false],
    ['has nothing stored yet', () => answer([]), [], false],
  ])('a read that %s', async (_, responder, shown, failed) => {
    const h = await openCard();
    h.bridge.on('get_balance_history', responder);
    h.controller.handlers.onToggleHistory();
    await tick(0);
    expect(shownHistory(h.state())?.days ?? null).toEqual(shown);
    expect(h.state().historyFailed).toBe(failed);
    expect(h.state().notice).toBeNull();
  });

  it('a new reading while it is open reads the days again (the last day is the reading\u2019s day)', async () => {
    const h = await openCard();
    h.controller.handlers.onToggleHistory();
    await tick(0);
    h.reset();
    h.controller.handlers.onRefresh();
    await tick(0);
    expect(h.bridge.names()).toEqual(['refresh_snapshot', 'get_balance_history']);
  });

  it.each([
    ['the key manager opens', (h: Awaited<ReturnType<typeof openCard>>) => h.controller.handlers.onManageKeys()],
    [
      'the figures give way to a status block',
      (h: Awaited<ReturnType<typeof openCard>>) => {
        h.bridge.on('refresh_snapshot', () => failureSnapshot('invalid_key'));
        h.controller.handlers.onRefresh();
      },
    ],
  ])('closes when %s', async (_, act) => {
    const h = await openCard();
    h.controller.handlers.onToggleHistory();
    await tick(0);
    act(h);
    await tick(0);
    expect(h.state().historyOpen).toBe(false);
  });
});

describe("every profile's balance in the key manager", () => {
  const stored = { balance: 12.4, unit: 'USD', readAt: '2026-07-14T05:00:00Z' };

  it('is read each time the key manager opens, and never from the service', async () => {
    const h = harness();
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_B]: stored } }));
    await h.start();
    h.reset();
    h.controller.handlers.onManageKeys();
    await tick(0);
    // Only the stored balances: no reading is asked for any profile.
    expect(h.bridge.names().sort()).toEqual(['expand_widget', 'get_profile_balances']);
    expect(h.state().profileBalances).toEqual({ [PROFILE_B]: stored });
    h.controller.handlers.onClose();
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_A]: stored, [PROFILE_B]: stored } }));
    h.controller.handlers.onManageKeys();
    await tick(0);
    expect(Object.keys(h.state().profileBalances).sort()).toEqual([PROFILE_A, PROFILE_B]);
  });

  it('is read again after each reading while the key manager is shown, and not once it is closed', async () => {
    const h = harness();
    const later = { balance: 11.9, unit: 'USD', readAt: '2026-07-14T08:05:00Z' };
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_A]: stored } }));
    await h.start();
    h.controller.handlers.onManageKeys();
    await tick(0);
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_A]: later } }));
    h.reset();
    await tick(300_000 - FORCED_REFRESH_JOIN_MS);
    expect(h.bridge.names()).toEqual(['get_snapshot', 'get_profile_balances']);
    expect(h.state().profileBalances).toEqual({ [PROFILE_A]: later });
    h.controller.handlers.onClose();
    h.reset();
    await tick(300_000);
    expect(h.bridge.names()).toEqual(['get_snapshot']);
  });

  it('an earlier read that answers after a later one is dropped', async () => {
    const h = harness();
    const first = deferred<unknown>();
    const later = { balance: 11.9, unit: 'USD', readAt: '2026-07-14T08:05:00Z' };
    await h.start();
    h.bridge.on('get_profile_balances', () => first.promise);
    h.controller.handlers.onManageKeys();
    await tick(0);
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_A]: later } }));
    h.controller.handlers.onRefresh();
    await tick(0);
    first.resolve({ balances: { [PROFILE_A]: stored } });
    await tick(0);
    expect(h.state().profileBalances).toEqual({ [PROFILE_A]: later });
  });

  it('a failed read leaves the rows as they were, without a notice', async () => {
    const h = harness();
    h.bridge.on('get_profile_balances', () => ({ balances: { [PROFILE_A]: stored } }));
    await h.start();
    h.controller.handlers.onManageKeys();
    await tick(0);
    h.controller.handlers.onClose();
    h.bridge.on('get_profile_balances', fail());
    h.controller.handlers.onManageKeys();
    await tick(0);
    expect(h.state().profileBalances).toEqual({ [PROFILE_A]: stored });
    expect(h.state().notice).toBeNull();
    expect(h.state().managerError).toBeNull();
  });
});

describe('reading the stored answers', () => {
  it.each([
    ['a good answer', { profileId: 'p', unit: 'USD', days: [{ date: '2026-07-14', cost: 1, balance: null }] }, true],
    ['no profile, no days', { profileId: null, unit: 'USD', days: [] }, true],
    ['days that are no list', { profileId: 'p', unit: 'USD', days: {} }, false],
    ['no unit', { profileId: 'p', days: [] }, false],
    ['a day without a date', { profileId: 'p', unit: 'USD', days: [{ cost: 1, balance: 2 }] }, false],
    [
      'a date in another form',
      { profileId: 'p', unit: 'USD', days: [{ date: '14/07/2026', cost: 1, balance: 2 }] },
      false,
    ],
    ['nothing', null, false],
  ])('history: %s', (_, answer, read) => {
    expect(readHistory(answer) !== null).toBe(read);
  });

  it('a history day whose amounts are no numbers has them unknown', () => {
    expect(
      readHistory({ profileId: 'p', unit: 'USD', days: [{ date: '2026-07-14', cost: '1.2', balance: Number.NaN }] })
        ?.days,
    ).toEqual([{ date: '2026-07-14', cost: null, balance: null }]);
  });

  it('profile balances: an entry that is no balance is left out', () => {
    const good = { balance: 3, unit: 'USD', readAt: '2026-07-14T05:00:00Z' };
    expect(
      readProfileBalances({ balances: { a: good, b: { balance: '3', unit: 'USD', readAt: 'x' }, c: null } }),
    ).toEqual({ a: good });
    expect(readProfileBalances({ balances: [] })).toBeNull();
    expect(readProfileBalances('nope')).toBeNull();
  });
});
