// The spending history's drawing rules: bar heights, the days money was added, the balance
// line's points and each day's text. Pure; the view only scales and draws them.
import type { HistoryDay, Language } from './models';
import { fill, textsFor } from './i18n/texts';
import { formatAsOfDate, formatMoney } from './format';

/** A point of the balance line, as fractions of the chart: x across, y down from the top. */
export interface LinePoint {
  /** The day's place in the list. */
  day: number;
  x: number;
  y: number;
}

// The line keeps clear of the chart's top and bottom edges, so its highest and lowest
// points and the markers on them are not cut.
const LINE_TOP = 0.08;
const LINE_BOTTOM = 0.92;

// Amounts compare in whole micro-units: 24.86 read twice may differ in its last binary digit.
const units = (amount: number) => Math.round(amount * 1e6);

const isAmount = (value: number | null | undefined): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0;

/**
 * Each day's bar as a fraction of the chart's height: the highest cost fills it. An unknown
 * cost, and every cost when nothing was spent, lies on the baseline (0).
 */
export function barHeights(days: readonly HistoryDay[]): number[] {
  const highest = days.reduce((max, day) => (isAmount(day.cost) && day.cost > max ? day.cost : max), 0);
  return days.map((day) => (highest > 0 && isAmount(day.cost) ? day.cost / highest : 0));
}

/**
 * The days money was added: the balance stands higher than on the last earlier day that has a
 * reading (spending alone only lowers it). The first day read has nothing to compare with.
 */
export function topUpDays(days: readonly HistoryDay[]): boolean[] {
  let previous: number | null = null;
  return days.map((day) => {
    if (!isAmount(day.balance)) return false;
    const rose = previous !== null && units(day.balance) > units(previous);
    previous = day.balance;
    return rose;
  });
}

/** Where day `index` of `count` stands across the chart: the middle of its bar's column. */
export function columnCentre(index: number, count: number): number {
  return (index + 0.5) / count;
}

/**
 * The balance line as runs of consecutive days with a reading (a day without one breaks the
 * line); the lowest balance shown sits near the bottom, the highest near the top, and a
 * balance that never changed runs through the middle.
 */
export function balanceSegments(days: readonly HistoryDay[]): LinePoint[][] {
  const known = days.filter((day) => isAmount(day.balance)).map((day) => day.balance as number);
  if (known.length === 0) return [];
  const low = Math.min(...known);
  const high = Math.max(...known);
  const y = (balance: number) =>
    units(high) === units(low) ? 0.5 : LINE_BOTTOM - ((balance - low) / (high - low)) * (LINE_BOTTOM - LINE_TOP);
  const segments: LinePoint[][] = [];
  let run: LinePoint[] = [];
  days.forEach((day, index) => {
    if (!isAmount(day.balance)) {
      if (run.length > 0) segments.push(run);
      run = [];
      return;
    }
    run.push({ day: index, x: columnCentre(index, days.length), y: y(day.balance) });
  });
  if (run.length > 0) segments.push(run);
  return segments;
}

/**
 * What a bar says on hover and focus, in the parts a line may break between: the date with
 * the cost, the balance when the day has a reading, and whether money was added.
 */
export function dayParts(day: HistoryDay, unit: string, language: Language, toppedUp: boolean): string[] {
  const texts = textsFor(language).history;
  const parts = [fill(texts.day, { date: formatAsOfDate(day.date, language), cost: formatMoney(day.cost, unit) })];
  if (isAmount(day.balance)) parts.push(fill(texts.balance, { balance: formatMoney(day.balance, unit) }));
  if (toppedUp) parts.push(texts.topUp);
  return parts;
}

/** The same as one line: what assistive technology reads for the day. */
export function dayText(day: HistoryDay, unit: string, language: Language, toppedUp: boolean): string {
  return dayParts(day, unit, language, toppedUp).join(DAY_PART_SEPARATOR);
}

export const DAY_PART_SEPARATOR = ' · ';
