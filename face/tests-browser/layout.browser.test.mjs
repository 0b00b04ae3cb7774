// Layout at the fixed sizes: what the operation notice may cover, and whether every text fits its box.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  CHINESE,
  ENGLISH,
  FORCED_REFRESH_JOIN_MS,
  assertClean,
  openCard,
  openHarness,
  settled,
  shot,
} from './harness.mjs';
import { failureSnapshot, sampleSnapshot } from './fake-native.mjs';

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
  const FIGURES = [
    '.card-header',
    '.primary-metric',
    '.today',
    '.runway',
    '.month-metric__label',
    '.month-metric__value',
    '.month-metric__week',
    '.home-link',
  ];
  const STATUS = [
    '.card-header',
    '.status-icon',
    '.error-state__title',
    '.error-state__detail',
    '.error-action-button',
  ];
  const cases = [
    ['figures', 'zh', CHINESE, undefined, FIGURES],
    ['figures', 'en', ENGLISH, undefined, FIGURES],
    ['status block', 'zh', CHINESE, failureSnapshot('unavailable', 'down'), STATUS],
    ['status block', 'en', ENGLISH, failureSnapshot('unavailable', 'down'), STATUS],
  ];
  for (const [what, language, preferences, snapshot, covered] of cases) {
    it(`over the ${what} (${language})`, async (t) => {
      const { page, watch } = await harness.clockPage(t, {
        native: { preferences, failing: ['open_main_site'], ...(snapshot && { snapshot }) },
      });
      await openCard(page);
      // A failed refresh (status block) or a failed opening of the site (figures) shows the notice.
      if (snapshot) {
        await page.evaluate(() => window.__fakeNative.failing.add('refresh_snapshot'));
        // Past the time in which a forced refresh joins the last one.
        await page.clock.fastForward(FORCED_REFRESH_JOIN_MS);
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

/**
 * Every text inside `root` that does not fit: a box narrower than its text (it scrolls or
 * shows an ellipsis), or text reaching outside any box it sits in, up to the panel. Input
 * placeholders are measured against the input's content width.
 */
const cutTexts = (page, root) =>
  page.evaluate((rootSelector) => {
    const panel = document.querySelector(rootSelector);
    if (!panel) return [`no ${rootSelector}`];
    const cut = [];
    const describe = (el, text, why) => cut.push(`${el.className || el.tagName} "${text}": ${why}`);
    const walker = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
    const slack = 0.5;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim();
      const el = node.parentElement;
      // Text left to assistive technology alone draws nothing; the large figure is checked on its own.
      if (!text || el.closest('.sr-only, .primary-metric')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rect = range.getBoundingClientRect();
      let box = el;
      while (getComputedStyle(box).display === 'inline') box = box.parentElement;
      if (box.scrollWidth > box.clientWidth)
        describe(box, text, `${box.scrollWidth} px of text in ${box.clientWidth} px`);
      if (getComputedStyle(box).overflowY !== 'visible' && box.scrollHeight > box.clientHeight) {
        describe(box, text, `${box.scrollHeight} px high in ${box.clientHeight} px`);
      }
      // Across, text may not leave any box it sits in; up and down only the boxes that clip
      // it (a tight line height lets a glyph box stand out of its line, which cuts nothing).
      for (let a = el; a && a !== panel.parentElement; a = a.parentElement) {
        const b = a.getBoundingClientRect();
        const clips = a === panel || getComputedStyle(a).overflowY !== 'visible';
        const across = rect.left < b.left - slack || rect.right > b.right + slack;
        const upDown = clips && (rect.top < b.top - slack || rect.bottom > b.bottom + slack);
        if (across || upDown) {
          describe(
            a,
            text,
            `text ${Math.round(rect.left)}..${Math.round(rect.right)} outside ${Math.round(b.left)}..${Math.round(b.right)}`,
          );
          break;
        }
      }
    }
    const canvas = document.createElement('canvas').getContext('2d');
    for (const input of panel.querySelectorAll('input[placeholder]')) {
      const style = getComputedStyle(input);
      canvas.font = style.font;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const width = canvas.measureText(input.placeholder).width;
      if (width > room) describe(input, input.placeholder, `${Math.ceil(width)} px of placeholder in ${room} px`);
    }
    return cut;
  }, root);

describe('every text fits its box', () => {
  const STATUSES = [
    ['ok without a balance', { status: 'ok', balance: null }],
    ['stale, expired', { status: 'stale', updatedAt: '2026-07-14T00:00:00Z' }],
    ['unavailable', failureSnapshot('unavailable', 'down')],
    ['invalid_key', failureSnapshot('invalid_key', 'bad')],
    ['access_denied', failureSnapshot('access_denied', 'ip')],
    ['key_disabled', failureSnapshot('key_disabled', 'off')],
    ['format_changed', failureSnapshot('format_changed', 'changed')],
  ];

  for (const [language, preferences] of [
    ['zh', CHINESE],
    ['en', ENGLISH],
  ]) {
    it(`orb and card, every status and the notice (${language})`, async (t) => {
      const { page, watch } = await harness.clockPage(t, { native: { preferences } });
      const cuts = [];
      const check = async (scene, root) => {
        await settled(page);
        for (const cut of await cutTexts(page, root)) cuts.push(`${scene}: ${cut}`);
      };
      await page.locator('.quota-orb').waitFor();
      await check('orb', '.quota-orb');
      await shot(page, `fit-orb-${language}`, { x: 0, y: 0, width: 88, height: 88 });
      await openCard(page);
      await check('card', '.quota-card');
      await shot(page, `fit-card-${language}`);
      for (const [name, patch] of STATUSES) {
        await page.evaluate((p) => {
          window.__fakeNative.snapshot = { ...window.__fakeNative.snapshot, ...p };
        }, patch);
        // Past the time in which a forced refresh joins the last one.
        await page.clock.fastForward(FORCED_REFRESH_JOIN_MS);
        await page.evaluate(() => window.__velaro.emit('refresh-requested', 'null'));
        await page.locator('.error-state').waitFor();
        await check(name, '.quota-card');
      }
      await shot(page, `fit-status-${language}`);
      await page.evaluate(() => window.__fakeNative.failing.add('refresh_snapshot'));
      await page.clock.fastForward(FORCED_REFRESH_JOIN_MS);
      await page.click('.error-action-button');
      await page.locator('.operation-notice').waitFor();
      await check('notice', '.quota-card');
      assert.deepEqual(cuts, []);
      await assertClean(page, watch);
      await page.close();
    });

    it(`key manager: list, row menu, add, rebind, rename, error line, locked store (${language})`, async () => {
      const cuts = [];
      const check = async (page, scene) => {
        await settled(page);
        for (const cut of await cutTexts(page, '.key-manager-card')) cuts.push(`${scene}: ${cut}`);
      };
      const { page, watch } = await harness.nativePage({ preferences, failing: ['rename_api_key_profile'] });
      await page.locator('.quota-orb').waitFor();
      await page.evaluate(() => window.__velaro.emit('manage-api-keys-requested', 'null'));
      const manager = page.locator('.key-manager-card');
      await manager.waitFor();
      await check(page, 'list');
      await shot(page, `fit-key-manager-${language}`);
      const more = manager.locator('.key-more-button');
      await more.click();
      await check(page, 'row menu');
      await manager.locator('.key-row-menu__button').nth(1).click();
      await check(page, 'rebind');
      await shot(page, `fit-key-manager-rebind-${language}`);
      await manager.locator('.key-icon-button').first().click();
      await more.click();
      await manager.locator('.key-row-menu__button').first().click();
      await check(page, 'rename');
      await manager.locator('.key-submit-button').click();
      await manager.locator('.key-editor-error').waitFor();
      await check(page, 'rename with its error line');
      await assertClean(page, watch);
      await page.close();

      // No profile yet: the add form names no profile, so its subtitle is the secure note.
      const empty = await harness.nativePage({
        preferences,
        settings: { activeProfileId: null, profiles: [] },
        connected: false,
        failing: ['add_api_key'],
      });
      const form = empty.page.locator('.key-editor');
      await form.waitFor();
      await check(empty.page, 'add');
      await form.locator('input[type=text]').fill('Primary');
      await form.locator('input[type=password]').fill('sk-12345678');
      await form.locator('.key-submit-button').click();
      await form.locator('.key-editor-error').waitFor();
      await check(empty.page, 'add with its error line');
      const bottom = await empty.page.evaluate(() => {
        const panel = document.querySelector('.key-manager-card').getBoundingClientRect();
        const note = document.querySelector('.key-secure-note').getBoundingClientRect();
        return panel.bottom - note.bottom;
      });
      assert.ok(bottom >= 12, `the secure note keeps clear of the panel's edge (${bottom} px)`);
      await shot(empty.page, `fit-key-manager-add-${language}`);
      await empty.page.close();

      const locked = await harness.nativePage({ preferences, failing: ['get_connection_state'] });
      await locked.page.locator('.key-store-notice').waitFor();
      await check(locked.page, 'locked store');
      await locked.page.close();

      assert.deepEqual(cuts, []);
    });
  }
});

describe("the history's day text is never cut", () => {
  // A top-up day with a cost of $10 or more and a balance of $100 or more: the longest text a
  // day has, on the very days its mark is drawn for; a unit written as a code makes it longer.
  const DAYS = [
    { date: '2026-07-12', cost: 1, balance: 120 },
    { date: '2026-07-13', cost: 12.4, balance: 127.64 },
    { date: '2026-07-14', cost: 0.5, balance: 127.14 },
  ];
  const cases = [
    ['en', ENGLISH, 'USD', '7/13 · cost $12.40 · balance $127.64 · top-up'],
    ['en', ENGLISH, 'CHF', '7/13 · cost CHF\u00a012.40 · balance CHF\u00a0127.64 · top-up'],
    ['zh', CHINESE, 'USD', '7/13 · 消费 $12.40 · 余额 $127.64 · 充值'],
    ['zh', CHINESE, 'CHF', '7/13 · 消费 CHF\u00a012.40 · 余额 CHF\u00a0127.64 · 充值'],
  ];
  for (const [language, preferences, unit, text] of cases) {
    it(`a top-up day of 12.40 with 127.64 left, in ${unit} (${language})`, async () => {
      const { page, watch } = await harness.nativePage({
        preferences,
        snapshot: sampleSnapshot({ unit, balance: 127.14 }),
        answers: {
          get_balance_history: { profileId: '5b0f6d8e-3c1a-4f7e-9a52-1d2c3b4a5e6f', unit, days: DAYS },
        },
      });
      await openCard(page);
      await page.click('.history-button');
      await page.hover('.history-bar:nth-child(2)');
      const day = page.locator('.history-readout__day');
      await day.waitFor();
      // Plain spaces may be where the text breaks into lines; no-break spaces are kept.
      assert.equal((await day.textContent()).replace(/[ \n]+/g, ' ').trim(), text);
      const cut = await page.evaluate(() => {
        const found = [];
        const readout = document.querySelector('.history-readout');
        const box = readout.getBoundingClientRect();
        const chart = document.querySelector('.history-chart').getBoundingClientRect();
        for (const el of [readout, ...readout.querySelectorAll('*')]) {
          if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible')
            found.push(`${el.className}: ${el.scrollWidth} px of text in ${el.clientWidth} px`);
        }
        const range = document.createRange();
        range.selectNodeContents(document.querySelector('.history-readout__day'));
        for (const r of range.getClientRects()) {
          if (
            r.left < box.left - 0.5 ||
            r.right > box.right + 0.5 ||
            r.top < box.top - 0.5 ||
            r.bottom > box.bottom + 0.5
          )
            found.push(
              `a line ${Math.round(r.left)}..${Math.round(r.right)} x ${Math.round(r.top)}..${Math.round(r.bottom)} outside the readout`,
            );
        }
        if (box.bottom > chart.top) found.push(`the readout runs ${box.bottom - chart.top} px into the chart`);
        return found;
      });
      assert.deepEqual(cut, []);
      await shot(page, `fit-history-day-${unit}-${language}`);
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('the runway line hides no figure', () => {
  const OTHERS = ['.card-header', '.primary-metric', '.today', '.card-footer'];
  const cases = [
    ['zh', CHINESE, 'weeks', sampleSnapshot(), '按近 7 日用量约可用 19 天'],
    ['en', ENGLISH, 'weeks', sampleSnapshot(), '≈ 19 days at the 7-day pace'],
    [
      'zh',
      CHINESE,
      'widest',
      sampleSnapshot({ balance: 1234567.89, todayRequests: 1234567, last7DaysCost: 0.01 }),
      '按近 7 日用量约可用 999+ 天',
    ],
    [
      'en',
      ENGLISH,
      'widest',
      sampleSnapshot({ balance: 1234567.89, todayRequests: 1234567, last7DaysCost: 0.01 }),
      '≈ 999+ days at the 7-day pace',
    ],
    ['zh', CHINESE, 'under a day', sampleSnapshot({ balance: 0.5, last7DaysCost: 70 }), '按近 7 日用量可用不足 1 天'],
    ['en', ENGLISH, 'under a day', sampleSnapshot({ balance: 0.5, last7DaysCost: 70 }), '< 1 day at the 7-day pace'],
  ];
  for (const [language, preferences, what, snapshot, line] of cases) {
    it(`${what} (${language})`, async () => {
      const { page, watch } = await harness.nativePage({ preferences, snapshot });
      await openCard(page);
      assert.equal(await page.locator('.runway').textContent(), line);
      assert.deepEqual(await overlaps(page, '.runway', OTHERS), []);
      assert.deepEqual(await cutTexts(page, '.quota-card'), []);
      await shot(page, `runway-${what.replaceAll(' ', '-')}-${language}`);
      await assertClean(page, watch);
      await page.close();
    });
  }

  it('is left out without spending in the last 7 days, and for a stale reading', async () => {
    for (const snapshot of [sampleSnapshot({ last7DaysCost: 0 }), sampleSnapshot({ status: 'stale' })]) {
      const { page } = await harness.nativePage({ preferences: ENGLISH, snapshot });
      await openCard(page);
      await page.locator('.month-metric__value').waitFor();
      assert.equal(
        await page.locator('.runway').count(),
        0,
        `status ${snapshot.status}, 7 days ${snapshot.last7DaysCost}`,
      );
      await page.close();
    }
  });
});

describe('money in its own unit', () => {
  // A sign stands before the figure; a unit without one is written by its code, which in the
  // orb stands small above the figure. [unit, balance, sign, orb text, orb figure read out, card figure read out]
  const UNITS = [
    ['EUR', 1234.5, '€', '€1.2k', '€1.2k', '€1234.50'],
    ['CHF', 24.86, 'CHF', 'CHF24.9', 'CHF\u00a024.9', 'CHF\u00a024.86'],
    ['CREDITSX', 1234567.89, 'CREDITSX', 'CREDITSX1.2m', 'CREDITSX\u00a01.2m', 'CREDITSX\u00a01234567.89'],
    // Yen have no minor digits and a sign of their own; yuan keep "¥" and their fen.
    ['JPY', 98765, 'JP¥', 'JP¥99k', 'JP¥99k', 'JP¥98765'],
    ['JPY', 7.5, 'JP¥', 'JP¥8', 'JP¥8', 'JP¥8'],
    ['CNY', 7.5, '¥', '¥7.50', '¥7.50', '¥7.50'],
    ['KRW', 15300, 'KRW', 'KRW15k', 'KRW\u00a015k', 'KRW\u00a015300'],
  ];
  for (const [language, preferences] of [
    ['zh', CHINESE],
    ['en', ENGLISH],
  ]) {
    for (const [unit, balance, sign, orbText, orbMoney, cardMoney] of UNITS) {
      it(`orb and card in ${unit} ${balance} (${language})`, async () => {
        const { page, watch } = await harness.nativePage({ preferences, snapshot: sampleSnapshot({ unit, balance }) });
        const orb = page.locator('.quota-orb');
        await orb.waitFor();
        assert.equal(await orb.locator('.orb-metric').textContent(), orbText);
        assert.ok((await orb.getAttribute('aria-label')).endsWith(` ${orbMoney}`), 'the orb reads out the unit');
        await settled(page);
        assert.deepEqual(await cutTexts(page, '.quota-orb'), []);
        await shot(page, `unit-orb-${unit}-${balance}-${language}`, { x: 0, y: 0, width: 88, height: 88 });
        await openCard(page);
        assert.equal(await page.locator('.primary-metric__sign').textContent(), sign);
        // The large figure is read out from its label, so the fit check above passes it by.
        const figureOverhang = await page.evaluate(() => {
          const value = document.querySelector('.primary-metric__value');
          const range = document.createRange();
          range.selectNodeContents(value);
          return (
            range.getBoundingClientRect().right - document.querySelector('.card-header').getBoundingClientRect().right
          );
        });
        assert.ok(figureOverhang <= 0, `the large figure reaches ${figureOverhang} px past the card's content`);
        assert.ok((await page.locator('.primary-metric').getAttribute('aria-label')).endsWith(` ${cardMoney}`));
        assert.ok(
          (await page.locator('.month-metric__value').textContent()).startsWith(sign),
          'the month in the unit too',
        );
        assert.ok(!(await page.locator('.quota-card').textContent()).includes('$'), 'no dollar sign anywhere');
        await settled(page);
        assert.deepEqual(await cutTexts(page, '.quota-card'), []);
        await shot(page, `unit-card-${unit}-${balance}-${language}`);
        await assertClean(page, watch);
        await page.close();
      });
    }
  }
});
