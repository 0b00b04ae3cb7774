import { describe, expect, it } from 'vitest';
import { formatCompactMoney, orbShowsBalance, parseRfc3339 } from '../src/format';
import { statusText } from '../src/i18n/texts';
import type { Language } from '../src/models';
import shared from '../../tests/cases/panel_label.json';
import { snapshot } from './scripted-bridge';

interface PanelLabelCase {
  name: string;
  status: string;
  balance: number | null;
  updatedAt?: string;
  now?: string;
  en: string;
  'zh-CN': string;
}

// The native panel label reads the same table (tests/app/panel_texts_test.cpp).
const cases = shared.cases as PanelLabelCase[];
const defaultTime = '2026-07-14T08:00:00+00:00';

// What the orb shows: its figure, or the status word it reads out in its place.
function orbText(c: PanelLabelCase, language: Language): string {
  const reading = snapshot({ status: c.status, balance: c.balance, updatedAt: c.updatedAt ?? defaultTime });
  const now = parseRfc3339(c.now ?? defaultTime)!;
  const figure = formatCompactMoney(reading.balance);
  return figure !== null && orbShowsBalance(reading, now) ? figure : statusText(language, reading.status).title;
}

describe('the panel label is the orb text', () => {
  it('has cases to follow', () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(orbText(c, 'en')).toBe(c.en);
    expect(orbText(c, 'zh-CN')).toBe(c['zh-CN']);
  });
});
