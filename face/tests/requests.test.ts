import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createWindowRequests } from '../src/window/requests';
import { ScriptedBridge, deferred, fail } from './scripted-bridge';

let bridge: ScriptedBridge;
let anchors: string[];

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedBridge();
  anchors = [];
});
afterEach(() => vi.useRealTimers());

const requests = () => createWindowRequests(bridge, { setAnchor: (a) => anchors.push(a) });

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

  it('outside the desktop shell does nothing and succeeds', async () => {
    bridge.native = false;
    await requests().resizeWidget('expand');
    await requests().resizeWidget('collapse');
    expect(bridge.calls).toEqual([]);
  });
});

describe('startWidgetDrag', () => {
  it('finishes after three still samples 80 ms apart', async () => {
    bridge.positions = [
      { x: 0, y: 0 }, // first read
      { x: 10, y: 0 },
      { x: 20, y: 5 },
      { x: 21, y: 5 }, // still 1 (within 1 px)
      { x: 21, y: 6 }, // still 2
      { x: 21, y: 6 }, // still 3
    ];
    const done = requests().startWidgetDrag();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.names()).toEqual(['begin_widget_drag']);
    expect(bridge.shellCalls).toEqual(['start_drag', 'outer_position']);
    await vi.advanceTimersByTimeAsync(80 * 4);
    expect(bridge.names()).toEqual(['begin_widget_drag']);
    await vi.advanceTimersByTimeAsync(80);
    expect(bridge.names()).toEqual(['begin_widget_drag', 'finish_widget_drag']);
    await done;
    await vi.advanceTimersByTimeAsync(800);
    expect(bridge.shellCalls.filter((c) => c === 'outer_position')).toHaveLength(6);
  });

  it('finishes at the 25th sample while the window keeps moving', async () => {
    let x = 0;
    bridge.positions = Array.from({ length: 40 }, () => ({ x: (x += 5), y: 0 }));
    const done = requests().startWidgetDrag();
    await vi.advanceTimersByTimeAsync(80 * 24);
    expect(bridge.commands('finish_widget_drag')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(80);
    expect(bridge.commands('finish_widget_drag')).toHaveLength(1);
    await done;
  });

  it('a failed read during the watch ends it with finish_widget_drag', async () => {
    bridge.positions = [{ x: 0, y: 0 }, { x: 9, y: 0 }, new Error('gone')];
    bridge.on('finish_widget_drag', fail());
    const done = requests().startWidgetDrag();
    await vi.advanceTimersByTimeAsync(160);
    await done;
    expect(bridge.names()).toEqual(['begin_widget_drag', 'finish_widget_drag']);
  });

  it.each([
    ['begin_widget_drag fails', (b: ScriptedBridge) => b.on('begin_widget_drag', fail())],
    ['the drag cannot start', (b: ScriptedBridge) => (b.dragFailure = true)],
    ['the first position read fails', (b: ScriptedBridge) => (b.positions = [new Error('x')])],
  ])('%s: abandoned, no finish_widget_drag', async (_name, arrange) => {
    arrange(bridge);
    await requests().startWidgetDrag();
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.commands('finish_widget_drag')).toHaveLength(0);
  });

  it('outside the desktop shell does nothing', async () => {
    bridge.native = false;
    await requests().startWidgetDrag();
    expect(bridge.calls).toEqual([]);
    expect(bridge.shellCalls).toEqual([]);
  });
});
