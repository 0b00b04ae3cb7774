// Browser tests: the built page (dist/) in Debian's chromium, served with the CSP header.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  FORCED_REFRESH_JOIN_MS,
  LEAVE_DELAY_MS,
  ORB_ACTIVATION_MS,
  ORB_CLIP,
  assertClean,
  openCard,
  openHarness,
  settled,
  shot,
} from './harness.mjs';
import { SAMPLE_SETTINGS, failureSnapshot } from './fake-native.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

describe('preview mode', () => {
  it('shows the orb with the compact balance, dimmed when left alone for 2000 ms', async (t) => {
    const { page, watch } = await harness.clockPage(t, { paused: true });
    const orb = page.locator('.quota-orb');
    await orb.waitFor();
    assert.equal(await orb.locator('.orb-metric').textContent(), '$24.9');
    assert.equal(await orb.getAttribute('aria-label'), '可用余额 · USD $24.9');
    assert.match(await orb.getAttribute('class'), /quota-card--ok/);
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    assert.equal(await page.title(), 'Velaro Balance Float');
    // The wait starts once the orb is on screen, a frame after the page's first script.
    await page.clock.runFor(1900);
    assert.doesNotMatch(await orb.getAttribute('class'), /quota-orb--idle/, 'dimmed before 2000 ms');
    await page.clock.runFor(200);
    assert.match(await orb.getAttribute('class'), /quota-orb--idle/, 'not dimmed after 2000 ms');
    await assertClean(page, watch);
    await page.close();
  });

  it('a click arms the orb and opens the card 220 ms later', async (t) => {
    const { page, watch } = await harness.clockPage(t, { paused: true });
    await page.locator('.quota-orb').waitFor();
    // The page's first frames, and its answer to the pointer's arrival.
    await page.clock.runFor(100);
    await page.click('.quota-orb');
    await page.clock.runFor(20);
    assert.match(await page.locator('.quota-orb').getAttribute('class'), /quota-orb--armed/);
    await page.clock.runFor(180);
    assert.equal(await page.locator('.quota-card').count(), 0, 'the card opened before 220 ms');
    await page.clock.runFor(60);
    assert.equal(await page.locator('.quota-card').count(), 1, 'no card 220 ms after the click');
    // The card's growing animation is the browser's, on its own clock.
    await page.clock.resume();
    const card$ = page.locator('.quota-card');
    assert.equal(await card$.locator('.primary-metric__value').textContent(), '24.86');
    assert.equal(await card$.locator('.today').textContent(), '今日消费 $1.28 · 186 次请求');
    assert.equal(await card$.locator('.month-metric__label').textContent(), '本月消费 · 截至 7/14');
    assert.equal(await card$.locator('.key-profile-trigger').getAttribute('aria-label'), '管理 API Keys，当前 主账号');
    await assertClean(page, watch);
    await page.close();
  });

  it('the card closes into the orb after the pointer leaves', async () => {
    const { page } = await harness.previewPage();
    await page.click('.quota-orb');
    await page.locator('.quota-card').waitFor();
    await page.mouse.move(150, 150, { steps: 3 });
    await page.mouse.move(400, 390, { steps: 3 });
    await page.locator('.widget-crossfade').waitFor();
    await page.locator('.quota-orb:not([aria-hidden])').waitFor();
    assert.equal(await page.locator('.quota-card').count(), 0);
    await page.close();
  });

  it('the edge ring: every piece paints the same gradient around the panel centre, and it turns', async () => {
    const { page } = await harness.previewPage();
    /** Per panel: for each ring piece, where its gradient's centre falls in the panel, and the start angle. */
    const rings = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.edge-ring')].map((ring) => ({
          size: [ring.offsetWidth, ring.offsetHeight],
          parts: [...ring.children].map((part) => {
            const style = getComputedStyle(part);
            // The centre is left out of the serialised gradient when it is the default, 50% 50%;
            // a coordinate is a length, a percentage or calc(100% - a length).
            const coordinate = '(calc\\(100% - [\\d.]+px\\)|\\S+)';
            const gradient = new RegExp(`from ([\\d.]+)deg(?: at ${coordinate} ${coordinate})?,`);
            const [, angle, x = '50%', y = '50%'] = gradient.exec(style.backgroundImage) ?? [];
            const place = (value, offset, length) => {
              if (value.startsWith('calc(')) return offset + length - parseFloat(value.slice('calc(100% - '.length));
              return value.endsWith('%') ? offset + (parseFloat(value) / 100) * length : offset + parseFloat(value);
            };
            // A corner's mask: the circle its inner edge follows.
            const [, mx, my] = /circle at (\S+) (\S+),/.exec(style.maskImage || style.webkitMaskImage) ?? [];
            return {
              centre: [place(x, part.offsetLeft, part.offsetWidth), place(y, part.offsetTop, part.offsetHeight)],
              angle,
              ...(mx && { arc: [part.offsetLeft + parseFloat(mx), part.offsetTop + parseFloat(my)] }),
            };
          }),
        })),
      );
    const [orb] = await rings();
    assert.equal(orb.parts.length, 1);
    assert.deepEqual(orb.parts[0].centre, [40, 40]);
    await page.click('.quota-orb');
    await page.locator('.quota-card').waitFor();
    await page.mouse.move(150, 150, { steps: 3 });
    const [card] = await rings();
    assert.deepEqual(card.size, [320, 320]);
    assert.equal(card.parts.length, 8);
    for (const part of card.parts) assert.deepEqual(part.centre, [160, 160]);
    const arcs = card.parts.filter((part) => part.arc).map((part) => part.arc.join(' '));
    assert.deepEqual(
      arcs.sort(),
      ['282 282', '282 38', '38 282', '38 38'],
      'each corner follows its own rounded corner',
    );
    assert.equal(new Set(card.parts.map((part) => part.angle)).size, 1, 'one angle for all pieces');
    // The ring turns: a later frame draws it at another angle.
    await page.waitForFunction(
      (angle) =>
        !getComputedStyle(document.querySelector('.edge-ring__part')).backgroundImage.includes(`from ${angle}deg`),
      card.parts[0].angle,
    );
    const [later] = await rings();
    assert.notEqual(later.parts[0].angle, card.parts[0].angle, 'the ring turns');
    await page.close();
  });

  it('the ring turns slower once the orb is idle (dimmed)', async (t) => {
    const { page } = await harness.clockPage(t, { paused: true });
    await page.locator('.quota-orb').waitFor();
    await page.clock.runFor(2100);
    assert.equal(await page.locator('.quota-orb--idle').count(), 1, 'the orb is dimmed');
    // Past the frame that may have been planned at the livelier pace before the orb dimmed.
    await page.clock.runFor(600);
    // When each frame was drawn over three seconds, seen as changes of the ring's inline style.
    await page.evaluate(() => {
      window.__frameTimes = [];
      new MutationObserver((records) => records.forEach(() => window.__frameTimes.push(performance.now()))).observe(
        document.querySelector('.edge-ring__part'),
        { attributes: true, attributeFilter: ['style'] },
      );
    });
    await page.clock.runFor(3000);
    const times = await page.evaluate(() => window.__frameTimes);
    const gaps = times.slice(1).map((t, i) => Math.round(t - times[i]));
    // At 1 frame a second the frames fall 1000 ms apart (the livelier paces: 500 ms or less).
    assert.ok(times.length >= 2 && times.length <= 4, `about 3 frames at 1 per second, saw ${times.length}`);
    assert.ok(Math.min(...gaps) >= 700, `frames about 1000 ms apart, saw gaps of ${gaps.join(', ')} ms`);
    await page.close();
  });

  it('the orb left alone stops its clock, and the pointer starts it again at once', async (t) => {
    const { page } = await harness.clockPage(t, { paused: true });
    await page.locator('.quota-orb').waitFor();
    await page.evaluate(() => {
      window.__frames = 0;
      new MutationObserver((records) => (window.__frames += records.length)).observe(
        document.querySelector('.edge-ring__part'),
        { attributes: true, attributeFilter: ['style'] },
      );
    });
    const framesDuring = async (ms) => {
      await page.evaluate(() => (window.__frames = 0));
      await page.clock.runFor(ms);
      return page.evaluate(() => window.__frames);
    };
    const firstMinute = await framesDuring(60_000);
    assert.ok(firstMinute > 0, 'the ring turned for a while');
    assert.equal(await page.locator('.quota-orb--idle').count(), 1, 'the orb is dimmed');
    assert.equal(await framesDuring(10 * 60_000), 0, 'no frame in the ten minutes after its first minute');

    // The pointer comes: a frame at once, before any time has passed, and the ring runs on.
    await page.evaluate(() => (window.__frames = 0));
    await page.mouse.move(40, 40);
    assert.ok((await page.evaluate(() => window.__frames)) >= 1, 'a frame as soon as the pointer enters');
    const nextSecond = await framesDuring(1000);
    assert.ok(nextSecond >= 5, `the ring turns at the lively pace again, saw ${nextSecond} frames in a second`);
    await page.close();
  });

  it('a double click plays the release and returns to the orb without the card', async (t) => {
    const { page, watch } = await harness.clockPage(t, { paused: true });
    await page.locator('.quota-orb').waitFor();
    await page.clock.runFor(100);
    await page.evaluate(() => {
      window.__sawCard = false;
      new MutationObserver(() => {
        if (document.querySelector('.quota-card')) window.__sawCard = true;
      }).observe(document.getElementById('root'), { childList: true, subtree: true });
    });
    await page.dblclick('.quota-orb');
    await page.clock.runFor(250);
    const scene = page.locator('.black-hole');
    assert.equal(await scene.count(), 1, 'no release 250 ms after the double click');
    assert.equal(await scene.getAttribute('aria-label'), '余额解压动画');
    assert.equal(await page.locator('.black-hole-token').count(), 4);
    assert.equal(await page.locator('.black-hole-balance').textContent(), '$24.9');
    await shot(page, 'release-zh', { x: 24, y: 24, width: 328, height: 328 });
    // The release lasts 780 ms; the click that armed the orb would have opened the card 220 ms after it.
    await page.clock.runFor(1000);
    assert.equal(await scene.count(), 0, 'the release still plays');
    assert.equal(await page.locator('.quota-orb').count(), 1, 'the orb is not back');
    assert.equal(await page.evaluate(() => window.__sawCard), false, 'the card opened');
    await assertClean(page, watch);
    await page.close();
  });

  it('?state=connect opens the key manager, which cannot be left without an active profile', async () => {
    const { page, watch } = await harness.previewPage('?state=connect');
    const manager = page.locator('.key-manager-card');
    await manager.waitFor();
    assert.equal(await manager.locator('.key-manager-title__main').textContent(), 'API Keys');
    assert.equal(await manager.locator('.key-manager-title__sub').textContent(), '2 个已安全保存');
    assert.equal(await manager.locator('.key-icon-button').first().isDisabled(), true);
    assert.equal(await manager.locator('.key-profile-row').count(), 2);
    // Choosing a profile connects and shows the card.
    await manager.locator('.key-profile-select').first().click();
    await page.locator('.quota-card:not(.key-manager-card)').waitFor();
    await assertClean(page, watch);
    await page.close();
  });

  it('adds and renames a profile through the real form', async () => {
    const { page, watch } = await harness.previewPage();
    await page.click('.quota-orb');
    await page.locator('.key-profile-trigger').click();
    const manager = page.locator('.key-manager-card');
    await manager.waitFor();
    await manager.getByRole('button', { name: '添加 API Key' }).click();
    const name = manager.locator('input[type=text]');
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute('type')),
      'text',
      'name field has focus',
    );
    const submit = manager.locator('.key-submit-button');
    assert.equal(await submit.isDisabled(), true);
    await name.fill('   ');
    await manager.locator('input[type=password]').fill('sk-preview-12345678');
    assert.equal(await submit.isDisabled(), true, 'a blank name keeps submit disabled');
    await name.fill('x'.repeat(45));
    assert.equal((await name.inputValue()).length, 40, 'the name stops at 40 characters');
    await name.fill('测试 Key');
    await shot(page, 'key-manager-add-zh', { x: 24, y: 24, width: 328, height: 328 });
    await submit.click();
    const card = page.locator('.quota-card:not(.key-manager-card)');
    await card.waitFor();
    assert.equal(await card.locator('.key-profile-trigger__name').textContent(), '测试 Key');

    await card.locator('.key-profile-trigger').click();
    await manager.waitFor();
    assert.equal(await manager.locator('.key-profile-row').count(), 3);
    const row = manager.locator('.key-profile-row', { hasText: '测试 Key' });
    assert.match(await row.getAttribute('class'), /key-profile-row--active/);
    assert.equal(await row.locator('.key-profile-select').getAttribute('aria-label'), '测试 Key，当前使用');
    await row.getByRole('button', { name: '管理 测试 Key' }).click();
    await row.getByRole('button', { name: '重命名 测试 Key' }).click();
    const renameField = manager.locator('input[type=text]');
    assert.equal(await renameField.inputValue(), '测试 Key');
    assert.equal(await manager.locator('input[type=password]').count(), 0);
    await renameField.fill('  Renamed  ');
    await manager.locator('.key-submit-button').click();
    await manager.locator('.key-profile-list').waitFor();
    assert.equal(await manager.locator('.key-profile-row--active .key-profile-select__name').textContent(), 'Renamed');
    await shot(page, 'key-manager-zh', { x: 24, y: 24, width: 328, height: 328 });
    await assertClean(page, watch);
    await page.close();
  });

  it('deleting asks first; a cancelled confirmation sends nothing', async () => {
    const { page } = await harness.previewPage();
    await page.click('.quota-orb');
    await page.locator('.key-profile-trigger').click();
    const manager = page.locator('.key-manager-card');
    const row = manager.locator('.key-profile-row', { hasText: '绘图 Key' });
    await row.getByRole('button', { name: '管理 绘图 Key' }).click();
    const messages = [];
    page.once('dialog', (dialog) => {
      messages.push(dialog.message());
      void dialog.dismiss();
    });
    await row.getByRole('button', { name: '删除 绘图 Key' }).click();
    assert.deepEqual(messages, ['确定删除\u201c绘图 Key\u201d吗？此操作会同时删除系统凭据。']);
    assert.equal(await manager.locator('.key-row-menu').count(), 1, 'menu stays open');
    page.once('dialog', (dialog) => void dialog.accept());
    await row.getByRole('button', { name: '删除 绘图 Key' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.key-profile-row').length === 1);
    await page.close();
  });

  it('reduced motion: no endless motion, the collapse without crossfade, a short release', async (t) => {
    const { page, watch } = await harness.clockPage(t, { paused: true, media: { reducedMotion: 'reduce' } });
    const orb = page.locator('.quota-orb');
    await orb.waitFor();
    await page.clock.runFor(100);
    const still = () =>
      page.evaluate(() => ({
        ring: getComputedStyle(document.querySelector('.edge-ring__part')).getPropertyValue('--border-angle'),
        aurora: getComputedStyle(document.querySelector('.aurora')).transform,
      }));
    const styles = await still();
    await page.clock.runFor(5000);
    const later = await still();
    assert.deepEqual(styles, { ring: '0deg', aurora: 'none' });
    assert.deepEqual(later, styles);
    await page.click('.quota-orb');
    await page.clock.runFor(ORB_ACTIVATION_MS + 40);
    const card = page.locator('.quota-card');
    assert.equal(await card.count(), 1, 'no card after the click');
    assert.equal(await card.evaluate((el) => getComputedStyle(el).animationName), 'none');
    await page.evaluate(() => {
      window.__fades = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('.quota-card--collapsing, .widget-crossfade__orb .quota-orb')) {
          window.__fades.push(getComputedStyle(el).animationName);
        }
      }).observe(document.getElementById('root'), { childList: true, subtree: true });
    });
    await page.mouse.move(150, 150, { steps: 3 });
    await page.mouse.move(400, 390, { steps: 3 });
    await page.clock.runFor(LEAVE_DELAY_MS + 40);
    assert.equal(await card.count(), 0, 'the card stayed after the pointer left');
    // The crossfade state lasts 0 ms and fades nothing.
    assert.ok(
      (await page.evaluate(() => window.__fades)).every((name) => name === 'none'),
      'no fading',
    );
    await page.dblclick('.quota-orb');
    await page.clock.runFor(20);
    assert.equal(await page.locator('.black-hole').count(), 1, 'no release');
    assert.equal(await page.locator('.black-hole-whirl').isVisible(), false);
    assert.equal(await page.locator('.black-hole-token').first().isVisible(), false);
    assert.equal(await page.locator('.black-hole-core').isVisible(), true);
    // The release lasts 180 ms here, 780 ms with motion.
    await page.clock.runFor(300);
    assert.equal(await page.locator('.black-hole').count(), 0, 'the release is not short');
    await assertClean(page, watch);
    await page.close();
  });
});

describe('with a desktop shell (scripted)', () => {
  it('loads under the CSP: the module script runs, no violation; an inline script is refused', async () => {
    const { page, watch } = await harness.nativePage();
    await page.locator('.quota-orb').waitFor();
    assert.deepEqual(await watch.violations(), []);
    // Proof that the policy is in force: an inline script added now is blocked and reported.
    const inlineRan = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      const refused = new Promise((resolve) => document.addEventListener('securitypolicyviolation', resolve));
      document.body.append(script);
      // A script that is let in runs as it is added; a refused one is told by an event.
      if (window.__inlineRan !== true) await refused;
      return window.__inlineRan === true;
    });
    assert.equal(inlineRan, false, 'the CSP header is in force');
    assert.ok((await watch.violations()).length >= 1, 'the refusal is reported');
    const log = await page.evaluate(() => window.__fakeNative.log);
    assert.deepEqual(
      log.find((m) => m.command === 'refresh_snapshot'),
      { kind: 'command', command: 'refresh_snapshot', args: {} },
    );
    assert.deepEqual(
      watch.errors.filter((e) => !e.includes('Content Security Policy')),
      [],
    );
    await page.close();
  });

  it('orb, card and error state in Chinese', async () => {
    const { page, watch } = await harness.nativePage();
    await page.locator('.quota-orb').waitFor();
    await settled(page);
    await shot(page, 'orb-zh', ORB_CLIP);
    await page.click('.quota-orb');
    await page.locator('.quota-card').waitFor();
    // expand_widget carried the work area, and the anchor was computed before it.
    const expand = await page.evaluate(() => window.__fakeNative.log.find((m) => m.command === 'expand_widget'));
    assert.deepEqual(expand.args, { workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } } });
    assert.equal(await page.getAttribute('html', 'data-widget-anchor'), 'top-left');
    await settled(page);
    assert.equal(await page.locator('.today').textContent(), '今日消费 $1.28 · 1,234 次请求');
    await shot(page, 'card-zh');
    await assertClean(page, watch);
    await page.close();

    const error = await harness.nativePage({ snapshot: failureSnapshot('invalid_key', 'API Key is invalid.') });
    await error.page.locator('.quota-orb .orb-unavailable').waitFor();
    await shot(error.page, 'orb-error-zh', ORB_CLIP);
    await error.page.click('.quota-orb');
    const block = error.page.locator('.error-state');
    await block.waitFor();
    await settled(error.page);
    assert.equal(await block.locator('.error-state__title').textContent(), 'API Key 无效');
    assert.equal(await block.locator('.error-action-button').textContent(), '重新连接');
    await shot(error.page, 'error-zh');
    await error.page.close();
  });

  it('English texts after a language event; the document language stays zh-CN', async () => {
    const { page, watch } = await harness.nativePage();
    await page.locator('.quota-orb').waitFor();
    await page.evaluate(() => {
      const english = { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'en' };
      window.__fakeNative.preferences = english;
      // The native side delivers events this way (docs/bridge.md).
      window.__velaro.emit('preferences-changed', JSON.stringify(english));
    });
    await page.waitForFunction(() =>
      document.querySelector('.quota-orb')?.getAttribute('aria-label')?.startsWith('Available'),
    );
    assert.equal(await page.locator('.quota-orb').getAttribute('aria-label'), 'Available balance · USD $24.9');
    await shot(page, 'orb-en', ORB_CLIP);
    await page.click('.quota-orb');
    const card = page.locator('.quota-card');
    await card.waitFor();
    await settled(page);
    assert.equal(await card.locator('.eyebrow').textContent(), 'Available balance · USD');
    assert.equal(await card.locator('.today').textContent(), 'Today $1.28 · 1,234 requests');
    assert.equal(await card.locator('.month-metric__label').textContent(), 'This month · through 7/14');
    assert.equal(await card.locator('.month-metric__week').textContent(), 'Last 7 days $8.74');
    assert.equal(await card.locator('.pin-button').getAttribute('aria-label'), 'Disable always on top');
    assert.equal(await card.locator('.home-link').getAttribute('aria-label'), 'Open Velaro main site');
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    await shot(page, 'card-en');
    // The tray's manage-keys item.
    await page.evaluate(() => window.__velaro.emit('manage-api-keys-requested', 'null'));
    const manager = page.locator('.key-manager-card');
    await manager.waitFor();
    await settled(page);
    assert.equal(await manager.locator('.key-manager-title__sub').textContent(), '1 securely saved');
    assert.equal(await manager.locator('.key-profile-select').getAttribute('aria-label'), '主账号，Active');
    await shot(page, 'key-manager-en');
    await assertClean(page, watch);
    await page.close();

    const error = await harness.nativePage({
      preferences: { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'en' },
      snapshot: failureSnapshot('unavailable', 'Velaro is temporarily unavailable.'),
    });
    await error.page.locator('.quota-orb').waitFor();
    await error.page.click('.quota-orb');
    const block = error.page.locator('.error-state');
    await block.waitFor();
    await settled(error.page);
    assert.equal(await block.locator('.error-state__title').textContent(), 'Temporarily unavailable');
    assert.equal(await block.locator('.error-action-button').textContent(), 'Refresh');
    await shot(error.page, 'error-en');
    await error.page.close();
  });

  it('a change of the usage indicator is announced: its text, inside its live region, changes', async (t) => {
    const { page, watch } = await harness.clockPage(t, { native: {} });
    await page.locator('.quota-orb').waitFor();
    await page.click('.quota-orb');
    await page.locator('.quota-card .usage-indicator--ok').waitFor();
    // A screen reader reads out changed text of a live region, not a changed label.
    const spoken = () =>
      page.evaluate(() => {
        const indicator = document.querySelector('.usage-indicator');
        return { live: indicator.closest('[role="status"], [aria-live]') !== null, text: indicator.textContent };
      });
    assert.deepEqual(await spoken(), { live: true, text: '数据已同步' });
    await page.evaluate(() => (window.__fakeNative.snapshot = { ...window.__fakeNative.snapshot, status: 'stale' }));
    // Past the time in which a forced refresh joins the last one.
    await page.clock.fastForward(FORCED_REFRESH_JOIN_MS);
    await page.evaluate(() => window.__velaro.emit('refresh-requested', 'null'));
    await page.locator('.quota-card .usage-indicator--stale').waitFor();
    assert.deepEqual(await spoken(), { live: true, text: '数据已过期' });
    await assertClean(page, watch);
    await page.close();
  });

  const unread = [
    // [what the store holds for the active profile, the card's name, its eyebrow]
    ['a euro reading', { unit: 'EUR' }, 'Available balance · EUR'],
    ['nothing', null, 'Available balance'],
  ];
  for (const [scene, stored, title] of unread) {
    it(`no reading could be made, the store holding ${scene}: "${title}"`, async () => {
      const balances = stored
        ? { [SAMPLE_SETTINGS.activeProfileId]: { balance: 12.4, readAt: '2026-07-14T05:00:00Z', ...stored } }
        : {};
      const { page, watch } = await harness.nativePage({
        preferences: { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'en' },
        failing: ['refresh_snapshot', 'get_snapshot'],
        answers: { get_profile_balances: { balances } },
      });
      await openCard(page);
      assert.equal(await page.locator('.quota-card').getAttribute('aria-label'), title);
      assert.equal(await page.locator('.quota-card .eyebrow').textContent(), title);
      await page.close();
      assert.deepEqual(watch.errors, []);
    });
  }

  it("follows the desktop's light or dark preference while it runs", async () => {
    const { page, watch } = await harness.nativePage({}, { colorScheme: 'light' });
    await openCard(page);
    // The face's colour as drawn (its luminance, 0..1) and the ink of the figures.
    const looks = () =>
      page.evaluate(() => {
        const [r, g, b] = getComputedStyle(document.querySelector('.quota-card'))
          .backgroundColor.match(/[\d.]+/g)
          .map(Number);
        return { face: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255, ink: getComputedStyle(document.body).color };
      });
    const light = await looks();
    await page.emulateMedia({ colorScheme: 'dark' });
    const dark = await looks();
    await page.emulateMedia({ colorScheme: 'light' });
    assert.ok(light.face > 0.9 && dark.face < 0.15, `faces ${light.face} (light), ${dark.face} (dark)`);
    assert.notEqual(dark.ink, light.ink);
    assert.deepEqual(await looks(), light, 'back to the light palette');
    await assertClean(page, watch);
    await page.close();
  });

  it('locked: no controls on the card', async () => {
    const { page } = await harness.nativePage({
      preferences: { locked: true, alwaysOnTop: true, stayExpanded: true, language: 'zh-CN' },
    });
    const card = page.locator('.quota-card');
    await card.waitFor();
    assert.equal(await card.locator('.card-actions').count(), 0);
    await page.close();
  });
});
