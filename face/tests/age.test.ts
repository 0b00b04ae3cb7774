import { describe, expect, it } from 'vitest';
import { ageRedrawDelay, formatAge, profileBalanceLine } from '../src/format';

const NOW = Date.parse('2026-07-14T12:00:00Z');
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const before = (ms: number) => new Date(NOW - ms).toISOString();

describe('formatAge', () => {
  it.each([
    ['now', before(0), 'just now', '刚刚'],
    ['59.999 s', before(MINUTE - 1), 'just now', '刚刚'],
    ['1 min', before(MINUTE), '1 min ago', '1 分钟前'],
    ['59 min 59 s', before(HOUR - SECOND), '59 min ago', '59 分钟前'],
    ['1 h', before(HOUR), '1 h ago', '1 小时前'],
    ['3 h 59 min', before(4 * HOUR - MINUTE), '3 h ago', '3 小时前'],
    ['23 h 59 min', before(DAY - MINUTE), '23 h ago', '23 小时前'],
    ['24 h', before(DAY), '1 d ago', '1 天前'],
    ['45 d', before(45 * DAY + 5 * HOUR), '45 d ago', '45 天前'],
    ['ahead of the clock', before(-10 * MINUTE), 'just now', '刚刚'],
    ['with an offset instead of Z', '2026-07-14T17:00:00+08:00', '3 h ago', '3 小时前'],
  ])('%s', (_, readAt, en, zh) => {
    expect(formatAge(readAt, NOW, 'en')).toBe(en);
    expect(formatAge(readAt, NOW, 'zh-CN')).toBe(zh);
  });

  it.each(['', 'yesterday', '2026-07-14'])('no time in %j: null', (text) => {
    expect(formatAge(text, NOW, 'en')).toBeNull();
  });
});

describe('profileBalanceLine', () => {
  it.each([
    [{ balance: 12.4, unit: 'USD', readAt: before(3 * HOUR) }, 'en', '$12.40 · 3 h ago'],
    [{ balance: 12.4, unit: 'USD', readAt: before(3 * HOUR) }, 'zh-CN', '$12.40 · 3 小时前'],
    [{ balance: 0, unit: 'EUR', readAt: before(2 * MINUTE) }, 'en', '€0.00 · 2 min ago'],
    [{ balance: 12.4, unit: 'USD', readAt: 'garbled' }, 'en', '$12.40'],
  ] as const)('%j in %s', (stored, language, text) => {
    expect(profileBalanceLine(stored, NOW, language)).toBe(text);
  });
});

describe('when the ages are drawn again', () => {
  it.each([
    ['"just now" turns "1 min" a minute after the reading', [before(20 * SECOND)], null, 40 * SECOND],
    ['minutes turn each minute', [before(3 * MINUTE + 15 * SECOND)], null, 45 * SECOND],
    ['hours turn each hour', [before(3 * HOUR + 10 * MINUTE)], null, 50 * MINUTE],
    ['days turn each day', [before(2 * DAY + 4 * HOUR)], null, 20 * HOUR],
    ['a time ahead of the clock reads "just now" until a minute after it', [before(-10 * MINUTE)], null, 11 * MINUTE],
    ['the earliest of several rows', [before(2 * DAY), before(5 * MINUTE + 50 * SECOND)], null, 10 * SECOND],
    // Minutes turning half a minute apart: still once a minute.
    [
      'never sooner than a minute after the last redraw',
      [before(2 * MINUTE + 30 * SECOND)],
      NOW - 10 * SECOND,
      50 * SECOND,
    ],
    ['a later change is not brought forward by the minute', [before(3 * HOUR)], NOW - 30 * SECOND, HOUR],
  ])('%s', (_, readAts, lastRedraw, delay) => {
    expect(ageRedrawDelay(readAts, NOW, lastRedraw)).toBe(delay);
  });

  it.each([
    ['no row', []],
    ['no time in any row', ['garbled', '']],
  ])('%s: no redraw at all', (_, readAts) => {
    expect(ageRedrawDelay(readAts, NOW, null)).toBeNull();
  });
});
