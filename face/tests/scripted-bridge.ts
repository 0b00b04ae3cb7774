// A scripted native side for the unit tests: records every command, answers from a script.
import type { Bridge, CommandName, EventHandler, EventName } from '../src/bridge';
import { BridgeError } from '../src/bridge';
import type { ApiKeySettings, BalanceSnapshot, MonitorInfo, Point, Size } from '../src/models';

export type Responder = (args: Record<string, unknown>) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A responder that fails the command with a native message. */
export const fail =
  (message = 'native failure'): Responder =>
  () => {
    throw new BridgeError(message);
  };

export function snapshot(overrides: Partial<BalanceSnapshot> = {}): BalanceSnapshot {
  return {
    balance: 24.86,
    unit: 'USD',
    todayCost: 1.28,
    todayRequests: 186,
    monthCost: 18.42,
    last7DaysCost: 8.74,
    asOfDate: '2026-07-14',
    mode: 'unrestricted',
    updatedAt: '2026-07-14T08:00:00+00:00',
    status: 'ok',
    message: null,
    ...overrides,
  };
}

export function failureSnapshot(status: string, message = 'failure'): BalanceSnapshot {
  return snapshot({
    balance: null,
    todayCost: null,
    todayRequests: null,
    monthCost: null,
    last7DaysCost: null,
    mode: null,
    status,
    message,
    updatedAt: '2026-07-14T09:00:00+00:00',
  });
}

export const PROFILE_A = '11111111-1111-4111-8111-111111111111';
export const PROFILE_B = '22222222-2222-4222-8222-222222222222';

export function settings(activeProfileId: string | null = PROFILE_A, count = 2): ApiKeySettings {
  const all = [
    { id: PROFILE_A, name: 'Main', createdAt: '2026-07-14T00:00:00+00:00', lastVerifiedAt: null },
    { id: PROFILE_B, name: 'Drawing', createdAt: '2026-07-14T00:00:00+00:00', lastVerifiedAt: null },
  ];
  return { activeProfileId, profiles: all.slice(0, count) };
}

/** The page's presses, as the window requests wait for the next one. */
export class PagePresses {
  private readonly callbacks = new Set<() => void>();

  readonly wait = (callback: () => void): (() => void) => {
    this.callbacks.add(callback);
    return () => void this.callbacks.delete(callback);
  };

  press(): void {
    const waiting = [...this.callbacks];
    this.callbacks.clear();
    for (const callback of waiting) callback();
  }

  waiting(): number {
    return this.callbacks.size;
  }
}

export class ScriptedBridge implements Bridge {
  native = true;
  readonly calls: { command: CommandName; args: Record<string, unknown> }[] = [];
  readonly shellCalls: string[] = [];
  readonly responders = new Map<string, Responder>();
  readonly listeners = new Map<string, Set<EventHandler>>();
  listenFailure = false;
  monitor: MonitorInfo | null | Error = {
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
    scaleFactor: 1,
  };
  position: Point | Error = { x: 1000, y: 500 };
  positions: (Point | Error)[] = [];
  size: Size | Error = { width: 88, height: 88 };
  dragFailure = false;
  siteFailure = false;

  constructor() {
    this.on('get_preferences', () => ({ locked: false, alwaysOnTop: true, stayExpanded: false, language: 'zh-CN' }));
    this.on('get_connection_state', () => ({ connected: true, activeProfileId: PROFILE_A }));
    this.on('list_api_key_profiles', () => settings());
    this.on('get_snapshot', () => snapshot());
    this.on('refresh_snapshot', () => snapshot());
    this.on('expand_widget', () => null);
    this.on('collapse_widget', () => null);
    this.on('begin_widget_drag', () => null);
    this.on('finish_widget_drag', () => null);
    this.on('set_preferences', () => null);
  }

  on(command: CommandName, responder: Responder): this {
    this.responders.set(command, responder);
    return this;
  }

  commands(name?: CommandName): { command: CommandName; args: Record<string, unknown> }[] {
    return name ? this.calls.filter((c) => c.command === name) : this.calls;
  }

  names(): CommandName[] {
    return this.calls.map((c) => c.command);
  }

  async invoke<T>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ command, args });
    const responder = this.responders.get(command);
    if (!responder) throw new BridgeError(`command ${command} not found`);
    return (await responder(args)) as T;
  }

  async listen(event: EventName, handler: EventHandler) {
    if (this.listenFailure) throw new BridgeError('listen failed');
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry: EventHandler = (p) => handler(p);
    set.add(entry);
    return () => void set!.delete(entry);
  }

  listenerCount(event: EventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  emit(event: EventName, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  async currentMonitor() {
    this.shellCalls.push('current_monitor');
    if (this.monitor instanceof Error) throw this.monitor;
    return this.monitor;
  }

  async outerPosition() {
    this.shellCalls.push('outer_position');
    const next = this.positions.length > 0 ? this.positions.shift()! : this.position;
    if (next instanceof Error) throw next;
    return next;
  }

  async outerSize() {
    this.shellCalls.push('outer_size');
    if (this.size instanceof Error) throw this.size;
    return this.size;
  }

  async startDragging() {
    this.shellCalls.push('start_drag');
    if (this.dragFailure) throw new BridgeError('no button down');
  }

  async openMainSite() {
    this.shellCalls.push('open_main_site');
    if (this.siteFailure) throw new BridgeError('could not open');
  }
}
