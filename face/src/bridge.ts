// The one module that knows how the native side is reached (wire protocol: docs/bridge.md).
//
// Native side present  : WebKitGTK script-message handler `velaro` with reply; every
//                        postMessage returns a promise of the reply.
// Native side absent   : the caller falls back to the preview bridge (preview.ts).
import type { MonitorInfo, Point, Size } from './models';

export const HANDLER_NAME = 'velaro';
/** The page function through which the native side delivers events. */
export const EVENT_SINK_NAME = '__velaro';

export type EventName =
  | 'preferences-changed'
  | 'refresh-requested'
  | 'manage-api-keys-requested'
  | 'open-card-requested'
  | 'api-key-disconnected'
  | 'credential-store-changed'
  | 'pointer-left-widget'
  | 'widget-drag-finished';

/** The events the face controller subscribes to ("widget-drag-finished" is awaited by a drag alone). */
export const EVENT_NAMES: readonly EventName[] = [
  'preferences-changed',
  'refresh-requested',
  'manage-api-keys-requested',
  'open-card-requested',
  'api-key-disconnected',
  'credential-store-changed',
  'pointer-left-widget',
];

export type CommandName =
  | 'get_snapshot'
  | 'refresh_snapshot'
  | 'get_connection_state'
  | 'get_balance_history'
  | 'get_profile_balances'
  | 'list_api_key_profiles'
  | 'add_api_key'
  | 'activate_api_key'
  | 'rebind_api_key'
  | 'rename_api_key_profile'
  | 'remove_api_key'
  | 'connect_api_key'
  | 'disconnect_api_key'
  | 'expand_widget'
  | 'collapse_widget'
  | 'begin_widget_drag'
  | 'finish_widget_drag'
  | 'get_preferences'
  | 'set_preferences'
  | 'set_widget_locked'
  | 'set_widget_always_on_top';

export type ShellOperation = 'current_monitor' | 'outer_position' | 'outer_size' | 'start_drag' | 'open_main_site';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** Everything the page may ask of the desktop shell. */
export interface Bridge {
  /** True when a real desktop shell answers; false in preview mode. */
  readonly native: boolean;
  invoke<T = unknown>(command: CommandName, args?: Record<string, unknown>): Promise<T>;
  listen(event: EventName, handler: EventHandler): Promise<Unlisten>;
  currentMonitor(): Promise<MonitorInfo | null>;
  outerPosition(): Promise<Point>;
  outerSize(): Promise<Size>;
  startDragging(): Promise<void>;
  openMainSite(): Promise<void>;
}

/** A failed command or shell operation. The page never shows `message`. */
export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

type WireMessage =
  { kind: 'command'; command: CommandName; args: Record<string, unknown> } | { kind: 'shell'; op: ShellOperation };

interface HostWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  [EVENT_SINK_NAME]?: EventSink;
}

/** The object the native side calls: `window.__velaro.emit(name, payloadJson)`. */
export interface EventSink {
  emit(name: string, payload?: unknown): boolean;
}

function messageOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? 'bridge failure';
  } catch {
    return 'bridge failure';
  }
}

/**
 * The reply is the result as a JavaScript value (built natively from the compact JSON).
 * A reply that arrives as JSON text instead is read too: no command's success result is a
 * bare string, so a string can only be JSON text.
 */
function decodeReply(reply: unknown): unknown {
  if (typeof reply !== 'string') return reply === undefined ? null : reply;
  try {
    return JSON.parse(reply);
  } catch {
    throw new BridgeError('undecodable reply');
  }
}

/** Listeners of the native events, keyed by name; shared by every subscription. */
class EventHub implements EventSink {
  private readonly listeners = new Map<string, Set<EventHandler>>();

  emit(name: string, payload?: unknown): boolean {
    const set = this.listeners.get(name);
    if (!set || set.size === 0) return false;
    let value: unknown = payload ?? null;
    if (typeof value === 'string') {
      try {
        value = JSON.parse(value);
      } catch {
        return false;
      }
    }
    // Copy first: a handler may stop or renew the subscription while we deliver.
    for (const handler of [...set]) {
      try {
        handler(value);
      } catch (error) {
        console.error(error);
      }
    }
    return true;
  }

  add(name: string, handler: EventHandler): Unlisten {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    // Wrap so that the same function subscribed twice is two subscriptions.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    return () => {
      set!.delete(entry);
    };
  }
}

/** The native message handler, or null when the page runs outside the desktop shell. */
export function findNativeHandler(host: unknown = globalThis): MessageHandler | null {
  const handler = (host as HostWindow).webkit?.messageHandlers?.[HANDLER_NAME];
  return handler && typeof handler.postMessage === 'function' ? handler : null;
}

export function createNativeBridge(handler: MessageHandler, host: unknown = globalThis): Bridge {
  const hub = new EventHub();
  // Installed once, before any listener, so an event sent early finds the sink (and is
  // dropped when nobody listens yet, as events are never queued).
  Object.defineProperty(host as object, EVENT_SINK_NAME, {
    value: Object.freeze({ emit: (name: string, payload?: unknown) => hub.emit(name, payload) }),
    configurable: false,
    enumerable: false,
    writable: false,
  });

  async function send(message: WireMessage): Promise<unknown> {
    let reply: unknown;
    try {
      reply = await handler.postMessage(message);
    } catch (reason) {
      throw new BridgeError(messageOf(reason));
    }
    return decodeReply(reply);
  }

  const shell = (op: ShellOperation) => send({ kind: 'shell', op });

  return {
    native: true,
    invoke: <T>(command: CommandName, args: Record<string, unknown> = {}) =>
      send({ kind: 'command', command, args }) as Promise<T>,
    listen: async (event, handlerFn) => hub.add(event, handlerFn),
    currentMonitor: async () => {
      const monitor = (await shell('current_monitor')) as MonitorInfo | null;
      return monitor ?? null;
    },
    outerPosition: async () => (await shell('outer_position')) as Point,
    outerSize: async () => (await shell('outer_size')) as Size,
    startDragging: async () => {
      await shell('start_drag');
    },
    openMainSite: async () => {
      await shell('open_main_site');
    },
  };
}
