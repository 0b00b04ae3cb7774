import { formatCompactMoney, orbShowsBalance } from '../src/format';
import { statusText } from '../src/i18n/texts';
import type { BalanceSnapshot, Language } from '../src/models';

/** What the orb shows at `now`: its figure, or the status word it reads out in its place. */
export function orbText(reading: BalanceSnapshot, now: number, language: Language): string {
  const figure = formatCompactMoney(reading.balance, reading.unit);
  return figure !== null && orbShowsBalance(reading, now) ? figure : statusText(language, reading.status).title;
}
