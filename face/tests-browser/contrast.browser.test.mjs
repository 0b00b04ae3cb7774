// Contrast of every text and icon on the orb, the card and the key manager, and of the
// history's chart, measured on the rendered pixels (contrast.mjs) under both palettes of the
// panels: the normal aurora and the warm one of the failure statuses, in the light design
// and the dark one (a desktop that prefers dark), each also dimmed where the page dims it
// (stale figures, the idle orb). The window is transparent, so the desktop shows through
// every translucent layer: each scene is measured over a white, a grey and a black desktop,
// and with the drifting aurora at both ends of its course and at rest.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { CHINESE, ENGLISH, ORB_CLIP, openCard, openHarness, shot } from './harness.mjs';
import { SAMPLE_SETTINGS, failureSnapshot, sampleSnapshot } from './fake-native.mjs';
import { describeMeasure, isLargeText, measureContrast, measureGraphics } from './contrast.mjs';

let harness;
before(async () => (harness = await openHarness()));
after(async () => harness?.close());

const DESKTOPS = ['#ffffff', '#808080', '#000000'];
// The ends of the aurora's drift, and the still aurora of reduced motion.
const AURORA_POSES = ['translate(-2%, -2%) scale(1.1)', 'translate(5%, 4%) scale(1.16) rotate(2deg)', 'none'];

const minutesAgo = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
const STALE = sampleSnapshot({ status: 'stale', updatedAt: minutesAgo(5) });
const EXPIRED = sampleSnapshot({ status: 'stale', updatedAt: minutesAgo(31) });

const THREE_PROFILES = {
  activeProfileId: SAMPLE_SETTINGS.profiles[0].id,
  profiles: [
    ...SAMPLE_SETTINGS.profiles,
    {
      id: '9c1e5a7b-2d4f-4e6a-8b3c-5d7e9f1a2b3c',
      name: 'Drawing',
      createdAt: '2026-07-14T00:00:00+00:00',
      lastVerifiedAt: '2026-07-14T00:00:00+00:00',
    },
    {
      id: '3a2b1c0d-4e5f-4a6b-8c7d-9e0f1a2b3c4d',
      name: 'Spare',
      createdAt: '2026-07-14T00:00:00+00:00',
      lastVerifiedAt: null,
    },
  ],
};

/** The orb after the pointer has left it alone: dimmed. */
async function idleOrb(page) {
  await page.locator('.quota-orb.quota-orb--idle').waitFor();
}

async function keyManagerList(page) {
  await openCard(page);
  await page.click('.key-profile-trigger');
  await page.locator('.key-manager-card .key-profile-list').waitFor();
}

// 30 days of a history: a cost each day, a day without a reading, and money added once.
const HISTORY_DAYS = Array.from({ length: 30 }, (_, i) => {
  const date = new Date(Date.UTC(2026, 5, 15 + i)).toISOString().slice(0, 10);
  const cost = [0.62, 1.1, 0.47, 1.76, 2.05, 0.9][i % 6];
  const balance = i === 9 ? null : i < 20 ? 60 - i * 1.2 : 80 - i * 1.1;
  return { date, cost, balance };
});

async function historyOpen(page) {
  await openCard(page);
  await page.click('.history-button');
  await page.locator('.history-top-up').waitFor();
  // The measured marks, not the focus ring of the toggle.
  await page.evaluate(() => document.activeElement?.blur());
}

// The chart's graphics: each needs 3:1 against what is behind it.
const HISTORY_GRAPHICS = ['.history-bar__fill', '.history-line', '.history-point', '.history-top-up'];

// Each scene names some of the marks it must measure, so that a mark the measuring
// overlooks cannot pass unseen.
const CARD_FIGURES = [
  'p.eyebrow',
  'span.key-profile-trigger__name',
  'p.today',
  'p.month-metric__label',
  'p.month-metric__week',
  'span.home-link__direct',
  'icon in button.expand-button',
];
const STATUS_BLOCK = ['p.error-state__detail', 'span in button.error-action-button', 'icon in span.status-icon'];
const SCENES = [
  {
    scene: 'card, normal palette',
    native: { preferences: CHINESE },
    reach: openCard,
    panel: '.quota-card',
    includes: [...CARD_FIGURES, 'p.runway'],
  },
  {
    scene: 'card, normal palette, English',
    native: { preferences: ENGLISH },
    reach: openCard,
    panel: '.quota-card',
    includes: [...CARD_FIGURES, 'p.runway'],
  },
  {
    scene: 'card, stale figures (dimmed)',
    native: { snapshot: STALE },
    reach: openCard,
    panel: '.quota-card',
    includes: CARD_FIGURES,
  },
  {
    scene: 'card, expired figures: status block (dimmed)',
    native: { snapshot: EXPIRED },
    reach: openCard,
    panel: '.quota-card',
    includes: STATUS_BLOCK,
  },
  {
    scene: 'card, failure palette: unavailable',
    native: { snapshot: failureSnapshot('unavailable', 'down') },
    reach: openCard,
    panel: '.quota-card',
    includes: STATUS_BLOCK,
  },
  {
    scene: 'card, failure palette: invalid key',
    native: { snapshot: failureSnapshot('invalid_key', 'bad') },
    reach: openCard,
    panel: '.quota-card',
    includes: STATUS_BLOCK,
  },
  {
    scene: 'key manager: profile rows and a row menu',
    native: { settings: THREE_PROFILES },
    async reach(page) {
      await keyManagerList(page);
      await page.locator('.key-more-button').nth(1).click();
      await page.locator('.key-row-menu').waitFor();
    },
    panel: '.key-manager-card',
    includes: [
      'span.key-manager-title__sub',
      'small.key-profile-select__status',
      'span in p.key-list-secure-note',
      'icon in p.key-list-secure-note',
      'icon in button.key-row-menu__button.key-delete-button',
    ],
  },
  {
    scene: 'key manager: the add form with an error line',
    native: { settings: THREE_PROFILES, failing: ['add_api_key'] },
    async reach(page) {
      await keyManagerList(page);
      await page.click('.key-icon-button--primary');
      await page.fill('.key-input:not(.key-input--secret)', 'Team');
      await page.fill('.key-input--secret', 'sk-contrast-12345678');
      await page.click('.key-submit-button');
      await page.locator('.key-editor-error').waitFor();
      // The measured texts, not the caret or the focus ring of a field.
      await page.evaluate(() => document.activeElement?.blur());
    },
    panel: '.key-manager-card',
    includes: [
      'span.key-field__caption',
      'p.key-editor-error',
      'button.key-submit-button',
      'span in p.key-secure-note',
    ],
  },
  {
    scene: 'key manager: the rebind form',
    native: { settings: THREE_PROFILES },
    async reach(page) {
      await keyManagerList(page);
      await page.locator('.key-more-button').first().click();
      await page.locator('.key-row-menu__button').nth(1).click();
      await page.locator('.key-profile-banner').waitFor();
      await page.evaluate(() => document.activeElement?.blur());
    },
    panel: '.key-manager-card',
    includes: ['span.key-profile-banner__tile', 'span in span.key-profile-banner__text', 'span in p.key-secure-note'],
  },
  {
    scene: 'card, the history open',
    native: {
      preferences: ENGLISH,
      answers: {
        get_balance_history: { profileId: SAMPLE_SETTINGS.activeProfileId, unit: 'USD', days: HISTORY_DAYS },
      },
    },
    reach: historyOpen,
    panel: '.quota-card',
    graphics: HISTORY_GRAPHICS,
    includes: [
      'span.history-readout__title',
      'span.history-legend__item.history-legend__item--cost',
      'span in div.history-axis',
      'span.history-bar__fill',
      'svg.history-line',
      'span.history-top-up',
    ],
  },
  {
    scene: 'card, the history open, a day shown',
    native: {
      preferences: CHINESE,
      answers: {
        get_balance_history: { profileId: SAMPLE_SETTINGS.activeProfileId, unit: 'USD', days: HISTORY_DAYS },
      },
    },
    async reach(page) {
      await historyOpen(page);
      await page.hover('.history-bar:nth-child(20)');
      await page.locator('.history-readout__day').waitFor();
    },
    panel: '.quota-card',
    graphics: HISTORY_GRAPHICS,
    includes: ['span.history-readout__part', 'span.history-bar__fill', 'svg.history-line', 'span.history-top-up'],
  },
  { scene: 'idle orb, normal palette', native: {}, reach: idleOrb, panel: '.quota-orb', includes: ['span.orb-metric'] },
  {
    scene: 'idle orb, stale figure (dimmed)',
    native: { snapshot: STALE },
    reach: idleOrb,
    panel: '.quota-orb',
    includes: ['span.orb-metric'],
  },
  {
    scene: 'idle orb, expired figure: clock icon (dimmed)',
    native: { snapshot: EXPIRED },
    reach: idleOrb,
    panel: '.quota-orb',
    includes: ['icon in span.orb-unavailable'],
  },
  {
    scene: 'idle orb, failure palette: cloud icon',
    native: { snapshot: failureSnapshot('unavailable', 'down') },
    reach: idleOrb,
    panel: '.quota-orb',
    includes: ['icon in span.orb-unavailable'],
  },
];

// What each kind of mark needs: text 4.5:1 (large text 3:1), icons and graphics 3:1; when the system
// asks for more contrast, text 7:1 (large text 4.5:1).
const NEEDED = {
  'no-preference': { text: 4.5, largeText: 3, icon: 3 },
  more: { text: 7, largeText: 4.5, icon: 3 },
};

const neededFor = (needs, m) =>
  m.kind === 'icon' || m.kind === 'graphic'
    ? needs.icon
    : isLargeText(m.sizePx, m.weight)
      ? needs.largeText
      : needs.text;

/** Enabled buttons and status boxes whose own fill lets what is behind them through. */
const translucentControls = (page, rootSelector) =>
  page.evaluate((selector) => {
    const found = [];
    for (const el of document.querySelector(selector).querySelectorAll('button:enabled, [role="status"]')) {
      const fill = getComputedStyle(el).backgroundColor.match(/rgba\([^)]*,\s*([\d.]+)\)/);
      const opacity = Number(getComputedStyle(el).opacity);
      const alpha = fill ? Number(fill[1]) : 1;
      if ((alpha > 0 && alpha < 1) || opacity < 1)
        found.push(`${el.className}: fill alpha ${alpha}, opacity ${opacity}`);
    }
    return found;
  }, rootSelector);

describe('every text and icon stands out from what is behind it', () => {
  for (const [colorScheme, contrast] of [
    ['light', 'no-preference'],
    ['light', 'more'],
    ['dark', 'no-preference'],
    ['dark', 'more'],
  ]) {
    for (const { scene, native, reach, panel, includes, graphics = [] } of SCENES) {
      const name = `${scene}${colorScheme === 'dark' ? ', dark' : ''}${contrast === 'more' ? ', more contrast' : ''}`;
      it(name, async () => {
        // Reduced motion holds the aurora where it is put between the screenshots of a measure.
        const { page } = await harness.nativePage(native, { reducedMotion: 'reduce', contrast, colorScheme });
        await reach(page);
        const failures = [];
        const measured = new Set();
        for (const pose of AURORA_POSES) {
          for (const desktop of DESKTOPS) {
            const css = `html { background: ${desktop} !important; } .aurora { transform: ${pose} !important; }`;
            const setting = await page.addStyleTag({ content: css });
            const measures = await measureContrast(page, panel);
            if (graphics.length > 0) measures.push(...(await measureGraphics(page, panel, graphics)));
            for (const m of measures) {
              measured.add(m.what);
              const needed = neededFor(NEEDED[contrast], m);
              if (m.ratio < needed) failures.push(`aurora ${pose}, over ${desktop}: ${describeMeasure(m, needed)}`);
            }
            await setting.evaluate((el) => el.remove());
          }
        }
        assert.deepEqual(
          includes.filter((what) => !measured.has(what)),
          [],
          'marks left unmeasured',
        );
        await shot(
          page,
          `contrast-${scene.replace(/[^a-z]+/gi, '-')}-${colorScheme}-${contrast}`,
          panel === '.quota-orb' ? ORB_CLIP : undefined,
        );
        assert.deepEqual(failures, []);
        if (contrast === 'more') assert.deepEqual(await translucentControls(page, panel), [], 'solid controls');
        await page.close();
      });
    }
  }
});
