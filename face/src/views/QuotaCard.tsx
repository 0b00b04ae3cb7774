// QuotaCard: the expanded card with every figure and the widget controls.
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { BalanceHistory, BalanceSnapshot, WidgetPreferences } from '../models';
import { normalizeLanguage } from '../models';
import { balanceTitle as balanceTitleText, fill, statusText, textsFor } from '../i18n/texts';
import {
  formatAsOfDate,
  formatMoney,
  moneySign,
  formatRequestCount,
  needsReconnecting,
  primaryFigure,
  primaryMetricSizeClass,
  runwayDays,
  runwayLine,
  showsBalance,
  statusIcon,
} from '../format';
import { Aurora, EdgeRing } from './decor';
import { useDragPress } from './drag-press';
import { HistoryView } from './HistoryView';
import { useFitText } from './fit-text';
import {
  ArrowsInward,
  ArrowsOutward,
  CaretDown,
  ChartBars,
  KeyIcon,
  PinFilled,
  PinSlashed,
  RefreshClockwise,
  StatusIcon,
} from './icons';

export interface QuotaCardProps {
  snapshot: BalanceSnapshot;
  preferences: WidgetPreferences;
  collapsing: boolean;
  activeProfileName: string | null;
  notice: string | null;
  onHover(entering: boolean): void;
  onDrag(): void;
  onManageKeys(): void;
  onToggleStayExpanded(): void;
  onLock(): void;
  onRefresh(): void;
  onReconnect(): void;
  onOpenSite(): void;
  /** Escape: the card asks to be put away (the controller decides). */
  onDismiss(): void;
  /** The spending history takes the place of the balance and today's figures. */
  historyOpen: boolean;
  /** The active profile's stored days, as last read (null: none read yet). */
  history: BalanceHistory | null;
  historyFailed: boolean;
  onToggleHistory(): void;
  onCloseHistory(): void;
}

const EYEBROW_MIN_PX = 11;
const TODAY_MIN_PX = 10;
const MONTH_MIN_PX = 16;

const cx = (...names: (string | null | false | undefined)[]) => names.filter(Boolean).join(' ');

/** Presses on controls must not start a drag of the card. */
const stopPress = (event: PointerEvent) => event.stopPropagation();

export function QuotaCard(props: QuotaCardProps) {
  const { snapshot, preferences, collapsing, activeProfileName } = props;
  const language = normalizeLanguage(preferences.language);
  const texts = textsFor(language);
  const card = texts.card;
  const balanceTitle = balanceTitleText(language, snapshot.unit);
  const showFigures = showsBalance(snapshot, Date.now());
  const status = statusText(language, snapshot.status);
  const usageKind = snapshot.status === 'ok' ? 'ok' : snapshot.status === 'stale' ? 'stale' : 'error';
  const usageText = snapshot.status === 'ok' ? card.dataSynced : card.dataStale;

  const dragPress = useDragPress(props.onDrag);
  // The unit at the end of the eyebrow must stay visible in every language.
  const eyebrowRef = useFitText<HTMLParagraphElement>(balanceTitle, EYEBROW_MIN_PX);
  const panelRef = useRef<HTMLElement>(null);
  const historyButtonRef = useRef<HTMLButtonElement>(null);
  // Opening the card moves the focus into it (the crossfade's fading copy stays out of the way).
  useEffect(() => {
    if (!collapsing) panelRef.current?.focus({ preventScroll: true });
  }, []);

  return (
    <section
      ref={panelRef}
      tabIndex={-1}
      aria-label={balanceTitle}
      class={cx('quota-card', `quota-card--${snapshot.status}`, collapsing && 'quota-card--collapsing')}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        if (props.historyOpen && showFigures) {
          // Back to the figures; the focus waits on the control that brings the history back.
          props.onCloseHistory();
          historyButtonRef.current?.focus({ preventScroll: true });
          return;
        }
        props.onDismiss();
      }}
      onPointerEnter={() => props.onHover(true)}
      onPointerLeave={() => props.onHover(false)}
      {...dragPress}
    >
      <Aurora />
      <EdgeRing />
      <p class="sr-only" aria-live="polite">
        {showFigures ? balanceTitle : status.title}
      </p>
      <header class="card-header">
        <div class="card-title">
          {/* The card's name, and said by the live region below: read out here it would repeat itself. */}
          <p ref={eyebrowRef} class="eyebrow" aria-hidden="true">
            {balanceTitle}
          </p>
          {activeProfileName !== null && (
            <button
              type="button"
              class="key-profile-trigger"
              title={texts.single.profileTooltip}
              aria-label={fill(texts.single.profileLabel, { name: activeProfileName })}
              onPointerDown={stopPress}
              onClick={props.onManageKeys}
            >
              <span class="key-profile-trigger__dot" aria-hidden="true" />
              <span class="key-profile-trigger__name">{activeProfileName}</span>
              <CaretDown />
            </button>
          )}
        </div>
        {!preferences.locked && (
          <div class="card-actions" role="group" aria-label={card.controls}>
            <span
              class={cx('usage-indicator', `usage-indicator--${usageKind}`)}
              role="status"
              aria-label={usageText}
              title={usageText}
            >
              <span class="usage-indicator__dot" aria-hidden="true" />
              {/* A live region announces a change of its text; a changed label goes unsaid. */}
              <span class="sr-only">{usageText}</span>
            </span>
            <button
              type="button"
              class={cx('expand-button', preferences.stayExpanded && 'expand-button--active')}
              aria-pressed={preferences.stayExpanded ? 'true' : 'false'}
              aria-label={preferences.stayExpanded ? card.keepExpandedOff : card.keepExpandedOn}
              title={preferences.stayExpanded ? card.keepExpandedOff : card.keepExpandedOn}
              onPointerDown={stopPress}
              onClick={props.onToggleStayExpanded}
            >
              {preferences.stayExpanded ? <ArrowsInward /> : <ArrowsOutward />}
            </button>
            <button
              type="button"
              class={cx('pin-button', preferences.alwaysOnTop && 'pin-button--active')}
              aria-pressed={preferences.alwaysOnTop ? 'true' : 'false'}
              aria-label={preferences.alwaysOnTop ? card.pinOff : card.pinOn}
              title={preferences.alwaysOnTop ? card.pinOff : card.pinOn}
              onPointerDown={stopPress}
              onClick={props.onLock}
            >
              {preferences.alwaysOnTop ? <PinFilled /> : <PinSlashed />}
            </button>
          </div>
        )}
      </header>
      {showFigures ? (
        <Figures {...props} language={language} balanceTitle={balanceTitle} historyButtonRef={historyButtonRef} />
      ) : (
        <StatusBlock {...props} language={language} />
      )}
    </section>
  );
}

/**
 * The notice of a failed operation. It takes the place of the decorative status line
 * (or sits above the status block), so it hides no figure.
 */
function OperationNotice({ text }: { text: string }) {
  return (
    <div class="operation-notice" role="status">
      {text}
    </div>
  );
}

function StatusBlock(props: QuotaCardProps & { language: 'zh-CN' | 'en' }) {
  const { snapshot, language, notice } = props;
  const card = textsFor(language).card;
  const status = statusText(language, snapshot.status);
  return (
    <>
      {notice && <OperationNotice text={notice} />}
      <div class="error-state" aria-live="polite">
        <span class="status-icon">
          <StatusIcon kind={statusIcon(snapshot.status)} />
        </span>
        <strong class="error-state__title">{status.title}</strong>
        <p class="error-state__detail">{status.detail}</p>
        {needsReconnecting(snapshot.status) ? (
          <button type="button" class="error-action-button" onPointerDown={stopPress} onClick={props.onReconnect}>
            <KeyIcon bold />
            <span>{card.reconnect}</span>
          </button>
        ) : (
          <button type="button" class="error-action-button" onPointerDown={stopPress} onClick={props.onRefresh}>
            <RefreshClockwise />
            <span>{card.refresh}</span>
          </button>
        )}
      </div>
    </>
  );
}

interface FiguresProps extends QuotaCardProps {
  language: 'zh-CN' | 'en';
  balanceTitle: string;
  historyButtonRef: RefObject<HTMLButtonElement | null>;
}

/**
 * The figures, or the spending history in place of the balance and today's lines. The footer
 * (the month and the last 7 days) stays for both, so the history's sums are the card's own.
 */
function Figures(props: FiguresProps) {
  const { snapshot, language, historyOpen } = props;
  const card = textsFor(language).card;
  const month = formatMoney(snapshot.monthCost, snapshot.unit);
  // A unit written by its code ("CREDITS 18.42") may not fit the month's large figure.
  const monthRef = useFitText<HTMLParagraphElement>(month, MONTH_MIN_PX);
  const monthLabel = fill(card.monthUsage, { date: formatAsOfDate(snapshot.asOfDate, language) });
  return (
    <>
      {historyOpen ? (
        <>
          {props.notice && <OperationNotice text={props.notice} />}
          <HistoryView history={props.history} failed={props.historyFailed} language={language} />
        </>
      ) : (
        <BalanceFigures {...props} />
      )}
      <footer class="card-footer">
        <div class="month-metric">
          {/* Read out as one figure with its name, like the balance: "This month · through 7/14 $18.42". */}
          <p class="month-metric__label" aria-hidden="true">
            {monthLabel}
          </p>
          <p ref={monthRef} class="month-metric__value" role="img" aria-label={`${monthLabel} ${month}`}>
            <span aria-hidden="true">{month}</span>
          </p>
          <p class="month-metric__week">
            {fill(card.last7Days, { cost: formatMoney(snapshot.last7DaysCost, snapshot.unit) })}
          </p>
        </div>
        <div class="card-footer__controls">
          <button
            ref={props.historyButtonRef}
            type="button"
            class={cx('history-button', historyOpen && 'history-button--active')}
            // One name, open or not: its pressed state says which ("Spending history, pressed").
            aria-pressed={historyOpen ? 'true' : 'false'}
            aria-label={card.history}
            title={card.history}
            onPointerDown={stopPress}
            onClick={props.onToggleHistory}
          >
            <ChartBars />
          </button>
          <button
            type="button"
            class="home-link"
            aria-label={card.openSite}
            title={card.openSite}
            onPointerDown={stopPress}
            onClick={props.onOpenSite}
          >
            <span class="home-link__main">{card.mainSite}</span>
            <span class="home-link__direct">{card.direct}</span>
          </button>
        </div>
      </footer>
    </>
  );
}

/** The balance, the status line (or the notice in its place), today's line and the runway. */
function BalanceFigures(props: FiguresProps) {
  const { snapshot, language, balanceTitle } = props;
  const card = textsFor(language).card;
  const figure = primaryFigure(snapshot.balance!, snapshot.unit);
  const sign = moneySign(snapshot.unit);
  const today = fill(card.todayUsage, {
    cost: formatMoney(snapshot.todayCost, snapshot.unit),
    requests: formatRequestCount(snapshot.todayRequests),
  });
  const todayRef = useFitText<HTMLParagraphElement>(today, TODAY_MIN_PX);
  const days = runwayDays(snapshot);
  return (
    <>
      <div
        class={cx('primary-metric', primaryMetricSizeClass(figure, sign))}
        role="img"
        aria-label={`${balanceTitle} ${formatMoney(snapshot.balance, snapshot.unit)}`}
      >
        <span class="primary-metric__sign" aria-hidden="true">
          {sign}
        </span>
        <span class="primary-metric__value" aria-hidden="true">
          {figure}
        </span>
      </div>
      {props.notice ? <OperationNotice text={props.notice} /> : <div class="status-line" aria-hidden="true" />}
      <p ref={todayRef} class="today">
        {today}
      </p>
      {days !== null && <p class="runway">{runwayLine(days, language)}</p>}
    </>
  );
}
