// What a screen reader gets from the page, read from Chromium's accessibility tree: every
// figure by a name that says what it is, nothing decorative or said twice, and a focus that
// always lands inside the widget.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { CHINESE, ENGLISH, assertClean, openCard, openHarness } from './harness.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

/** The accessibility tree under `selector`, one node a line, without the YAML's dashes. */
const tree = async (page, selector) =>
  (await page.locator(selector).ariaSnapshot()).split('\n').map((line) => line.trim().replace(/^- /, ''));

const LANGUAGES = [
  {
    language: 'en',
    preferences: ENGLISH,
    orb: 'button "Available balance · USD $24.9"',
    figures: [
      'img "Available balance · USD $24.86"',
      'paragraph: Today $1.28 · 1,234 requests',
      'img "This month · through 7/14 $18.42"',
      'paragraph: Last 7 days $8.74',
    ],
    buttons: ['Manage API Keys, active 主账号', 'Keep expanded', 'Spending history', 'Open Velaro main site'],
    title: 'Available balance · USD',
  },
  {
    language: 'zh',
    preferences: CHINESE,
    orb: 'button "可用余额 · USD $24.9"',
    figures: [
      'img "可用余额 · USD $24.86"',
      'paragraph: 今日消费 $1.28 · 1,234 次请求',
      'img "本月消费 · 截至 7/14 $18.42"',
      'paragraph: 近 7 日 $8.74',
    ],
    buttons: ['管理 API Keys，当前 主账号', '保持展开', '消费记录', '打开 Velaro 主站'],
    title: '可用余额 · USD',
  },
];

describe('the card read by a screen reader', () => {
  for (const { language, preferences, orb, figures, buttons, title } of LANGUAGES) {
    it(`names the orb by its balance, and every figure and button on the card (${language})`, async () => {
      const { page, watch } = await harness.nativePage({ preferences });
      await page.locator('.quota-orb').waitFor();
      assert.deepEqual((await tree(page, 'body'))[0].split(':')[0], orb);
      await openCard(page);
      const card = await tree(page, '.quota-card');
      for (const figure of figures) assert.ok(card.includes(figure), `${figure} in\n${card.join('\n')}`);
      for (const name of buttons) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, `the button "${name}"`);
      }
      // The card's name is its title; read out once more it would only repeat itself.
      assert.equal(card.filter((line) => line.includes(title) && !line.startsWith('img')).length, 2, card.join('\n'));
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('the focus always lands inside the widget', () => {
  it('deleting a profile from its menu leaves the focus in the key manager', async () => {
    const { page, watch } = await harness.previewPage('?lang=en');
    await page.click('.quota-orb');
    await page.locator('.key-profile-trigger').click();
    const manager = page.locator('.key-manager-card');
    const row = manager.locator('.key-profile-row').nth(1);
    const name = await row.locator('.key-profile-select__name').textContent();
    await row.getByRole('button', { name: `Manage ${name}` }).click();
    page.once('dialog', (dialog) => void dialog.accept());
    await row.getByRole('button', { name: `Delete ${name}` }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.key-profile-row').length === 1);
    const focus = await page.evaluate(() => {
      const el = document.activeElement;
      return el && el !== document.body && el.closest('.key-manager-card') !== null;
    });
    assert.ok(focus, 'the focus is in the key manager');
    await assertClean(page, watch);
    await page.close();
  });
});
