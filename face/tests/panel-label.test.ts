import { describe, expect, it } from 'vitest';
import { parseRfc3339 } from '../src/format';
import type { Language } from '../src/models';
import shared from '../../tests/cases/panel_label.json';
import { orbText } from '../src/views/QuotaOrb';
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

function caseText(c: PanelLabelCase, language: Language): string {
  const reading = snapshot({ status: c.status, balance: c.balance, updatedAt: c.updatedAt ?? defaultTime });
  return orbText(reading, parseRfc3339(c.now ?? defaultTime)!, language);
}

describe('the panel label is the orb text', () => {
  it('has cases to follow', () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(caseText(c, 'en')).toBe(c.en);
    expect(caseText(c, 'zh-CN')).toBe(c['zh-CN']);
  });
});
