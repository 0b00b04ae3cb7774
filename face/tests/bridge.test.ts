// The wire protocol of docs/bridge.md, as the page speaks it.
import { describe, expect, it } from 'vitest';
import { BridgeError, createNativeBridge, findNativeHandler } from '../src/bridge';

function host(reply: (message: any) => Promise<unknown>) {
  const sent: any[] = [];
  const handler = {
    postMessage: (message: unknown) => {
      sent.push(message);
      return reply(message);
    },
  };
  const win: any = { webkit: { messageHandlers: { velaro: handler } } };
  return { win, sent, handler };
}

describe('native bridge', () => {
  it('is found only when the velaro handler exists', () => {
    expect(findNativeHandler({})).toBeNull();
    expect(findNativeHandler({ webkit: { messageHandlers: {} } })).toBeNull();
    const { win, handler } = host(async () => null);
    expect(findNativeHandler(win)).toBe(handler);
  });

  it('sends commands as {kind, command, args} and resolves with the reply value', async () => {
    const { win, sent } = host(async (m) => (m.command === 'get_preferences' ? { locked: true } : null));
    const bridge = createNativeBridge(findNativeHandler(win)!, win);
    expect(await bridge.invoke('get_preferences')).toEqual({ locked: true });
    expect(await bridge.invoke('add_api_key', { name: 'n', apiKey: 'k' })).toBeNull();
    expect(sent).toEqual([
      { kind: 'command', command: 'get_preferences', args: {} },
      { kind: 'command', command: 'add_api_key', args: { name: 'n', apiKey: 'k' } },
    ]);
  });

  it('reads a reply sent as JSON text too', async () => {
    const { win } = host(async () => '{"connected":true,"activeProfileId":null}');
    const bridge = createNativeBridge(findNativeHandler(win)!, win);
    expect(await bridge.invoke('get_connection_state')).toEqual({ connected: true, activeProfileId: null });
  });

  it('turns a rejected message into a BridgeError', async () => {
    const { win } = host(async () => {
      throw new Error('API Key profile was not found.');
    });
    const bridge = createNativeBridge(findNativeHandler(win)!, win);
    await expect(bridge.invoke('remove_api_key', { profileId: 'x' })).rejects.toBeInstanceOf(BridgeError);
    await expect(bridge.outerPosition()).rejects.toThrow('API Key profile was not found.');
  });

  it('sends shell operations as {kind: "shell", op}', async () => {
    const replies: Record<string, unknown> = {
      current_monitor: null,
      outer_position: { x: 1, y: 2 },
      outer_size: { width: 88, height: 88 },
      start_drag: null,
      open_main_site: null,
    };
    const { win, sent } = host(async (m) => replies[m.op]);
    const bridge = createNativeBridge(findNativeHandler(win)!, win);
    expect(await bridge.currentMonitor()).toBeNull();
    expect(await bridge.outerPosition()).toEqual({ x: 1, y: 2 });
    expect(await bridge.outerSize()).toEqual({ width: 88, height: 88 });
    await bridge.startDragging();
    await bridge.openMainSite();
    expect(sent.map((m) => m)).toEqual(
      ['current_monitor', 'outer_position', 'outer_size', 'start_drag', 'open_main_site'].map((op) => ({
        kind: 'shell',
        op,
      })),
    );
  });

  it('delivers events given as JSON text (or as values) to the current listeners only', async () => {
    const { win } = host(async () => null);
    const bridge = createNativeBridge(findNativeHandler(win)!, win);
    const seen: unknown[] = [];
    expect(win.__velaro.emit('refresh-requested', 'null')).toBe(false);
    const stop = await bridge.listen('preferences-changed', (p) => seen.push(p));
    expect(win.__velaro.emit('preferences-changed', '{"locked":false,"language":"en"}')).toBe(true);
    expect(win.__velaro.emit('preferences-changed', { locked: true })).toBe(true);
    expect(win.__velaro.emit('preferences-changed', '{broken')).toBe(false);
    stop();
    expect(win.__velaro.emit('preferences-changed', '{}')).toBe(false);
    expect(seen).toEqual([{ locked: false, language: 'en' }, { locked: true }]);
    expect(() => {
      win.__velaro = null;
    }).toThrow();
  });
});
