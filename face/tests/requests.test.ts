import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAG_GUARD_MS, createWindowRequests, type DragOutcome } from '../src/window/requests';
import { PagePresses, ScriptedBridge, deferred, fail } from './scripted-bridge';

let bridge: ScriptedBridge;
let anchors: string[];
let presses: PagePresses;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedBridge();
  anchors = [];
  presses = new PagePresses();
});
afterEach(() => vi.useRealTimers());

const requests = () =>
  createWindowRequests(bridge, { setAnchor: (a) => anchors.push(a), onNextPointerDown: presses.wait });

describe('resizeWidget', () => {
  it('sends an expand only after the collapse before it has answered', async () => {
    const collapse = deferred();
    bridge.on('collapse_widget', () => collapse.promise);
    const r = requests();
    const first = r.resizeWidget('collapse');
    const second = r.resizeWidget('expand');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.names()).toEqual(['collapse_widget']);
    collapse.resolve(null);
    await first;
    await second;
    expect(bridge.names()).toEqual(['collapse_widget', 'expand_widget']);
  });

  it('goes on after a failed request, and each caller learns its own outcome', async () => {
    bridge.on('collapse_widget', fail());
    const r = requests();
    const first = r.resizeWidget('collapse');
    const second = r.resizeWidget('expand');
    await expect(first).rejects.toThrow();
    await expect(second).resolves.toBeUndefined();
    expect(bridge.names()).toEqual(['collapse_widget', 'expand_widget']);
  });

  it('expand: sends the work area copied field by field and sets the anchor', async () => {
    bridge.position = { x: 1836, y: 500 };
    await requests().resizeWidget('expand');
    expect(bridge.commands('expand_widget')[0]!.args).toEqual({
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
    });
    expect(anchors).toEqual(['top-right']);
  });

  it('expand with an unknown monitor sends null and keeps the anchor', async () => {
    bridge.monitor = new Error('no monitor');
    await requests().resizeWidget('expand');
    expect(bridge.commands('expand_widget')[0]!.args).toEqual({ workArea: null });
    expect(anchors).toEqual([]);
  });

  it('expand with an unknown position or size sends the work area but keeps the anchor', async () => {
    bridge.size = new Error('no size');
    await requests().resizeWidget('expand');
    expect(bridge.commands('expand_widget')[0]!.args.workArea).not.toBeNull();
    expect(anchors).toEqual([]);
  });

  it.each([
    ['scale 1', 1, { width: 328, height: 328 }],
    ['scale 2', 2, { width: 656, height: 656 }],
  ])('expand while already expanded (%s): the anchor chosen from the orb stays', async (_name, scale, expanded) => {
    const r = requests();
    const workArea = { position: { x: 0, y: 0 }, size: { width: 1920 * scale, height: 1040 * scale } };
    bridge.monitor = {
      position: workArea.position,
      size: { width: 1920 * scale, height: 1080 * scale },
      workArea,
      scaleFactor: scale,
    };
    bridge.position = { x: 1000 * scale, y: 500 * scale };
    bridge.size = { width: 88 * scale, height: 88 * scale };
    await r.resizeWidget('expand');
    expect(anchors).toEqual(['top-left']);
    // Stay-expanded, the key manager from the card, a language switch: another expand
    // while the card is on screen.
    bridge.size = expanded;
    await r.resizeWidget('expand');
    expect(anchors).toEqual(['top-left']);
    expect(bridge.commands('expand_widget')).toHaveLength(2);
  });

  it('outside the desktop shell does nothing and succeeds', async () => {
    bridge.native = false;
    await requests().resizeWidget('expand');
    await requests().resizeWidget('collapse');
    expect(bridge.calls).toEqual([]);
  });
});

describe('startWidgetDrag', () => {
  /** Starts a drag and records when (and how) it settles. */
  async function drag() {
    let outcome: DragOutcome | null = null;
    const done = requests()
      .startWidgetDrag()
      .then((value) => (outcome = value));
    await vi.advanceTimersByTimeAsync(0);
    return { done, outcome: () => outcome };
  }

  it('begin, then the native drag, then waits; it never polls the position nor sends finish_widget_drag', async () => {
    const d = await drag();
    expect(bridge.names()).toEqual(['begin_widget_drag']);
    expect(bridge.shellCalls).toEqual(['start_drag']);
    await vi.advanceTimersByTimeAsync(DRAG_GUARD_MS - 1);
    expect(d.outcome()).toBeNull();
    expect(bridge.names()).toEqual(['begin_widget_drag']);
    expect(bridge.shellCalls).toEqual(['start_drag']);
  });

  it('listens for the end before the drag starts (the end may follow at once)', async () => {
    const start = deferred<void>();
    bridge.startDragging = async () => {
      bridge.shellCalls.push('start_drag');
      await start.promise;
    };
    const d = await drag();
    bridge.emit('widget-drag-finished');
    start.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(d.outcome()).toBe('ended');
  });

  it.each<[string, () => void, number]>([
    ['the native side reports the end', () => bridge.emit('widget-drag-finished'), 0],
    ['the page is pressed again', () => presses.press(), 0],
    ['the guard runs out', () => undefined, DRAG_GUARD_MS],
  ])('ends when %s, and stops listening for the other two', async (_name, end, wait) => {
    const d = await drag();
    end();
    await vi.advanceTimersByTimeAsync(wait);
    expect(d.outcome()).toBe('ended');
    expect(bridge.listenerCount('widget-drag-finished')).toBe(0);
    expect(presses.waiting()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(bridge.names()).toEqual(['begin_widget_drag']);
  });

  it('a listener that cannot be placed leaves the press and the guard to end it', async () => {
    bridge.listenFailure = true;
    const d = await drag();
    presses.press();
    await vi.advanceTimersByTimeAsync(0);
    expect(d.outcome()).toBe('ended');
  });

  it.each([
    ['begin_widget_drag fails', (b: ScriptedBridge) => void b.on('begin_widget_drag', fail())],
    ['the drag cannot start', (b: ScriptedBridge) => void (b.dragFailure = true)],
  ])('%s: abandoned at once, nothing left waiting', async (_name, arrange) => {
    arrange(bridge);
    const d = await drag();
    expect(d.outcome()).toBe('not-started');
    expect(bridge.listenerCount('widget-drag-finished')).toBe(0);
    expect(presses.waiting()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(bridge.commands('finish_widget_drag')).toHaveLength(0);
  });

  // The card that was moved closes into an orb at its own top-left corner: the orb must be
  // drawn there, not in the corner it grew from.
  it.each<[string, boolean, { x: number; y: number }, string[]]>([
    ['a moved card', true, { x: 500, y: 200 }, ['top-right', 'top-left']],
    ['a card that did not move', true, { x: 1000, y: 500 }, ['top-right']],
    ['the orb', false, { x: 500, y: 200 }, []],
  ])('the anchor after a drag of %s', async (_name, expandFirst, dropped, expected) => {
    bridge.position = { x: 1836, y: 500 };
    const r = requests();
    if (expandFirst) {
      await r.resizeWidget('expand');
      bridge.position = { x: 1000, y: 500 };
    }
    const done = r.startWidgetDrag();
    await vi.advanceTimersByTimeAsync(0);
    bridge.position = dropped;
    bridge.emit('widget-drag-finished');
    expect(await done).toBe('ended');
    expect(anchors).toEqual(expected);
  });

  it('a drag after the card closed again leaves the anchor', async () => {
    const r = requests();
    await r.resizeWidget('expand');
    await r.resizeWidget('collapse');
    const before = [...anchors];
    const done = r.startWidgetDrag();
    await vi.advanceTimersByTimeAsync(0);
    bridge.position = { x: 10, y: 10 };
    bridge.emit('widget-drag-finished');
    await done;
    expect(anchors).toEqual(before);
  });

  it('outside the desktop shell does nothing', async () => {
    bridge.native = false;
    expect(await requests().startWidgetDrag()).toBe('not-started');
    expect(bridge.calls).toEqual([]);
    expect(bridge.shellCalls).toEqual([]);
  });
});
