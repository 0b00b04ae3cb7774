// Presses, clicks and window drags on the orb, the card and the key manager's header.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  ORB_ACTIVATION_MS,
  assertClean,
  emitEvent,
  openCard,
  openHarness,
  pageTimersPast,
  sentCommands,
  settled,
} from './harness.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

const drags = async (page) => (await sentCommands(page)).filter((c) => c === 'begin_widget_drag').length;

/** Presses at (x, y), moves the pointer by dx to the right, releases. */
async function pressMoveRelease(page, x, y, dx) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  if (dx > 0) await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
  await settled(page);
}

describe('a press becomes a drag only past the drag distance', () => {
  const cases = [
    // [what is pressed, move in px, drags expected]
    ['card body', 0, 0],
    ['card body', 4, 0],
    ['card body', 6, 1],
    ['key manager header', 0, 0],
    ['key manager header', 4, 0],
    ['key manager header', 6, 1],
  ];
  for (const [target, dx, expected] of cases) {
    it(`${target}, moved ${dx} px: ${expected} drag`, async () => {
      const { page, watch } = await harness.nativePage();
      await openCard(page);
      let box;
      if (target === 'card body') {
        box = await page.locator('.primary-metric').boundingBox();
      } else {
        await page.locator('.key-profile-trigger').click();
        await page.locator('.key-manager-card').waitFor();
        await settled(page);
        box = await page.locator('.key-manager-title__main').boundingBox();
      }
      await pressMoveRelease(page, box.x + 10, box.y + box.height / 2, dx);
      assert.equal(await drags(page), expected);
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('after an orb drag that the window manager carried, the next activation is not swallowed', () => {
  /**
   * During a window manager's move the web view never sees the release: the stand-in
   * swallows the release and the click it would bring before the page can see them.
   */
  async function dragOrbAway(page) {
    await page.locator('.quota-orb').waitFor();
    await page.evaluate(() => {
      window.__moveGrab = false;
      for (const type of ['pointerup', 'mouseup', 'click']) {
        window.addEventListener(
          type,
          (event) => {
            if (!window.__moveGrab) return;
            event.stopImmediatePropagation();
            event.preventDefault();
          },
          true,
        );
      }
    });
    await page.mouse.move(44, 44);
    await page.mouse.down();
    await page.mouse.move(56, 44, { steps: 4 });
    await page.waitForFunction(() => window.__fakeNative.log.some((m) => m.op === 'start_drag'));
    await page.evaluate(() => (window.__moveGrab = true));
    await page.mouse.up();
    await page.evaluate(() => (window.__moveGrab = false));
  }

  const activateByKeyboard = async (page) => {
    await page.locator('.quota-orb').focus();
    await page.keyboard.press('Enter');
  };

  const cases = [
    [
      'the native side reports the end of the drag',
      async (page) => {
        await emitEvent(page, 'widget-drag-finished');
        await activateByKeyboard(page);
      },
    ],
    [
      'the pointer comes back over the orb',
      async (page) => {
        await page.mouse.move(200, 200, { steps: 2 });
        await page.mouse.move(44, 44, { steps: 2 });
        await activateByKeyboard(page);
      },
    ],
    ['the orb is clicked again', async (page) => page.mouse.click(44, 44)],
  ];
  for (const [name, next] of cases) {
    it(`${name}: the card opens`, async () => {
      const { page, watch } = await harness.nativePage();
      await dragOrbAway(page);
      await next(page);
      await page.locator('.quota-card').waitFor();
      const log = await page.evaluate(() => window.__fakeNative.log.map((m) => m.command ?? m.op));
      assert.equal(log.filter((name) => name === 'begin_widget_drag').length, 1);
      assert.ok(!log.includes('finish_widget_drag'), 'the native side finishes the drag itself');
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('orb drags in a row, each release given to the page as the drag starts', () => {
  it('every drag starts, and none opens the card', async () => {
    const { page, watch } = await harness.nativePage();
    await page.locator('.quota-orb').waitFor();
    // WebKitGTK, unlike Chromium, sends the pointer out of the orb and back in when the
    // release ends the orb's pointer capture, between the release and its click.
    await page.evaluate(() => {
      window.addEventListener(
        'lostpointercapture',
        (event) => {
          for (const type of ['pointerleave', 'pointerenter']) {
            event.target.dispatchEvent(new PointerEvent(type, { pointerId: event.pointerId, pointerType: 'mouse' }));
          }
        },
        true,
      );
    });
    const startedDrags = () => page.evaluate(() => window.__fakeNative.log.filter((m) => m.op === 'start_drag').length);
    for (let n = 1; n <= 3; n++) {
      await page.mouse.move(44, 44, { steps: 2 });
      await page.mouse.down();
      await page.mouse.move(56, 44, { steps: 4 });
      const startedNow = (count) => window.__fakeNative.log.filter((m) => m.op === 'start_drag').length === count;
      await page.waitForFunction(startedNow, n);
      await page.mouse.up();
      await pageTimersPast(page, ORB_ACTIVATION_MS);
      assert.equal(await page.locator('.quota-card').count(), 0, `drag ${n} opened the card`);
      await emitEvent(page, 'widget-drag-finished');
      await page.mouse.move(200, 200, { steps: 2 });
    }
    assert.equal(await startedDrags(), 3);
    await page.mouse.click(44, 44);
    await page.locator('.quota-card').waitFor();
    await assertClean(page, watch);
    await page.close();
  });
});
