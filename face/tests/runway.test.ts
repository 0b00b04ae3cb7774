import { describe, expect, it } from 'vitest';
import { runwayDays, runwayFigure, runwayLine } from '../src/format';
import shared from '../../tests/cases/runway.json';
import { snapshot } from './scripted-bridge';

interface RunwayCase {
  name: string;
  status: string;
  balance: number | null;
  last7DaysCost: number | null;
  figure: string | null;
  en: string | null;
  'zh-CN': string | null;
}

// The native side's warning reads the same table (tests/service/runway_test.cpp).
const cases = shared.cases as RunwayCase[];

describe('runway at the 7-day pace', () => {
  it('has cases to follow', () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const days = runwayDays(snapshot({ status: c.status, balance: c.balance, last7DaysCost: c.last7DaysCost }));
    if (c.figure === null) {
      expect(days).toBeNull();
      return;
    }
    expect(days).not.toBeNull();
    expect(runwayFigure(days!)).toBe(c.figure);
    expect(runwayLine(days!, 'en')).toBe(c.en);
    expect(runwayLine(days!, 'zh-CN')).toBe(c['zh-CN']);
  });

  // Every pair of cent amounts up to $20: the whole days are the exact quotient rounded down.
  // Four million readings take seconds on a busy machine: the test's own limit only stops a hang.
  it('counts whole days of cent amounts exactly', { timeout: 120_000 }, () => {
    const wrong: string[] = [];
    for (let balanceCents = 0; balanceCents <= 2000 && wrong.length < 5; balanceCents++) {
      for (let spentCents = 1; spentCents <= 2000 && wrong.length < 5; spentCents++) {
        const reading = snapshot({ status: 'ok', balance: balanceCents / 100, last7DaysCost: spentCents / 100 });
        const days = runwayDays(reading);
        const exact = Math.floor((7 * balanceCents) / spentCents);
        if (days === null || Math.floor(days) !== exact) wrong.push(`${balanceCents}/${spentCents}: ${days}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});
