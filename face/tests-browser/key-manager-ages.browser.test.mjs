// The key manager's ages on a page clock the test moves: drawn again while on screen, not
// while the page is hidden. A file of its own: the clock holds for the whole browser context.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, assertClean, openHarness } from './harness.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

const MINUTE = 60_000;
const START = Date.parse('2026-07-14T08:00:00Z');
const PROFILE = 'a1a1a1a1-0000-4000-8000-000000000001';

describe("the key manager's ages while it stays open", () => {
  it('move on each minute while shown, not while the page is hidden, and at once when it is shown again', async () => {
    const settings = {
      activeProfileId: null,
      profiles: [{ id: PROFILE, name: 'Main', createdAt: '2026-07-14T00:00:00Z', lastVerifiedAt: null }],
    };
    const balances = {
      [PROFILE]: { balance: 12.4, unit: 'USD', readAt: new Date(START - 3 * MINUTE - 5_000).toISOString() },
    };
    const { page, watch } = await harness.nativePage({
      preferences: ENGLISH,
      settings,
      connected: false,
      answers: { get_profile_balances: { balances } },
    });
    // The page's visibility, as the test sets it.
    await page.addInitScript(() => {
      window.__hidden = false;
      Object.defineProperty(document, 'visibilityState', {
        configurable: true,
        get: () => (window.__hidden ? 'hidden' : 'visible'),
      });
    });
    const setHidden = (hidden) =>
      page.evaluate((h) => {
        window.__hidden = h;
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await page.clock.install({ time: START });
    await page.reload();
    const line = page.locator('.key-profile-select__balance');
    await line.waitFor();
    // Well after the page's load, however slow the machine: still "3 min ago" then.
    await page.clock.pauseAt(START + 30_000);
    assert.equal(await line.textContent(), '$12.40 · 3 min ago');
    await page.clock.runFor(MINUTE);
    assert.equal(await line.textContent(), '$12.40 · 4 min ago');
    await setHidden(true);
    await page.clock.runFor(10 * MINUTE);
    assert.equal(await line.textContent(), '$12.40 · 4 min ago', 'nothing is drawn while the page is hidden');
    await setHidden(false);
    await page.waitForFunction(
      () => document.querySelector('.key-profile-select__balance').textContent === '$12.40 · 14 min ago',
    );
    await assertClean(page, watch);
    await page.close();
  });
});
