// BlackHoleEffect: the release animation after a double click on the orb.
import type { BalanceSnapshot, Language } from '../models';
import { textsFor } from '../i18n/texts';
import { formatCompactMoney, formatMoney } from '../format';

export function BlackHoleEffect({ snapshot, language }: { snapshot: BalanceSnapshot; language: Language }) {
  const texts = textsFor(language).single;
  const values = [snapshot.balance, snapshot.todayCost, snapshot.monthCost, snapshot.last7DaysCost];
  return (
    <div class="black-hole" role="img" aria-label={texts.releaseLabel}>
      <div class="black-hole-scene" aria-hidden="true">
        <span class="black-hole-whirl" />
        {values.map((value, index) => (
          <span key={index} class={`black-hole-token black-hole-token--${index + 1}`}>
            <span class="black-hole-token__text">
              <span class="black-hole-token__label">{texts.releaseTokens[index]}</span>
              <span class="black-hole-token__value">{formatMoney(value, snapshot.unit)}</span>
            </span>
          </span>
        ))}
        <span class="black-hole-core">
          <span class="black-hole-ring" />
          <span class="black-hole-shadow" />
          <span class="black-hole-balance">
            {formatCompactMoney(snapshot.balance, snapshot.unit) ?? texts.missingAmount}
          </span>
        </span>
      </div>
    </div>
  );
}
