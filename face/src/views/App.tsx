// The page's one top-level view: draws what the controller's view selection picks.
import type { FaceController } from '../controller/controller';
import type { FaceState } from '../controller/state';
import { selectView } from '../controller/state';
import { shownHistory } from '../controller/history-flow';
import { normalizeLanguage } from '../models';
import { BlackHoleEffect } from './BlackHoleEffect';
import { KeyManagerCard } from './KeyManagerCard';
import { LoadingCard } from './LoadingCard';
import { QuotaCard } from './QuotaCard';
import { QuotaOrb } from './QuotaOrb';

export function App({ state, controller }: { state: FaceState; controller: FaceController }) {
  const view = selectView(state);
  const language = normalizeLanguage(state.preferences.language);
  const h = controller.handlers;

  switch (view.kind) {
    case 'loading':
      return <LoadingCard label={view.label} />;
    case 'keyManager':
      return (
        <KeyManagerCard
          key={`key-manager-${view.revision}`}
          settings={state.settings}
          balances={state.profileBalances}
          language={language}
          initialMode={view.initialMode}
          initialProfileId={view.initialProfileId}
          busy={view.busy}
          error={view.error}
          canClose={view.canClose}
          credentialStoreUnavailable={view.credentialStoreUnavailable}
          startUpFailed={view.startUpFailed}
          onRetryStartUp={h.onRetryStartUp}
          onClose={h.onClose}
          onAdd={h.onAdd}
          onActivate={h.onActivate}
          onRebind={h.onRebind}
          onRename={h.onRename}
          onRemove={h.onRemove}
          onDrag={h.onDrag}
        />
      );
    case 'blackHole':
      return <BlackHoleEffect snapshot={view.snapshot} language={language} />;
    case 'orb':
      return (
        <QuotaOrb
          key="orb"
          snapshot={view.snapshot}
          language={language}
          onDrag={h.onDrag}
          onActivate={h.onOrbActivate}
          onConsume={h.onConsume}
          autoFocus={state.openedFromKeyboard}
        />
      );
    case 'crossfade':
    case 'card': {
      const card = (
        <QuotaCard
          snapshot={view.snapshot}
          preferences={state.preferences}
          collapsing={view.kind === 'crossfade'}
          activeProfileName={view.activeProfileName}
          notice={state.notice}
          onHover={h.onHover}
          onDrag={h.onDrag}
          onManageKeys={h.onManageKeys}
          onToggleStayExpanded={h.onToggleStayExpanded}
          onLock={h.onLock}
          onRefresh={h.onRefresh}
          onReconnect={h.onReconnect}
          onOpenSite={h.onOpenSite}
          onDismiss={h.onDismiss}
          historyOpen={state.historyOpen}
          history={shownHistory(state)}
          historyFailed={state.historyFailed}
          onToggleHistory={h.onToggleHistory}
          onCloseHistory={h.onCloseHistory}
        />
      );
      if (view.kind === 'card') return card;
      return (
        <div class="widget-crossfade">
          {card}
          <div class="widget-crossfade__orb">
            <QuotaOrb
              snapshot={view.snapshot}
              language={language}
              decorative
              onDrag={noop}
              onActivate={noop}
              onConsume={noop}
            />
          </div>
        </div>
      );
    }
  }
}

const noop = () => undefined;
