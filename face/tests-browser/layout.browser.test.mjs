// Layout at the fixed sizes: what the operation notice may cover, and whether every text fits its box.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { CHINESE, ENGLISH, assertClean, openCard, openHarness, shot } from './harness.mjs';
import { failureSnapshot } from './fake-native.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

/** The boxes among `selectors` that the element `over` overlaps, with both rectangles. */
const overlaps = (page, over, selectors) =>
  page.evaluate(
    ([overSelector, list]) => {
      const box = (el) => el.getBoundingClientRect();
      const a = box(document.querySelector(overSelector));
      const hits = [];
      for (const selector of list) {
        for (const el of document.querySelectorAll(selector)) {
          const b = box(el);
          const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
          if (!apart) hits.push(`${selector} ${JSON.stringify([b.left, b.top, b.right, b.bottom])}`);
        }
      }
      return hits;
    },
    [over, selectors],
  );

describe('the operation notice hides nothing', () => {
  const FIGURES = ['.card-header', '.primary-metric', '.today', '.month-metric__label', '.month-metric__value', '.month-metric__week', '.home-link'];
  const STATUS = ['.card-header', '.status-icon', '.error-state__title', '.error-state__detail', '.error-action-button'];
  const cases = [
    ['figures', 'zh', CHINESE, undefined, FIGURES],
    ['figures', 'en', ENGLISH, undefined, FIGURES],
    ['status block', 'zh', CHINESE, failureSnapshot('unavailable', 'down'), STATUS],
    ['status block', 'en', ENGLISH, failureSnapshot('unavailable', 'down'), STATUS],
  ];
  for (const [what, language, preferences, snapshot, covered] of cases) {
    it(`over the ${what} (${language})`, async () => {
      const { page, watch } = await harness.nativePage({ preferences, failing: ['open_main_site'], ...(snapshot && { snapshot }) });
      await openCard(page);
      // A failed refresh (status block) or a failed opening of the site (figures) shows the notice.
      if (snapshot) {
        await page.evaluate(() => window.__fakeNative.failing.add('refresh_snapshot'));
        await page.waitForTimeout(1000);
        await page.click('.error-action-button');
      } else {
        await page.click('.home-link');
      }
      await page.locator('.operation-notice').waitFor();
      assert.deepEqual(await overlaps(page, '.operation-notice', covered), []);
      const inside = await page.evaluate(() => {
        const card = document.querySelector('.quota-card').getBoundingClientRect();
        const notice = document.querySelector('.operation-notice').getBoundingClientRect();
        return notice.left >= card.left && notice.right <= card.right && notice.bottom <= card.bottom - 20;
      });
      assert.ok(inside, 'the notice stays inside the card, clear of its bottom edge');
      await shot(page, `notice-${what.replace(' ', '-')}-${language}`);
      await assertClean(page, watch);
      await page.close();
    });
  }
});
