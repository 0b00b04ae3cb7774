// A scripted stand-in for the desktop shell, installed into the page before its scripts run.
// It speaks the wire protocol of docs/bridge.md: window.webkit.messageHandlers.velaro.

/** Runs inside the page (serialised by page.addInitScript). */
function installFakeNative(config) {
  const state = {
    preferences: config.preferences,
    settings: config.settings,
    snapshot: config.snapshot,
    connected: config.connected,
    log: [],
    // Names of commands and shell operations that answer with a failure.
    failing: new Set(config.failing ?? []),
    // Fixed answers by command name, in place of the defaults below.
    answers: config.answers ?? {},
    // Milliseconds before a command answers, by name (the others answer at once).
    delays: config.delays ?? {},
  };
  window.__fakeNative = state;
  const commands = {
    get_preferences: () => state.preferences,
    get_connection_state: () => ({ connected: state.connected, activeProfileId: state.settings.activeProfileId }),
    list_api_key_profiles: () => state.settings,
    get_snapshot: () => state.snapshot,
    refresh_snapshot: () => state.snapshot,
    // The stored readings: none unless a test scripts them.
    get_balance_history: () => ({ profileId: state.settings.activeProfileId, unit: 'USD', days: [] }),
    get_profile_balances: () => ({ balances: {} }),
    expand_widget: () => null,
    collapse_widget: () => null,
    begin_widget_drag: () => null,
    finish_widget_drag: () => null,
    set_preferences: (args) => {
      state.preferences = args.preferences;
      return null;
    },
    set_widget_always_on_top: (args) => {
      state.preferences = { ...state.preferences, alwaysOnTop: args.alwaysOnTop };
      return state.preferences;
    },
    activate_api_key: (args) => {
      state.settings = { ...state.settings, activeProfileId: args.profileId };
      return { settings: state.settings, snapshot: state.snapshot };
    },
    rebind_api_key: () => ({ settings: state.settings, snapshot: state.snapshot }),
    rename_api_key_profile: (args) => {
      state.settings = {
        ...state.settings,
        profiles: state.settings.profiles.map((p) => (p.id === args.profileId ? { ...p, name: args.name.trim() } : p)),
      };
      return state.settings;
    },
  };
  const shell = {
    current_monitor: () => ({
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
      scaleFactor: 1,
    }),
    outer_position: () => config.outerPosition ?? { x: 1000, y: 500 },
    outer_size: () => ({ width: 88, height: 88 }),
    start_drag: () => null,
    open_main_site: () => null,
  };
  const answer = (message) => {
    try {
      const table = message.kind === 'shell' ? shell : commands;
      const name = message.kind === 'shell' ? message.op : message.command;
      if (state.failing.has(name)) return Promise.reject(new Error(`${name} failed`));
      if (Object.prototype.hasOwnProperty.call(state.answers, name)) {
        return Promise.resolve(JSON.parse(JSON.stringify(state.answers[name])));
      }
      const run = table[name];
      if (!run) return Promise.reject(new Error(`${name} not found`));
      // The reply is the parsed JSON value, as jsc_value_new_from_json makes it.
      return Promise.resolve(JSON.parse(JSON.stringify(run(message.args ?? {}) ?? null)));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const handler = {
    postMessage(message) {
      state.log.push(message);
      const delay = state.delays[message.command ?? message.op];
      if (!delay) return answer(message);
      return new Promise((resolve) => setTimeout(resolve, delay)).then(() => answer(message));
    },
  };
  Object.defineProperty(window, 'webkit', { value: { messageHandlers: { velaro: handler } } });
}

export const SAMPLE_SETTINGS = {
  activeProfileId: '5b0f6d8e-3c1a-4f7e-9a52-1d2c3b4a5e6f',
  profiles: [
    {
      id: '5b0f6d8e-3c1a-4f7e-9a52-1d2c3b4a5e6f',
      name: '主账号',
      createdAt: '2026-07-14T00:00:00+00:00',
      lastVerifiedAt: '2026-07-14T00:00:00+00:00',
    },
  ],
};

export function sampleSnapshot(overrides = {}) {
  return {
    balance: 24.86,
    unit: 'USD',
    todayCost: 1.28,
    todayRequests: 1234,
    monthCost: 18.42,
    last7DaysCost: 8.74,
    asOfDate: '2026-07-14',
    mode: 'unrestricted',
    updatedAt: new Date().toISOString(),
    status: 'ok',
    message: null,
    ...overrides,
  };
}

export function failureSnapshot(status, message) {
  return sampleSnapshot({
    balance: null,
    todayCost: null,
    todayRequests: null,
    monthCost: null,
    last7DaysCost: null,
    mode: null,
    status,
    message,
  });
}

export async function useFakeNative(page, overrides = {}) {
  const config = {
    preferences: { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'zh-CN' },
    settings: SAMPLE_SETTINGS,
    snapshot: sampleSnapshot(),
    connected: true,
    ...overrides,
  };
  await page.addInitScript(installFakeNative, config);
}

/** Collects CSP violations and page errors from the first script on. */
export async function watchViolations(page) {
  const errors = [];
  page.on('pageerror', (error) => errors.push(`pageerror: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  return {
    errors,
    violations: () => page.evaluate(() => window.__violations),
  };
}
