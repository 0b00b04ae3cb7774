import { describe, expect, it } from 'vitest';
import {
  joinsForcedRefresh,
  mergeSnapshot,
  pollPeriod,
  serviceWaitMs,
  translateKnownText,
} from '../src/controller/rules';
import { applyPreferences, normalizeLanguage } from '../src/models';
import { failureSnapshot, snapshot } from './scripted-bridge';

describe('pollPeriod', () => {
  it('walks 300 s, then 30 s doubling up to 1800 s', () => {
    const seconds = Array.from({ length: 11 }, (_, n) => pollPeriod(n) / 1000);
    expect(seconds).toEqual([300, 30, 60, 120, 240, 480, 960, 1800, 1800, 1800, 1800]);
    expect(pollPeriod(10_000)).toBe(1_800_000);
  });

  it.each<[string, number, number, number]>([
    ['a wait longer than the good period', 0, 420_000, 420_000],
    ['a wait shorter than the good period', 0, 60_000, 300_000],
    ['a wait longer than the back-off', 2, 600_000, 600_000],
    ['a wait shorter than the back-off', 3, 10_000, 120_000],
    ['a wait beyond the longest back-off', 9, 3_600_000, 3_600_000],
  ])('%s: the longer of the two', (_name, failureCount, waitMs, period) => {
    expect(pollPeriod(failureCount, waitMs)).toBe(period);
  });
});

describe('serviceWaitMs', () => {
  it.each<[string, unknown, number]>([
    ['no key', undefined, 0],
    ['null', null, 0],
    ['120 s', 120, 120_000],
    ['zero', 0, 0],
    ['negative', -5, 0],
    ['not a number', '120', 0],
    ['infinite', Infinity, 0],
  ])('%s', (_name, value, ms) => {
    const reading = failureSnapshot('unavailable');
    expect(serviceWaitMs(value === undefined ? reading : { ...reading, retryAfterSeconds: value as number })).toBe(ms);
  });
});

describe('joinsForcedRefresh', () => {
  const at = 100_000;
  it.each<[string, Parameters<typeof joinsForcedRefresh>[0], string, boolean]>([
    ['none before', null, 'a', false],
    ['one in flight', { profileId: 'a', keyEpoch: 2, answeredAt: null }, 'a', true],
    ['one answered 999 ms ago', { profileId: 'a', keyEpoch: 2, answeredAt: at - 999 }, 'a', true],
    ['one answered 1000 ms ago', { profileId: 'a', keyEpoch: 2, answeredAt: at - 1000 }, 'a', false],
    ['one in flight for another profile', { profileId: 'b', keyEpoch: 2, answeredAt: null }, 'a', false],
    ['one answered just now for another profile', { profileId: 'b', keyEpoch: 2, answeredAt: at }, 'a', false],
    ['one in flight begun with the key used before', { profileId: 'a', keyEpoch: 1, answeredAt: null }, 'a', false],
    ['one answered just now with the key used before', { profileId: 'a', keyEpoch: 1, answeredAt: at }, 'a', false],
  ])('%s', (_name, last, profileId, joins) => {
    expect(joinsForcedRefresh(last, profileId, 2, at)).toBe(joins);
  });
});

describe('mergeSnapshot', () => {
  const good = snapshot({ updatedAt: '2026-07-14T08:00:00+00:00' });

  it.each(['ok', 'invalid_key', 'access_denied', 'key_disabled', 'not_connected'])(
    '%s replaces the previous snapshot',
    (status) => {
      const next = status === 'ok' ? snapshot({ balance: 3 }) : failureSnapshot(status);
      expect(mergeSnapshot(good, next)).toBe(next);
    },
  );

  it.each(['unavailable', 'format_changed', 'stale', 'something_new'])(
    '%s keeps the last figures, marked stale, with the old updatedAt',
    (status) => {
      const next = failureSnapshot(status, 'Velaro is temporarily unavailable.');
      expect(mergeSnapshot(good, next)).toEqual({
        ...good,
        status: 'stale',
        message: 'Velaro is temporarily unavailable.',
        updatedAt: '2026-07-14T08:00:00+00:00',
      });
    },
  );

  it('stale over stale keeps the first updatedAt', () => {
    const once = mergeSnapshot(good, failureSnapshot('unavailable'));
    const twice = mergeSnapshot(once, failureSnapshot('unavailable'));
    expect(twice.updatedAt).toBe(good.updatedAt);
    expect(twice.balance).toBe(good.balance);
  });

  it('without usable previous figures the next snapshot stands', () => {
    const next = failureSnapshot('unavailable');
    expect(mergeSnapshot(null, next)).toBe(next);
    expect(mergeSnapshot(snapshot({ balance: null }), next)).toBe(next);
    expect(mergeSnapshot(failureSnapshot('not_connected'), next)).toBe(next);
  });
});

describe('preferences', () => {
  it.each([
    ['en', 'en'],
    ['zh-CN', 'zh-CN'],
    ['EN', 'zh-CN'],
    ['en-US', 'zh-CN'],
    ['fr', 'zh-CN'],
    [undefined, 'zh-CN'],
    [null, 'zh-CN'],
  ])('normalizeLanguage(%s) = %s', (value, language) => {
    expect(normalizeLanguage(value)).toBe(language);
  });

  it('a record is laid over the defaults and keeps fields the page does not use', () => {
    expect(applyPreferences({ locked: true, language: 'fr', extra: 1 })).toEqual({
      locked: true,
      alwaysOnTop: true,
      stayExpanded: false,
      language: 'zh-CN',
      extra: 1,
    });
    expect(applyPreferences(null)).toEqual({
      locked: false,
      alwaysOnTop: true,
      stayExpanded: false,
      language: 'zh-CN',
    });
  });

  it('known notices follow a language switch', () => {
    expect(translateKnownText('操作未完成，请稍后重试。', 'zh-CN', 'en')).toBe('The operation could not be completed.');
    expect(translateKnownText('API Key 无效', 'zh-CN', 'en')).toBe('Invalid API Key');
    expect(translateKnownText('other', 'zh-CN', 'en')).toBe('other');
  });
});
