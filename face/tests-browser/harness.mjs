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

  return {
    /** The page's address, for a test that opens it in a browser of its own. */
    url: `${server.url}index.html`,
    nativePage,
    previewPage,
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

/** The orb has been shown and the card opened by a click on it. */
export async function openCard(page) {
  await page.locator('.quota-orb').waitFor();
  await page.click('.quota-orb');
  await page.locator('.quota-card').waitFor();
  // Past the card's growing animation.
  await page.waitForTimeout(250);
}
