// HistoryView: the card's last 30 days in place of its balance and today's figures: a bar per
// day's cost, the balance as a line, the days money was added marked. Static: it draws again
// only when its days change or a bar is pointed at or focused.
import { Fragment } from 'preact';
import { useMemo, useRef, useState } from 'preact/hooks';
import type { BalanceHistory, Language } from '../models';
import { textsFor } from '../i18n/texts';
import { formatAsOfDate } from '../format';
import { DAY_PART_SEPARATOR, balanceSegments, barHeights, dayParts, topUpDays } from '../history';

export interface HistoryViewProps {
  /** The stored days of the active profile; null while the first read is on its way. */
  history: BalanceHistory | null;
  /** The read failed and nothing earlier is known. */
  failed: boolean;
  language: Language;
}

// The line's drawing box: the SVG is stretched over the chart, so only proportions matter.
const LINE_BOX_WIDTH = 300;
const LINE_BOX_HEIGHT = 100;

const cx = (...names: (string | null | false | undefined)[]) => names.filter(Boolean).join(' ');

export function HistoryView({ history, failed, language }: HistoryViewProps) {
  const texts = textsFor(language);
  const days = history?.days ?? [];
  const unit = history?.unit ?? 'USD';
  const drawing = useMemo(() => {
    const toppedUp = topUpDays(days);
    return {
      heights: barHeights(days),
      toppedUp,
      segments: balanceSegments(days),
      parts: days.map((day, i) => dayParts(day, unit, language, toppedUp[i] === true)),
    };
  }, [days, unit, language]);
  // The bar pointed at wins over the one with the focus; the readout shows either's text.
  const [pointed, setPointed] = useState<number | null>(null);
  const [focused, setFocused] = useState<number | null>(null);
  // One bar takes part in the tab order (the newest day at first); the arrows move it.
  const [tabStop, setTabStop] = useState<number | null>(null);
  const bars = useRef<(HTMLElement | null)[]>([]);

  const count = days.length;
  const stop = tabStop !== null && tabStop < count ? tabStop : count - 1;
  const shown = pointed ?? focused;

  const moveFocus = (event: KeyboardEvent, index: number) => {
    const next =
      event.key === 'ArrowLeft'
        ? index - 1
        : event.key === 'ArrowRight'
          ? index + 1
          : event.key === 'Home'
            ? 0
            : event.key === 'End'
              ? count - 1
              : null;
    if (next === null) return;
    event.preventDefault();
    const target = Math.max(0, Math.min(count - 1, next));
    setTabStop(target);
    bars.current[target]?.focus();
  };

  const status =
    history === null ? (failed ? texts.single.genericFailure : null) : count === 0 ? texts.history.empty : null;

  return (
    <div class="history">
      <div class="history-readout">
        {shown !== null && drawing.parts[shown] !== undefined ? (
          // Two lines at most, broken only between parts: "7/13 · cost $12.40 ·" over
          // "balance $127.64 · top-up".
          <span class="history-readout__day" aria-hidden="true">
            {drawing.parts[shown]!.map((part, i, all) => (
              <Fragment key={i}>
                {i > 0 && ' '}
                <span class="history-readout__part">
                  {i < all.length - 1 ? `${part}${DAY_PART_SEPARATOR.trimEnd()}` : part}
                </span>
              </Fragment>
            ))}
          </span>
        ) : (
          <>
            <span class="history-readout__title">{texts.history.title}</span>
            {count > 0 && (
              <span class="history-legend" aria-hidden="true">
                <span class="history-legend__item history-legend__item--cost">{texts.history.costLegend}</span>
                <span class="history-legend__item history-legend__item--balance">{texts.history.balanceLegend}</span>
                <span class="history-legend__item history-legend__item--top-up">{texts.history.topUpLegend}</span>
              </span>
            )}
          </>
        )}
      </div>
      <div class="history-chart" role="group" aria-label={texts.history.chart} onPointerLeave={() => setPointed(null)}>
        {status !== null ? (
          <p class="history-status" role="status">
            {status}
          </p>
        ) : (
          <>
            <div class="history-bars">
              {days.map((day, i) => (
                <span
                  key={day.date}
                  ref={(el) => {
                    bars.current[i] = el;
                  }}
                  class={cx('history-bar', shown === i && 'history-bar--shown')}
                  role="img"
                  tabIndex={i === stop ? 0 : -1}
                  aria-label={drawing.parts[i]!.join(DAY_PART_SEPARATOR)}
                  data-date={day.date}
                  onPointerEnter={() => setPointed(i)}
                  onFocus={() => {
                    setFocused(i);
                    setTabStop(i);
                  }}
                  onBlur={() => setFocused((current) => (current === i ? null : current))}
                  onKeyDown={(event) => moveFocus(event, i)}
                >
                  <span class="history-bar__fill" style={{ height: `${(drawing.heights[i] ?? 0) * 100}%` }} />
                </span>
              ))}
            </div>
            <svg
              class="history-line"
              viewBox={`0 0 ${LINE_BOX_WIDTH} ${LINE_BOX_HEIGHT}`}
              preserveAspectRatio="none"
              aria-hidden="true"
              focusable="false"
            >
              {drawing.segments
                .filter((run) => run.length > 1)
                .map((run) => (
                  <polyline
                    key={run[0]!.day}
                    points={run.map((p) => `${p.x * LINE_BOX_WIDTH},${p.y * LINE_BOX_HEIGHT}`).join(' ')}
                    vector-effect="non-scaling-stroke"
                  />
                ))}
            </svg>
            {/* Drawn as boxes, not in the stretched SVG, so that they stay round. */}
            {drawing.segments
              .filter((run) => run.length === 1)
              .map(([p]) => (
                <span key={`lone-${p!.day}`} class="history-point" aria-hidden="true" style={pointStyle(p!)} />
              ))}
            {drawing.segments
              .flat()
              .filter((p) => drawing.toppedUp[p.day])
              .map((p) => (
                <span key={`top-up-${p.day}`} class="history-top-up" aria-hidden="true" style={pointStyle(p)} />
              ))}
          </>
        )}
      </div>
      {count > 0 && (
        <div class="history-axis" aria-hidden="true">
          <span>{formatAsOfDate(days[0]!.date, language)}</span>
          <span>{formatAsOfDate(days[count - 1]!.date, language)}</span>
        </div>
      )}
    </div>
  );
}

const pointStyle = (p: { x: number; y: number }) => ({ left: `${p.x * 100}%`, top: `${p.y * 100}%` });
