// Number formats and the display rules shared by the views.
import type { BalanceSnapshot, Language } from './models';
import { fill, textsFor } from './i18n/texts';

export const STALE_EXPIRY_MS = 1_800_000;

/**
 * `value` with `decimals` digits, rounded on the exact binary value, an exact half up.
 * Number.prototype.toFixed does exactly that (it picks the larger n on a tie and works on
 * the stored double), but switches to exponent form from 1e21 on; every double that
 * large is an integer, so BigInt writes it exactly.
 */
export function toFixedExact(value: number, decimals: number): string {
  if (Math.abs(value) < 1e21) return value.toFixed(decimals);
  const whole = BigInt(value).toString();
  return decimals > 0 ? `${whole}.${'0'.repeat(decimals)}` : whole;
}

function isAmount(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

// Only signs a reader cannot mistake; "$" alone would also read as a dollar of another
// country, so only USD has it, and "¥" is the yuan's (the yen's is "JP¥"). Any other unit
// is written by its code.
const MONEY_SIGNS: Readonly<Record<string, string>> = { USD: '$', EUR: '€', GBP: '£', CNY: '¥', JPY: 'JP¥' };
const NO_BREAK_SPACE = '\u00a0';

// The units whose minor digits are not two (ISO 4217); every other unit, named or not, has two.
const MINOR_DIGITS: Readonly<Record<string, number>> = {
  JPY: 0,
  KRW: 0,
  VND: 0,
  CLP: 0,
  ISK: 0,
  PYG: 0,
  UGX: 0,
  XAF: 0,
  XOF: 0,
  BHD: 3,
  IQD: 3,
  JOD: 3,
  KWD: 3,
  LYD: 3,
  OMR: 3,
  TND: 3,
};

/** How many digits the unit writes after its point: 0 for yen, 3 for dinars, else 2. */
export function minorDigits(unit: string): number {
  return Object.hasOwn(MINOR_DIGITS, unit) ? MINOR_DIGITS[unit]! : 2;
}

/** The unit's sign ("$", "€"), or its code when it has none. */
export function moneySign(unit: string): string {
  return Object.hasOwn(MONEY_SIGNS, unit) ? MONEY_SIGNS[unit]! : unit;
}

/** Whether the unit is written by its code ("CHF") rather than a sign. */
export function writtenByCode(unit: string): boolean {
  return !Object.hasOwn(MONEY_SIGNS, unit);
}

function withSign(unit: string, figure: string): string {
  return writtenByCode(unit) ? `${unit}${NO_BREAK_SPACE}${figure}` : `${moneySign(unit)}${figure}`;
}

/**
 * "$12.40", "€12.40", "CHF 12.40" (a no-break space after a code), "JP¥1234" (the unit's own
 * minor digits); "--" when there is no amount. The native panel and notifications write the
 * same (tests/cases/money.json).
 */
export function formatMoney(value: number | null | undefined, unit: string): string {
  return isAmount(value) ? withSign(unit, toFixedExact(value, minorDigits(unit))) : '--';
}

/**
 * The orb's figure without its sign ("9.87", "12.3", "456", "1.2k", "3.4m"), never with more
 * digits after the point than the unit has ("8" yen); null: none.
 */
export function compactFigure(value: number | null | undefined, unit = ''): string | null {
  if (!isAmount(value)) return null;
  const v = value;
  const digits = minorDigits(unit);
  if (v < 10) return toFixedExact(v, Math.min(2, digits));
  if (v < 100) return toFixedExact(v, Math.min(1, digits));
  if (v < 999.5) return toFixedExact(v, 0);
  if (v < 999_500) {
    const z = v / 1000;
    return `${toFixedExact(z, z < 10 ? 1 : 0)}k`;
  }
  const z = v / 1_000_000;
  return `${toFixedExact(z, z < 10 ? 1 : 0)}m`;
}

/**
 * The orb's figure with its sign; null means "no text". The tray's label beside the icon is
 * the same text (tables of cases tests/cases/panel_label.json and money.json hold both to it).
 */
export function formatCompactMoney(value: number | null | undefined, unit: string): string | null {
  const figure = compactFigure(value, unit);
  return figure === null ? null : withSign(unit, figure);
}

const AS_OF_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function formatAsOfDate(asOfDate: string | null | undefined, language: Language): string {
  const match = typeof asOfDate === 'string' ? AS_OF_DATE.exec(asOfDate) : null;
  if (!match) return language === 'en' ? 'today' : '今日';
  return `${Number(match[2])}/${Number(match[3])}`;
}

/** The card's big figure: the unit's minor digits, no sign (the sign is drawn apart). */
export function primaryFigure(balance: number, unit: string): string {
  return toFixedExact(balance, minorDigits(unit));
}

/** The large figure's size: a code before it ("CHF") takes the room of as many digits. */
export function primaryMetricSizeClass(figure: string, sign: string): string | null {
  const length = figure.length + (sign.length > 1 ? sign.length : 0);
  if (length > 14) return 'primary-metric--least';
  if (length > 9) return 'primary-metric--tiny';
  if (length > 6) return 'primary-metric--small';
  return null;
}

export function orbMetricSizeClass(figure: string): string | null {
  return figure.length > 5 ? 'orb-metric--small' : null;
}

/** `todayRequests` (0 when null) with a comma between groups of three digits. */
export function formatRequestCount(count: number | null | undefined): string {
  let digits: string;
  if (typeof count !== 'number' || !Number.isFinite(count) || count < 0) digits = '0';
  else if (Number.isSafeInteger(count)) digits = String(count);
  else digits = BigInt(Math.trunc(count)).toString();
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?([Zz]|([+-])(\d{2}):(\d{2}))$/;

/**
 * Milliseconds since the epoch of an RFC 3339 time, or null. Written out by hand because
 * Date.parse of fractions other than 3 digits differs between engines (the native side
 * writes 0, 3, 6 or 9 digits).
 */
export function parseRfc3339(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const m = RFC3339.exec(text);
  if (!m) return null;
  const [, y, mo, d, h, mi, s, frac, zone, sign, oh, om] = m;
  const month = Number(mo);
  const day = Number(d);
  const hour = Number(h);
  const minute = Number(mi);
  const second = Number(s);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return null;
  let ms = Date.UTC(Number(y), month - 1, day, hour, minute, second);
  const probe = new Date(ms);
  if (probe.getUTCDate() !== day && second !== 60) return null;
  if (frac) ms += Number(`0.${frac}`) * 1000;
  if (zone !== 'Z' && zone !== 'z') {
    const offset = (Number(oh) * 60 + Number(om)) * 60_000;
    ms -= sign === '-' ? -offset : offset;
  }
  return ms;
}

export function isExpiredStale(snapshot: BalanceSnapshot, now: number): boolean {
  if (snapshot.status !== 'stale') return false;
  const updated = parseRfc3339(snapshot.updatedAt);
  return updated === null || now - updated > STALE_EXPIRY_MS;
}

/** The card shows the figures (else a status block). */
export function showsBalance(snapshot: BalanceSnapshot, now: number): boolean {
  if (snapshot.balance === null || snapshot.balance === undefined) return false;
  if (snapshot.status === 'ok') return true;
  return snapshot.status === 'stale' && !isExpiredStale(snapshot, now);
}

/** The orb shows its figure: the card rule and a compact text. */
export function orbShowsBalance(snapshot: BalanceSnapshot, now: number): boolean {
  return showsBalance(snapshot, now) && compactFigure(snapshot.balance, snapshot.unit) !== null;
}

const RECONNECT_STATUSES = new Set(['invalid_key', 'access_denied', 'key_disabled', 'not_connected']);

export function needsReconnecting(status: string): boolean {
  return RECONNECT_STATUSES.has(status);
}

export type StatusIconKind = 'clock' | 'cloud' | 'warning';

export function statusIcon(status: string): StatusIconKind {
  if (status === 'stale') return 'clock';
  if (status === 'unavailable') return 'cloud';
  return 'warning';
}

const RUNWAY_PACE_DAYS = 7;
const RUNWAY_DAYS_SHOWN = 999;
const RUNWAY_UNITS_PER_AMOUNT = 1e6;
// Whole units up to this stay exact in a double, and times the pace too.
const RUNWAY_LARGEST_EXACT_UNITS = Number.MAX_SAFE_INTEGER / RUNWAY_PACE_DAYS;

/**
 * Days the balance lasts at the average daily spending of the last 7 days, unrounded; null
 * when the reading is not a fresh good one ("ok"), an amount is missing or negative, or
 * nothing was spent (no pace to go by). The native side's warning uses the same rule
 * (one table of cases, tests/cases/runway.json, holds both to it).
 */
export function runwayDays(snapshot: BalanceSnapshot): number | null {
  if (snapshot.status !== 'ok') return null;
  if (!isAmount(snapshot.balance) || !isAmount(snapshot.last7DaysCost)) return null;
  if (snapshot.last7DaysCost === 0) return null;
  const balance = snapshot.balance;
  const spent = snapshot.last7DaysCost;
  // The amounts are decimal ("0.70" left, "4.90" spent in a week: exactly one day) but their
  // doubles are not, and a quotient a hair under a whole count would show a day less and
  // warn a day early. Counted in whole micro-units the whole days are exact.
  const balanceUnits = Math.round(balance * RUNWAY_UNITS_PER_AMOUNT);
  const spentUnits = Math.round(spent * RUNWAY_UNITS_PER_AMOUNT);
  if (spentUnits === 0 || balanceUnits > RUNWAY_LARGEST_EXACT_UNITS || spentUnits > RUNWAY_LARGEST_EXACT_UNITS) {
    // Beyond whole micro-units the doubles hold no such digits anyway. A tiny spending can
    // overflow the quotient to Infinity: still "999+".
    return (RUNWAY_PACE_DAYS * balance) / spent;
  }
  const paced = BigInt(balanceUnits) * BigInt(RUNWAY_PACE_DAYS);
  const perDay = BigInt(spentUnits);
  const whole = Number(paced / perDay);
  const days = whole + Number(paced % perDay) / spentUnits;
  // The part of a day must not round the count up to the next one.
  return Math.floor(days) === whole ? days : justBelow(whole + 1);
}

/** The largest double under a positive `value`. */
function justBelow(value: number): number {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  view.setBigUint64(0, view.getBigUint64(0) - 1n);
  return view.getFloat64(0);
}

/** Whole days rounded down (never promise more): "<1", the count, or "999+" above 999. */
export function runwayFigure(days: number): string {
  if (days < 1) return '<1';
  const whole = Math.floor(days);
  return whole > RUNWAY_DAYS_SHOWN ? `${RUNWAY_DAYS_SHOWN}+` : String(whole);
}

/** The card's runway line for an estimate of `days`. */
export function runwayLine(days: number, language: Language): string {
  const card = textsFor(language).card;
  const figure = runwayFigure(days);
  if (figure === '<1') return card.runwayUnderADay;
  if (figure === '1') return card.runwayOneDay;
  return fill(card.runwayDays, { days: figure });
}

const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;
const DAY_MS = 24 * HOUR_MS;

/**
 * How long ago `readAt` (RFC 3339) was at `now`, in whole units rounded down: "just now"
 * under a minute, then minutes, hours, days. A time ahead of the clock (another machine's
 * clock, or ours set back) reads "just now"; null when `readAt` is no time.
 */
export function formatAge(readAt: string, now: number, language: Language): string | null {
  const at = parseRfc3339(readAt);
  if (at === null) return null;
  const texts = textsFor(language).keyManager;
  const age = now - at;
  if (age < MINUTE_MS) return texts.justNow;
  if (age < HOUR_MS) return fill(texts.minutesAgo, { count: Math.floor(age / MINUTE_MS) });
  if (age < DAY_MS) return fill(texts.hoursAgo, { count: Math.floor(age / HOUR_MS) });
  return fill(texts.daysAgo, { count: Math.floor(age / DAY_MS) });
}

/** A key manager row's last known balance and its age: "$12.40 · 3 h ago". */
export function profileBalanceLine(
  stored: { balance: number; unit: string; readAt: string },
  now: number,
  language: Language,
): string {
  const money = formatMoney(stored.balance, stored.unit);
  const age = formatAge(stored.readAt, now, language);
  return age === null ? money : `${money} · ${age}`;
}

/**
 * When the text `formatAge` writes for `readAt` next changes, after `now`; null when `readAt`
 * is no time. A time ahead of the clock reads "just now" until a minute after it.
 */
export function nextAgeChange(readAt: string, now: number): number | null {
  const at = parseRfc3339(readAt);
  if (at === null) return null;
  const age = now - at;
  if (age < MINUTE_MS) return at + MINUTE_MS;
  const unit = age < HOUR_MS ? MINUTE_MS : age < DAY_MS ? HOUR_MS : DAY_MS;
  return at + (Math.floor(age / unit) + 1) * unit;
}

/** Ages on screen are drawn again at most this often. */
export const AGE_REDRAW_MIN_MS = MINUTE_MS;

/**
 * How long to wait before the ages of `readAts` are drawn again, at `now`, when they were
 * last drawn again by the clock at `lastRedraw` (null: not yet); null when no age is shown.
 * The next change of any of them, but never sooner than a minute after the last redraw: two
 * rows whose minutes turn half a minute apart still wake the page once a minute.
 */
export function ageRedrawDelay(readAts: readonly string[], now: number, lastRedraw: number | null): number | null {
  let next: number | null = null;
  for (const readAt of readAts) {
    const change = nextAgeChange(readAt, now);
    if (change !== null && (next === null || change < next)) next = change;
  }
  if (next === null) return null;
  const earliest = lastRedraw === null ? now : lastRedraw + AGE_REDRAW_MIN_MS;
  return Math.max(next, earliest) - now;
}
