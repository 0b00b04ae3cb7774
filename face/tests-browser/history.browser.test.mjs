// The card's spending history and the key manager's stored balances, in the browser.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  CHINESE,
  ENGLISH,
  LEAVE_DELAY_MS,
  assertClean,
  emitEvent,
  openHarness,
  openCard,
  pageTimersPast,
  shot,
} from './harness.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

const PREVIEW_DAYS = JSON.parse(await readFile(new URL('../src/preview-history.json', import.meta.url), 'utf8'));
// The preview's #root stands 24 px into the page.
const ROOT_CLIP = { x: 24, y: 24, width: 328, height: 328 };

/** Every drawn box inside the card that reaches outside the card's own box, or the footer's. */
const outsideCard = (page) =>
  page.evaluate(() => {
    const card = document.querySelector('.quota-card').getBoundingClientRect();
    const footer = document.querySelector('.card-footer').getBoundingClientRect();
    const out = [];
    const slack = 0.5;
    for (const el of document.querySelectorAll('.card-header *, .history, .history *, .card-footer *')) {
      // Text left to assistive technology is clipped to a pixel on purpose.
      if (el.closest('.sr-only')) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (
        r.left < card.left - slack ||
        r.right > card.right + slack ||
        r.top < card.top - slack ||
        r.bottom > card.bottom + slack
      ) {
        out.push(`${el.className.baseVal ?? el.className} outside the card`);
      }
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible') {
        out.push(`${el.className} cut: ${el.scrollWidth} px in ${el.clientWidth} px`);
      }
    }
    const history = document.querySelector('.history').getBoundingClientRect();
    if (history.bottom > footer.top) out.push(`the history runs ${history.bottom - footer.top} px into the footer`);
    return out;
  });

const readout = (page) => page.locator('.history-readout').textContent();

describe('the history view in preview', () => {
  const cases = [
    // [language, query, readout of the newest day, of two days before, the top-up day, the control's name]
    [
      'en',
      '?lang=en',
      '7/14 · cost $1.28 · balance $24.86',
      '7/12 · cost $0.88 · balance $27.74',
      /^7\/3 · cost \$0\.76 · balance \$\d+\.\d\d · top-up$/,
      'Spending history',
    ],
    [
      'zh',
      '',
      '7/14 · 消费 $1.28 · 余额 $24.86',
      '7/12 · 消费 $0.88 · 余额 $27.74',
      /^7\/3 · 消费 \$0\.76 · 余额 \$\d+\.\d\d · 充值$/,
      '消费记录',
    ],
  ];
  for (const [language, query, newest, twoBefore, topUp, controlName] of cases) {
    it(`bars follow the costs, a day's text on focus and hover, nothing cut off, Escape goes back (${language})`, async () => {
      const { page, watch } = await harness.previewPage(query);
      await openCard(page);
      const control = page.locator('.history-button');
      // One name whether open or not; its pressed state tells which (as the accessibility tree has it).
      const spoken = async () => (await control.ariaSnapshot()).trim();
      assert.equal(await spoken(), `- button "${controlName}"`);
      await control.click();
      const bars = page.locator('.history-bar');
      await bars.first().waitFor();
      assert.equal(await bars.count(), 30);
      assert.equal(await spoken(), `- button "${controlName}" [pressed]`);

      // Heights as drawn, against the preview's costs: the highest fills the chart.
      const drawn = await page.evaluate(() => ({
        chart: document.querySelector('.history-bars').getBoundingClientRect().height,
        fills: [...document.querySelectorAll('.history-bar__fill')].map((el) => el.getBoundingClientRect().height),
      }));
      const highest = Math.max(...PREVIEW_DAYS.costs.map((c) => c ?? 0));
      PREVIEW_DAYS.costs.forEach((cost, i) => {
        const expected = ((cost ?? 0) / highest) * drawn.chart;
        assert.ok(
          Math.abs(drawn.fills[i] - expected) <= 1,
          `bar ${i}: ${drawn.fills[i]} px, cost ${cost} wants ${expected} px`,
        );
      });
      assert.ok(drawn.chart >= 60, `a chart of ${drawn.chart} px`);

      // One top-up, over its day's bar; the line breaks over the days without a reading.
      const marks = await page.evaluate(() => {
        const centre = (el) => {
          const r = el.getBoundingClientRect();
          return r.left + r.width / 2;
        };
        const bars = [...document.querySelectorAll('.history-bar')];
        return {
          topUps: [...document.querySelectorAll('.history-top-up')].map((el) =>
            bars.findIndex((bar) => Math.abs(centre(bar) - centre(el)) < 1),
          ),
          runs: document.querySelectorAll('.history-line polyline').length,
        };
      });
      assert.deepEqual(marks.topUps, Object.keys(PREVIEW_DAYS.topUps).map(Number));
      assert.equal(marks.runs, 2);

      // At rest: the title and the legend.
      assert.deepEqual(await outsideCard(page), []);
      await shot(page, `history-${language}-at-rest`, ROOT_CLIP);

      // The sums are the card's own.
      assert.equal(await page.locator('.month-metric__value').textContent(), '$18.42');
      assert.match(await page.locator('.month-metric__week').textContent(), /\$8\.74$/);

      // From the control, one step back is the newest day; the arrows walk the days.
      await control.focus();
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.dataset.date), '2026-07-14');
      assert.equal(await readout(page), newest);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), newest);
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      assert.equal(await readout(page), twoBefore);
      await shot(page, `history-${language}`, ROOT_CLIP);

      // The pointer wins over the focus while it is over a bar.
      await bars.nth(18).hover();
      assert.match(await readout(page), topUp);

      assert.deepEqual(await outsideCard(page), []);

      await page.keyboard.press('Escape');
      await page.locator('.primary-metric').waitFor();
      assert.equal(await page.locator('.history').count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.className), 'history-button');
      assert.equal(
        await page.locator('.quota-card').count(),
        1,
        'Escape went back to the figures, not out of the card',
      );
      await assertClean(page, watch);
      await page.close();
    });
  }

  it('the card stays open while the pointer is over the history, closes when it leaves the window, and opens again on its figures', async () => {
    const { page, watch } = await harness.previewPage();
    await openCard(page);
    await page.click('.history-button');
    await page.locator('.history-bar').first().waitFor();
    const box = await page.locator('.history-chart').boundingBox();
    for (let x = box.x + 2; x < box.x + box.width; x += 40)
      await page.mouse.move(x, box.y + box.height / 2, { steps: 2 });
    await page.mouse.move(box.x + box.width / 2, box.y - 20, { steps: 3 });
    // A leave would have begun the close by now.
    await pageTimersPast(page, LEAVE_DELAY_MS);
    assert.equal(await page.locator('.history').count(), 1, 'still the history');
    assert.equal(await page.locator('.quota-orb').count(), 0, 'no orb');
    await page.mouse.move(410, 390, { steps: 3 });
    await page.locator('.quota-orb:not(.quota-orb--decorative)').waitFor();
    await page.locator('.widget-crossfade').waitFor({ state: 'detached' });
    await page.click('.quota-orb');
    await page.locator('.quota-card').waitFor();
    await page.locator('.primary-metric').waitFor();
    assert.equal(await page.locator('.history').count(), 0);
    await assertClean(page, watch);
    await page.close();
  });
});

describe('nothing stored yet', () => {
  for (const [preferences, text] of [
    [ENGLISH, 'No history yet'],
    [CHINESE, '暂无历史记录'],
  ]) {
    it(`says "${text}"`, async () => {
      const { page, watch } = await harness.nativePage({ preferences });
      await openCard(page);
      await page.click('.history-button');
      await page.locator('.history-status').waitFor();
      assert.equal(await page.locator('.history-status').textContent(), text);
      assert.equal(await page.locator('.history-bar').count(), 0);
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe("the key manager's rows", () => {
  const HOUR = 3_600_000;
  const settings = {
    activeProfileId: 'a1a1a1a1-0000-4000-8000-000000000001',
    profiles: [
      ['a1a1a1a1-0000-4000-8000-000000000001', '主账号'],
      ['a1a1a1a1-0000-4000-8000-000000000002', 'A drawing key with a name far longer than any row'],
      ['a1a1a1a1-0000-4000-8000-000000000003', 'Never read'],
    ].map(([id, name]) => ({ id, name, createdAt: '2026-07-14T00:00:00Z', lastVerifiedAt: null })),
  };
  const cases = [
    [ENGLISH, ['$12.40 · 3 h ago', '$1234.56 · 2 d ago', null]],
    [CHINESE, ['$12.40 · 3 小时前', '$1234.56 · 2 天前', null]],
  ];
  for (const [preferences, lines] of cases) {
    it(`show the last known balance and its age, and nothing for a profile never read (${preferences.language})`, async () => {
      const now = Date.now();
      const balances = {
        [settings.profiles[0].id]: {
          balance: 12.4,
          unit: 'USD',
          readAt: new Date(now - 3 * HOUR - 60_000).toISOString(),
        },
        [settings.profiles[1].id]: { balance: 1234.56, unit: 'USD', readAt: new Date(now - 50 * HOUR).toISOString() },
      };
      const { page, watch } = await harness.nativePage({
        preferences,
        settings,
        answers: { get_profile_balances: { balances } },
      });
      await page.locator('.quota-orb').waitFor();
      await emitEvent(page, 'manage-api-keys-requested');
      await page.locator('.key-profile-row').first().waitFor();
      await page.waitForFunction(() => document.querySelector('.key-profile-select__balance'));
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll('.key-profile-row')].map((row) => {
          const line = row.querySelector('.key-profile-select__balance');
          const name = row.querySelector('.key-profile-select__name');
          return {
            line: line?.textContent ?? null,
            lineFits: !line || line.scrollWidth <= line.clientWidth,
            nameInside:
              name.getBoundingClientRect().right <= row.querySelector('.key-more-button').getBoundingClientRect().left,
            describedBy:
              row.querySelector('.key-profile-select').getAttribute('aria-describedby') === (line?.id ?? null),
          };
        }),
      );
      assert.deepEqual(
        rows.map((r) => r.line),
        lines,
      );
      for (const [i, row] of rows.entries()) {
        assert.ok(row.lineFits, `row ${i}: the balance line is cut`);
        assert.ok(row.nameInside, `row ${i}: the name runs under the menu button`);
        assert.ok(row.describedBy, `row ${i}: the balance describes the row's button`);
      }
      await shot(page, `key-manager-balances-${preferences.language === 'en' ? 'en' : 'zh'}`);
      await assertClean(page, watch);
      await page.close();
    });
  }
});
