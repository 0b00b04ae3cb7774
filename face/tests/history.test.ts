import { describe, expect, it } from 'vitest';
import { balanceSegments, barHeights, dayText, topUpDays } from '../src/history';
import type { HistoryDay } from '../src/models';

/** Days from [cost, balance] pairs, dated 7/1 onwards. */
const days = (...pairs: [number | null, number | null][]): HistoryDay[] =>
  pairs.map(([cost, balance], i) => ({ date: `2026-07-${String(i + 1).padStart(2, '0')}`, cost, balance }));

describe('barHeights', () => {
  it.each([
    ['the highest cost fills the chart', [2, 1, 0.5, 4], [0.5, 0.25, 0.125, 1]],
    ['nothing spent: every bar on the baseline', [0, 0, 0], [0, 0, 0]],
    ['unknown costs on the baseline, the rest to the highest known', [null, 3, null, 1.5], [0, 1, 0, 0.5]],
    ['no cost known at all', [null, null], [0, 0]],
    ['a negative or non-finite cost counts as unknown', [-5, 2, Number.NaN, Number.POSITIVE_INFINITY], [0, 1, 0, 0]],
    ['no days', [], []],
  ] as [string, (number | null)[], number[]][])('%s', (_, costs, heights) => {
    expect(barHeights(days(...costs.map((c): [number | null, null] => [c, null])))).toEqual(heights);
  });
});

describe('topUpDays', () => {
  it.each([
    ['spending only lowers the balance: no top-up', [20, 19, 18.5], [false, false, false]],
    ['a rise is a top-up; the first day has nothing to compare with', [30, 10, 28, 27], [false, false, true, false]],
    [
      'a day without a reading is skipped: compared with the last day read',
      [10, null, null, 12],
      [false, false, false, true],
    ],
    ['lower than the day before the gap: no top-up', [10, null, 9], [false, false, false]],
    ['the first day read may come after days without one', [null, 5, 6], [false, false, true]],
    ['an unchanged balance is no top-up', [5, 5], [false, false]],
    ['a binary hair above the same amount is no top-up', [0.1 + 0.2, 0.3], [false, false]],
    ['a single cent more is one', [24.86, 24.87], [false, true]],
  ] as [string, (number | null)[], boolean[]][])('%s', (_, balances, marked) => {
    expect(topUpDays(days(...balances.map((b): [number, number | null] => [1, b])))).toEqual(marked);
  });
});

describe('balanceSegments', () => {
  it('runs from the lowest balance near the bottom to the highest near the top, at the columns\u2019 middles', () => {
    const rounded = (runs: { x: number; y: number }[][]) =>
      runs.map((run) => run.map((p) => ({ x: +p.x.toFixed(6), y: +p.y.toFixed(6) })));
    expect(rounded(balanceSegments(days([1, 10], [1, 20], [1, 15], [1, 10])))).toEqual([
      [
        { x: 0.125, y: 0.92 },
        { x: 0.375, y: 0.08 },
        { x: 0.625, y: 0.5 },
        { x: 0.875, y: 0.92 },
      ],
    ]);
  });

  it('breaks where a day has no reading; a lone day is a run of one point', () => {
    const runs = balanceSegments(days([1, 4], [1, 2], [1, null], [1, 3], [1, null], [1, null], [1, 2]));
    expect(runs.map((run) => run.map((p) => p.day))).toEqual([[0, 1], [3], [6]]);
    expect(runs.map((run) => run.map((p) => Math.round(p.x * 14)))).toEqual([[1, 3], [7], [13]]);
  });

  it.each([
    [
      'an unchanging balance runs through the middle',
      [
        [1, 7],
        [1, 7],
      ],
      [[0.5, 0.5]],
    ],
    [
      'no reading at all: no line',
      [
        [1, null],
        [1, null],
      ],
      [],
    ],
  ] as [string, [number, number | null][], number[][]][])('%s', (_, pairs, ys) => {
    expect(balanceSegments(days(...pairs)).map((run) => run.map((p) => p.y))).toEqual(ys);
  });
});

describe('dayText', () => {
  const day = (cost: number | null, balance: number | null): HistoryDay => ({ date: '2026-07-04', cost, balance });
  it.each([
    ['en', day(1.28, 24.86), false, '7/4 · cost $1.28 · balance $24.86'],
    ['zh-CN', day(1.28, 24.86), false, '7/4 · 消费 $1.28 · 余额 $24.86'],
    ['en', day(0.5, 40), true, '7/4 · cost $0.50 · balance $40.00 · top-up'],
    ['zh-CN', day(0.5, 40), true, '7/4 · 消费 $0.50 · 余额 $40.00 · 充值'],
    ['en', day(null, null), false, '7/4 · cost --'],
    ['zh-CN', day(0, null), false, '7/4 · 消费 $0.00'],
  ] as const)('%s: %j, top-up %s', (language, d, toppedUp, text) => {
    expect(dayText(d, 'USD', language, toppedUp)).toBe(text);
  });

  it('writes another unit as the card does', () => {
    expect(dayText(day(3, 12), 'CHF', 'en', false)).toBe('7/4 · cost CHF\u00a03.00 · balance CHF\u00a012.00');
  });
});
