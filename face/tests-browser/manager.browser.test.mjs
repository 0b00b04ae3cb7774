// The key manager in the browser: ways out, and where the user is left after an action.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { CHINESE, ENGLISH, assertClean, emitEvent, openHarness, sentCommands, settled, shot } from './harness.mjs';
import { SAMPLE_SETTINGS } from './fake-native.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

const TWO_PROFILES = {
  activeProfileId: null,
  profiles: [
    ...SAMPLE_SETTINGS.profiles,
    {
      id: '9c1e5a7b-2d4f-4e6a-8b3c-5d7e9f1a2b3c',
      name: '绘图 Key',
      createdAt: '2026-07-14T00:00:00+00:00',
      lastVerifiedAt: null,
    },
  ],
};

describe('the back button', () => {
  const cases = [
    // [scene, native state, mode shown, back disabled]
    [
      'no profiles at all: the add form',
      { settings: { activeProfileId: null, profiles: [] }, connected: false },
      '添加 API Key',
      true,
    ],
    ['profiles but none active: the list', { settings: TWO_PROFILES, connected: false }, 'API Keys', true],
    // The active profile's stored key is missing: the start-up finds no connection.
    [
      'an active profile without a reading: the list',
      { settings: SAMPLE_SETTINGS, connected: false },
      'API Keys',
      true,
    ],
  ];
  for (const [scene, native, title, disabled] of cases) {
    it(`${scene}: ${disabled ? 'disabled' : 'enabled'}`, async () => {
      const { page, watch } = await harness.nativePage(native);
      const manager = page.locator('.key-manager-card');
      await manager.waitFor();
      assert.equal(await manager.locator('.key-manager-title__main').textContent(), title);
      assert.equal(await manager.locator('.key-icon-button').first().isDisabled(), disabled);
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('a rebind that succeeds while no profile is active', () => {
  it('goes back to the list and leaves no key in a field', async () => {
    const { page, watch } = await harness.nativePage({ settings: TWO_PROFILES, connected: false });
    const manager = page.locator('.key-manager-card');
    await manager.waitFor();
    const row = manager.locator('.key-profile-row', { hasText: '绘图 Key' });
    const rebind = async () => {
      await row.getByRole('button', { name: '管理 绘图 Key' }).click();
      await row.getByRole('button', { name: '重新绑定 绘图 Key' }).click();
      return manager.locator('input[type=password]');
    };
    const field = await rebind();
    await field.fill('sk-rebind-12345678');
    await manager.locator('.key-submit-button').click();
    await manager.locator('.key-profile-list').waitFor();
    const sent = await page.evaluate(() =>
      window.__fakeNative.log.filter((m) => m.command === 'rebind_api_key').map((m) => m.args),
    );
    assert.deepEqual(sent, [{ profileId: '9c1e5a7b-2d4f-4e6a-8b3c-5d7e9f1a2b3c', apiKey: 'sk-rebind-12345678' }]);
    assert.equal(await manager.locator('input').count(), 0, 'no field is left on screen');
    assert.equal(await (await rebind()).inputValue(), '', 'the key field starts empty again');
    await assertClean(page, watch);
    await page.close();
  });
});

describe('a start-up that cannot read what is saved', () => {
  const cases = [
    // [scene, preferences, failing command, notice, Retry label, how the page learns it can read again]
    [
      'the credential store is locked',
      CHINESE,
      'get_connection_state',
      '系统凭据存储不可用，解锁后将自动重试。',
      '重试',
      'the Retry button',
    ],
    [
      'the credential store is locked',
      ENGLISH,
      'get_connection_state',
      'System credential storage is unavailable. It will retry after it is unlocked.',
      'Retry',
      'the store-changed event',
    ],
    [
      'the profile list fails',
      ENGLISH,
      'list_api_key_profiles',
      'The operation could not be completed.',
      'Retry',
      'the Retry button',
    ],
  ];
  for (const [scene, preferences, failing, text, retry, way] of cases) {
    const language = preferences.language === 'en' ? 'en' : 'zh';
    it(`${scene}: says so instead of offering the add form, and looks again after ${way} (${language})`, async () => {
      const { page, watch } = await harness.nativePage({ preferences, failing: [failing] });
      const notice = page.locator('.key-store-notice');
      await notice.waitFor();
      assert.equal(await notice.locator('.key-store-notice__text').textContent(), text);
      assert.equal(await page.locator('.key-editor, .key-profile-list, .key-icon-button--primary').count(), 0);
      assert.equal(await page.locator('.key-icon-button').first().isDisabled(), true);
      if (failing === 'get_connection_state') {
        await settled(page);
        await shot(page, `credential-store-${language}`);
      }
      await page.evaluate((name) => window.__fakeNative.failing.delete(name), failing);
      if (way === 'the Retry button') await notice.getByRole('button', { name: retry }).click();
      else await emitEvent(page, 'credential-store-changed');
      await page.locator('.quota-orb').waitFor();
      assert.ok((await sentCommands(page)).includes('collapse_widget'), 'back to the orb window');
      await assertClean(page, watch);
      await page.close();
    });
  }
});

describe('a language switch while disconnected', () => {
  const PROFILE = '绘图 Key';
  const cases = [
    // [mode, how the user gets there from the list, what is typed, English title afterwards]
    [
      'add',
      (m) => m.locator('.key-icon-button--primary').click(),
      { name: '备用 Key', key: 'sk-typed-add-1234' },
      'Add API Key',
    ],
    ['rebind', (m) => openRowItem(m, '重新绑定'), { key: 'sk-typed-rebind-5678' }, 'Rebind Key'],
    ['rename', (m) => openRowItem(m, '重命名'), { name: '绘图 Key 2' }, 'Rename'],
  ];
  async function openRowItem(manager, item) {
    const row = manager.locator('.key-profile-row', { hasText: PROFILE });
    await row.getByRole('button', { name: `管理 ${PROFILE}` }).click();
    await row.getByRole('button', { name: `${item} ${PROFILE}` }).click();
  }
  for (const [mode, enter, typed, title] of cases) {
    it(`keeps mode "${mode}" and what was typed, after the key manager was opened again from the tray`, async () => {
      const { page, watch } = await harness.nativePage({ settings: TWO_PROFILES, connected: false });
      const manager = page.locator('.key-manager-card');
      await manager.locator('.key-profile-list').waitFor();
      // Asked for again from the tray: a new opening of the key manager, already on screen.
      await emitEvent(page, 'manage-api-keys-requested');
      await enter(manager);
      const name = manager.locator('input[type=text]');
      const key = manager.locator('input[type=password]');
      if (typed.name !== undefined) await name.fill(typed.name);
      if (typed.key !== undefined) await key.fill(typed.key);

      // The tray's language item: the native side stores the language, then tells the page.
      await page.evaluate((english) => (window.__fakeNative.preferences = english), ENGLISH);
      await emitEvent(page, 'preferences-changed', ENGLISH);
      await page.waitForFunction(
        () => window.__fakeNative.log.filter((m) => m.command === 'list_api_key_profiles').length >= 2,
      );
      // The repeated start-up has answered; the page has drawn what it decided once it has settled.
      await settled(page);

      assert.equal(await manager.locator('.key-manager-title__main').textContent(), title, 'the mode stays');
      if (typed.name !== undefined) assert.equal(await name.inputValue(), typed.name, 'the typed name stays');
      if (typed.key !== undefined) assert.equal(await key.inputValue(), typed.key, 'the typed key stays');
      await assertClean(page, watch);
      await page.close();
    });
  }
});
