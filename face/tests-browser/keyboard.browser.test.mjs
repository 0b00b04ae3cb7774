// The widget used from the keyboard: where the focus goes, Escape, focus rings, the name's limit.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { assertClean, emitEvent, openCard, openHarness, settled } from './harness.mjs';
import { SAMPLE_SETTINGS, failureSnapshot } from './fake-native.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

/** What has the focus: the first class of the active element, and its type for inputs. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const type = el.getAttribute('type');
    return `${el.classList[0] ?? el.tagName.toLowerCase()}${type && el.tagName === 'INPUT' ? `[${type}]` : ''}`;
  });

async function openKeyManager(page) {
  await page.locator('.quota-orb').waitFor();
  await emitEvent(page, 'manage-api-keys-requested');
  await page.locator('.key-manager-card').waitFor();
  await settled(page);
}

describe('after a failed verification the focus returns to the field that had it', () => {
  const cases = [
    // [mode, the field that has the focus when Enter is pressed, the command that fails]
    ['add', 'text', 'add_api_key'],
    ['add', 'password', 'add_api_key'],
    ['rebind', 'password', 'rebind_api_key'],
  ];
  for (const [mode, type, command] of cases) {
    it(`${mode}, Enter in the ${type} field`, async () => {
      const rejected = { settings: SAMPLE_SETTINGS, snapshot: failureSnapshot('invalid_key', 'API Key is invalid.') };
      // A verification takes a while: long enough for the disabled fields to lose the focus.
      const { page, watch } = await harness.nativePage({
        answers: { [command]: rejected },
        delays: { [command]: 300 },
      });
      await openKeyManager(page);
      const manager = page.locator('.key-manager-card');
      if (mode === 'add') {
        await manager.getByRole('button', { name: '添加 API Key' }).click();
        await manager.locator('input[type=text]').fill('Second');
      } else {
        await manager.getByRole('button', { name: '管理 主账号' }).click();
        await manager.getByRole('button', { name: '重新绑定 主账号' }).click();
      }
      await manager.locator('input[type=password]').fill('sk-wrong-12345678');
      await manager.locator(`input[type=${type}]`).focus();
      await manager.evaluate((card) => {
        window.__sawBusy = false;
        new MutationObserver(() => {
          if (card.querySelector('.key-submit-button')?.textContent === '\u2026') window.__sawBusy = true;
        }).observe(card, { subtree: true, childList: true, characterData: true });
      });
      await page.keyboard.press('Enter');
      await manager.locator('.key-editor-error').waitFor();
      assert.equal(await page.evaluate(() => window.__sawBusy), true, 'busy meanwhile');
      assert.equal(await manager.locator('.key-editor-error').textContent(), 'API Key 无效');
      assert.equal(await focused(page), `key-input[${type}]`);
      assert.equal(
        await manager.locator('input[type=password]').inputValue(),
        'sk-wrong-12345678',
        'the key is still there',
      );
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('opening moves the focus into the panel; Escape puts it away', () => {
  it('the card opened from the keyboard takes the focus; Escape collapses it and the orb has the focus again', async () => {
    const { page, watch } = await harness.nativePage();
    await page.locator('.quota-orb').focus();
    await page.keyboard.press('Enter');
    await page.locator('.quota-card').waitFor();
    assert.equal(await focused(page), 'quota-card');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'key-profile-trigger', 'Tab goes on inside the card');
    await page.keyboard.press('Escape');
    await page.locator('.quota-orb:not([aria-hidden])').waitFor();
    await page.waitForFunction(() => !document.querySelector('.quota-card'));
    assert.equal(await focused(page), 'quota-orb');
    assert.ok((await page.evaluate(() => window.__fakeNative.log.map((m) => m.command))).includes('collapse_widget'));
    await assertClean(page, watch);
    await page.close();
  });

  it('the key manager takes the focus when it opens', async () => {
    const { page } = await harness.nativePage();
    await openKeyManager(page);
    assert.equal(await focused(page), 'quota-card');
    assert.match(await page.evaluate(() => document.activeElement.className), /key-manager-card/);
    await page.close();
  });

  it('Escape closes the row menu and gives the focus back to its button', async () => {
    const { page } = await harness.nativePage();
    await openKeyManager(page);
    const more = page.getByRole('button', { name: '管理 主账号' });
    await more.focus();
    await page.keyboard.press('Enter');
    await page.locator('.key-row-menu').waitFor();
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'key-row-menu__button');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.key-row-menu').count(), 0);
    assert.equal(await focused(page), 'key-more-button');
    assert.equal(await more.getAttribute('aria-expanded'), 'false');
    await page.close();
  });
});

describe('focus rings are drawn whole', () => {
  /**
   * Tabs through the panel from its start and returns every control whose ring (outline
   * plus offset) is cut by a clipping ancestor or by the window (`windowBox`).
   */
  async function cutRings(page, windowBox) {
    const cuts = [];
    const seen = new Set();
    for (let step = 0; step < 20; step += 1) {
      await page.keyboard.press('Tab');
      const report = await page.evaluate((win) => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const name = `${el.className} ${el.getAttribute('aria-label') ?? ''}`.trim();
        const style = getComputedStyle(el);
        if (style.outlineStyle === 'none' || parseFloat(style.outlineWidth) === 0) return { name, cuts: ['no ring'] };
        const grow = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
        const r = el.getBoundingClientRect();
        const ring = { left: r.left - grow, top: r.top - grow, right: r.right + grow, bottom: r.bottom + grow };
        const outside = (box) =>
          ring.left < box.left - 0.5 ||
          ring.top < box.top - 0.5 ||
          ring.right > box.right + 0.5 ||
          ring.bottom > box.bottom + 0.5;
        const cuts = [];
        for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
          const cs = getComputedStyle(a);
          if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
          const b = a.getBoundingClientRect();
          const left = b.left + a.clientLeft;
          const top = b.top + a.clientTop;
          if (outside({ left, top, right: left + a.clientWidth, bottom: top + a.clientHeight }))
            cuts.push(a.className || a.tagName);
        }
        if (outside(win)) cuts.push('the window');
        return { name, cuts };
      }, windowBox);
      if (!report || seen.has(report.name)) break;
      seen.add(report.name);
      if (report.cuts.length > 0) cuts.push(`${report.name}: ${report.cuts.join(', ')}`);
    }
    assert.ok(seen.size > 0, 'some control took the focus');
    return cuts;
  }

  const WINDOW = { left: 0, top: 0, right: 328, bottom: 328 };
  const cases = [
    [
      'the orb (88 × 88 window)',
      async (page) => page.locator('.quota-orb').waitFor(),
      { left: 0, top: 0, right: 88, bottom: 88 },
    ],
    ['the card', async (page) => openCard(page), WINDOW],
    ['the key manager list', openKeyManager, WINDOW],
    [
      'the key manager list with a row menu open',
      async (page) => {
        await openKeyManager(page);
        await page.getByRole('button', { name: '管理 主账号' }).click();
        await page.locator('.key-manager-card').focus();
      },
      WINDOW,
    ],
    [
      'the add form',
      async (page) => {
        await openKeyManager(page);
        await page.getByRole('button', { name: '添加 API Key' }).click();
        await page.locator('.key-manager-card').focus();
      },
      WINDOW,
    ],
  ];
  for (const [scene, arrange, windowBox] of cases) {
    it(scene, async () => {
      const { page } = await harness.nativePage();
      await arrange(page);
      assert.deepEqual(await cutRings(page, windowBox), []);
      await page.close();
    });
  }
});

describe('the name field counts code points', () => {
  const smile = '\u{1F600}';
  const cases = [
    // [typed, kept]
    ['x'.repeat(45), 'x'.repeat(40)],
    [smile.repeat(41), smile.repeat(40)],
    [`${'x'.repeat(39)}${smile}${smile}`, `${'x'.repeat(39)}${smile}`],
  ];
  for (const [typed, kept] of cases) {
    it(`${Array.from(typed).length} characters typed, ${Array.from(kept).length} kept`, async () => {
      const { page } = await harness.nativePage();
      await openKeyManager(page);
      await page.getByRole('button', { name: '添加 API Key' }).click();
      const name = page.locator('.key-manager-card input[type=text]');
      await name.focus();
      for (const character of Array.from(typed)) await page.keyboard.insertText(character);
      assert.equal(await name.inputValue(), kept);
      await page.close();
    });
  }
});
