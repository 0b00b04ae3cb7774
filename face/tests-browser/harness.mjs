// What every browser test file shares: the static server, one chromium, pages with or
// without the scripted desktop shell, screenshots and the clean-page check.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { startServer } from './server.mjs';
import { useFakeNative, watchViolations } from './fake-native.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = join(here, '..', 'dist');
export const ARTIFACTS = join(here, '..', 'test-artifacts');
export const ORB_CLIP = { x: 0, y: 0, width: 88, height: 88 };
export const ENGLISH = { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'en' };
export const CHINESE = { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'zh-CN' };
// The page's own times, as its rules set them.
/** A forced refresh asked for this soon after the last one was answered joins it. */
export const FORCED_REFRESH_JOIN_MS = 1000;
/** A click arms the orb, and opens the card this long after. */
export const ORB_ACTIVATION_MS = 220;
/** The card begins to close this long after the pointer left the window. */
export const LEAVE_DELAY_MS = 180;

export async function openHarness() {
  await mkdir(ARTIFACTS, { recursive: true });
  const server = await startServer(DIST);
  const browser = await launchChromium();

  /**
   * A page with the scripted desktop shell, in a viewport the size of the expanded window;
   * `media` is emulated from the first paint on (page.emulateMedia's options).
   */
  async function nativePage(overrides = {}, media = null) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 328, height: 328 });
    if (media) await page.emulateMedia(media);
    const watch = await watchViolations(page);
    await useFakeNative(page, overrides);
    await page.goto(`${server.url}index.html`);
    return { page, watch };
  }

  /**
   * The page on its own, without a desktop shell: it shows its preview data; `query` picks a
   * preview state, `media` is emulated from the first paint on (page.emulateMedia's options).
   */
  async function previewPage(query = '', media = null) {
    const page = await browser.context.newPage();
    if (media) await page.emulateMedia(media);
    const watch = await watchViolations(page);
    await page.goto(`${server.url}index.html${query}`);
    return { page, watch };
  }

  /**
   * A page like previewPage's (or, given `native`, nativePage's with those overrides) in a
   * browser of its own with Playwright's clock installed, for a test that moves the page's time
   * itself (page.clock.runFor, fastForward): the clock holds for every page of a browser
   * context, so the shared browser cannot have it. With `paused`, the page's time stands still
   * from its first script on until the test moves it; otherwise it runs at the real pace.
   * `media` is emulated from the first paint on. The browser goes when the test `t` ends.
   */
  async function clockPage(t, { native = null, query = '', paused = false, media = null } = {}) {
    const own = await launchChromium();
    t.after(() => own.close());
    const page = await own.context.newPage();
    if (native) await page.setViewportSize({ width: 328, height: 328 });
    if (media) await page.emulateMedia(media);
    const watch = await watchViolations(page);
    if (native) await useFakeNative(page, native);
    await page.clock.install();
    // A minute ahead of the clock's present, which no busy machine passes before the pause
    // arrives; the page, loaded after it, starts there.
    if (paused) await page.clock.pauseAt(Date.now() + 60_000);
    await page.goto(`${server.url}index.html${query}`);
    return { page, watch };
  }

  return {
    /** The page's address, for a test that opens it in a browser of its own. */
    url: `${server.url}index.html`,
    nativePage,
    previewPage,
    clockPage,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export const shot = (page, name, clip) =>
  page.screenshot({ path: join(ARTIFACTS, `${name}.png`), clip, omitBackground: true });

export async function assertClean(page, watch) {
  assert.deepEqual(await watch.violations(), [], 'no CSP violation');
  assert.deepEqual(watch.errors, [], 'no page error');
}

/** The commands the page has sent so far, by name. */
export const sentCommands = (page) =>
  page.evaluate(() => window.__fakeNative.log.filter((m) => m.kind === 'command').map((m) => m.command));

/** Delivers a native event the way the desktop shell does (docs/bridge.md). */
export const emitEvent = (page, name, payload = null) =>
  page.evaluate(([n, p]) => window.__velaro.emit(n, JSON.stringify(p)), [name, payload]);

/**
 * The page has drawn what it was told: its fonts are in, every animation that ends has ended
 * (the card's growing, a crossfade; not the ring's endless turn), and a frame has been drawn
 * since.
 */
export const settled = (page) =>
  page.evaluate(async () => {
    await document.fonts.ready;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });

/**
 * Every timer the page has set to run within `ms` from now has run (a page runs its timers in
 * the order they fall due), and a frame has been drawn since: room for what must not happen.
 */
export const pageTimersPast = (page, ms) =>
  page.evaluate((wait) => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => resolve()), wait)), ms);

/** The orb has been shown and the card opened by a click on it, and it has finished growing. */
export async function openCard(page) {
  await page.locator('.quota-orb').waitFor();
  await page.click('.quota-orb');
  await page.locator('.quota-card').waitFor();
  await settled(page);
}
