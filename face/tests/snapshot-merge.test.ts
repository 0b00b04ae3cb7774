import { describe, expect, it } from 'vitest';
import { mergeSnapshot } from '../src/controller/rules';
import { parseRfc3339 } from '../src/format';
import type { BalanceSnapshot } from '../src/models';
import shared from '../../tests/cases/snapshot_merge.json';
import { orbText } from '../src/views/QuotaOrb';

interface Reading {
  status: string;
  balance?: number | null;
  todayCost?: number | null;
  updatedAt: string;
  message?: string | null;
}

interface MergeCase {
  name: string;
  readings: Reading[];
  now: string;
  shown: Required<Omit<Reading, 'balance' | 'todayCost' | 'message'>> & {
    balance: number | null;
    todayCost: number | null;
    message: string | null;
    en: string;
    'zh-CN': string;
  };
}

// The native panel merges with the same table (tests/app/snapshot_merge_test.cpp).
const cases = shared.cases as MergeCase[];

// The fields a case leaves out are empty, as in a failed reading.
function fromReading(r: Reading): BalanceSnapshot {
  return {
    balance: r.balance ?? null,
    unit: 'USD',
    todayCost: r.todayCost ?? null,
    todayRequests: null,
    monthCost: null,
    last7DaysCost: null,
    asOfDate: null,
    mode: null,
    updatedAt: r.updatedAt,
    status: r.status,
    message: r.message ?? null,
  };
}

describe('a sequence of readings, merged as they arrive', () => {
  it('has cases to follow', () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const shown = c.readings.map(fromReading).reduce<BalanceSnapshot | null>(mergeSnapshot, null)!;
    const { en, 'zh-CN': zh, ...fields } = c.shown;
    expect({
      status: shown.status,
      balance: shown.balance,
      todayCost: shown.todayCost,
      updatedAt: shown.updatedAt,
      message: shown.message,
    }).toEqual(fields);
    const now = parseRfc3339(c.now)!;
    expect(orbText(shown, now, 'en')).toBe(en);
    expect(orbText(shown, now, 'zh-CN')).toBe(zh);
  });
});
