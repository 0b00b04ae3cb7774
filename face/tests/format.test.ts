import { describe, expect, it } from 'vitest';
import {
  formatAsOfDate,
  formatCompactMoney,
  formatMoney,
  formatRequestCount,
  isExpiredStale,
  needsReconnecting,
  orbMetricSizeClass,
  orbShowsBalance,
  parseRfc3339,
  primaryFigure,
  primaryMetricSizeClass,
  showsBalance,
  statusIcon,
} from '../src/format';
import { snapshot } from './scripted-bridge';

describe('formatMoney', () => {
  it.each([
    [0, '$0.00'],
    [24.86, '$24.86'],
    [1234.56, '$1234.56'],
    [1234.5, '$1234.50'],
    [100.5, '$100.50'],
    [2.675, '$2.67'],
    [2.685, '$2.69'],
    [1.005, '$1.00'],
    [null, '--'],
    [undefined, '--'],
    [Number.NaN, '--'],
    [Number.POSITIVE_INFINITY, '--'],
    [-1, '--'],
    [1e21, '$1000000000000000000000.00'],
  ])('%s gives %s', (value, text) => {
    expect(formatMoney(value as number | null, 'USD')).toBe(text);
  });
});

describe('formatCompactMoney', () => {
  it.each([
    [0, '$0.00'],
    [9.994, '$9.99'],
    [9.999, '$10.00'],
    [24.86, '$24.9'],
    [99.94, '$99.9'],
    [100, '$100'],
    [100.5, '$101'],
    [999.4, '$999'],
    [999.5, '$1.0k'],
    [9500, '$9.5k'],
    [9999, '$10.0k'],
    [12345, '$12k'],
    [999499, '$999k'],
    [999500, '$1.0m'],
    [12345678, '$12m'],
    [250_000_000, '$250m'],
    [null, null],
    [Number.NaN, null],
    [-1, null],
  ])('%s gives %s', (value, text) => {
    expect(formatCompactMoney(value as number | null, 'USD')).toBe(text);
  });
});

describe('formatAsOfDate', () => {
  it.each([
    ['2026-07-14', 'zh-CN', '7/14'],
    ['2026-07-04', 'en', '7/4'],
    ['2026-12-01', 'en', '12/1'],
    ['2026-7-14', 'en', 'today'],
    ['2026-7-14', 'zh-CN', '今日'],
    [null, 'en', 'today'],
    [null, 'zh-CN', '今日'],
    [' 2026-07-14', 'en', 'today'],
    ['2026-07-14T00:00', 'en', 'today'],
  ])('%s in %s gives %s', (value, language, text) => {
    expect(formatAsOfDate(value, language as 'en' | 'zh-CN')).toBe(text);
  });
});

describe('size classes', () => {
  it.each([
    [999.99, '999.99', null],
    [1234.56, '1234.56', 'primary-metric--small'],
    [9999.99, '9999.99', 'primary-metric--small'],
    [999999.99, '999999.99', 'primary-metric--small'],
    [1000000, '1000000.00', 'primary-metric--tiny'],
    [1234567.89, '1234567.89', 'primary-metric--tiny'],
  ])('primary figure of %s', (balance, figure, cls) => {
    expect(primaryFigure(balance, 'USD')).toBe(figure);
    expect(primaryMetricSizeClass(figure, '$')).toBe(cls);
    expect(primaryMetricSizeClass(figure, '€')).toBe(cls);
  });

  // A code before the figure takes the room of as many digits.
  it.each([
    ['12.40', 'CHF', 'primary-metric--small'],
    ['9.87', 'X', null],
    ['12.40', 'CREDITSX', 'primary-metric--tiny'],
    ['1234567.89', 'CREDITSX', 'primary-metric--least'],
  ])('primary figure %s after the code %s', (figure, sign, cls) => {
    expect(primaryMetricSizeClass(figure, sign)).toBe(cls);
  });

  it.each([
    ['$24.9', null],
    ['$10.00', 'orb-metric--small'],
    ['$999', null],
    ['$1.0k', null],
  ])('orb figure %s', (figure, cls) => {
    expect(orbMetricSizeClass(figure)).toBe(cls);
  });
});

describe('formatRequestCount', () => {
  it.each([
    [1234, '1,234'],
    [20, '20'],
    [0, '0'],
    [null, '0'],
    [1234567, '1,234,567'],
    [100, '100'],
    [1000, '1,000'],
  ])('%s is written %s', (value, text) => {
    expect(formatRequestCount(value as number | null)).toBe(text);
  });
});

describe('stale rule', () => {
  const updated = '2026-07-14T08:00:00+00:00';
  const base = Date.parse('2026-07-14T08:00:00Z');
  const stale = snapshot({ status: 'stale', updatedAt: updated });

  it('29 minutes: figures; 31 minutes: status; exactly 30: not yet expired', () => {
    expect(isExpiredStale(stale, base + 29 * 60_000)).toBe(false);
    expect(showsBalance(stale, base + 29 * 60_000)).toBe(true);
    expect(isExpiredStale(stale, base + 30 * 60_000)).toBe(false);
    expect(isExpiredStale(stale, base + 31 * 60_000)).toBe(true);
    expect(showsBalance(stale, base + 31 * 60_000)).toBe(false);
  });

  it('an unreadable updatedAt counts as expired', () => {
    expect(isExpiredStale(snapshot({ status: 'stale', updatedAt: 'yesterday' }), base)).toBe(true);
  });

  it('other statuses never expire', () => {
    expect(isExpiredStale(snapshot({ status: 'ok', updatedAt: 'x' }), base)).toBe(false);
  });

  it('"ok" with a null balance shows a status', () => {
    expect(showsBalance(snapshot({ balance: null }), base)).toBe(false);
  });

  it('the orb needs a compact text too', () => {
    expect(orbShowsBalance(snapshot({ balance: -5 }), base)).toBe(false);
    expect(showsBalance(snapshot({ balance: -5 }), base)).toBe(true);
    expect(orbShowsBalance(snapshot(), base)).toBe(true);
  });
});

describe('parseRfc3339', () => {
  it.each([
    ['2026-07-14T08:00:00+00:00', Date.UTC(2026, 6, 14, 8)],
    ['2026-07-14T08:00:00Z', Date.UTC(2026, 6, 14, 8)],
    ['2026-07-14T08:00:00.123456789+00:00', Date.UTC(2026, 6, 14, 8) + 123.456789],
    ['2026-07-14T16:00:00+08:00', Date.UTC(2026, 6, 14, 8)],
    ['2026-07-14T03:00:00-05:00', Date.UTC(2026, 6, 14, 8)],
    ['2026-02-30T00:00:00Z', null],
    ['2026-07-14', null],
    ['', null],
  ])('%s', (text, ms) => {
    const parsed = parseRfc3339(text);
    if (ms === null) expect(parsed).toBeNull();
    else expect(parsed).toBeCloseTo(ms, 3);
  });
});

describe('status helpers', () => {
  it.each([
    ['invalid_key', true, 'warning'],
    ['access_denied', true, 'warning'],
    ['key_disabled', true, 'warning'],
    ['not_connected', true, 'warning'],
    ['format_changed', false, 'warning'],
    ['unavailable', false, 'cloud'],
    ['stale', false, 'clock'],
    ['ok', false, 'warning'],
  ])('%s', (status, reconnect, icon) => {
    expect(needsReconnecting(status)).toBe(reconnect);
    expect(statusIcon(status)).toBe(icon);
  });
});
