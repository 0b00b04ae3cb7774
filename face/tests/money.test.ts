import { describe, expect, it } from 'vitest';
import { formatCompactMoney, formatMoney, moneySign, primaryFigure } from '../src/format';
import shared from '../../tests/cases/money.json';

interface MoneyCase {
  name: string;
  unit: string;
  value: number | null;
  money: string;
  compact: string | null;
  sign: string;
}

// The native panel and notifications read the same table (tests/app/money_text_test.cpp).
const cases = shared.cases as MoneyCase[];

describe('money in its own unit', () => {
  it('has cases to follow', () => {
    expect(cases.length).toBeGreaterThan(0);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(formatMoney(c.value, c.unit)).toBe(c.money);
    expect(formatCompactMoney(c.value, c.unit)).toBe(c.compact);
    expect(moneySign(c.unit)).toBe(c.sign);
    // The card's large figure, drawn after its sign, has the same digits.
    if (c.value !== null && c.value >= 0) expect(c.money.endsWith(primaryFigure(c.value, c.unit))).toBe(true);
  });
});
