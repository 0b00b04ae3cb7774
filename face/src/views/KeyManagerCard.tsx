// KeyManagerCard: list, add, rebind, rename and delete key profiles.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ApiKeyProfile, ApiKeySettings, Language, ProfileBalance } from '../models';
import type { KeyManagerMode } from '../controller/state';
import { fill, textsFor } from '../i18n/texts';
import { profileBalanceLine } from '../format';
import { Aurora, EdgeRing } from './decor';
import { useAgeRedraw } from './age-redraw';
import { useDragPress } from './drag-press';
import { NAME_MAX_CODE_POINTS, limitedInput } from './input-limit';
import {
  ArrowLeft,
  CheckCircleFilled,
  DotsVertical,
  KeyIcon,
  KeyTwoTone,
  LockTwoTone,
  Pencil,
  Plus,
  ShieldCheckFilled,
  Trash,
} from './icons';

export interface KeyManagerCardProps {
  settings: ApiKeySettings;
  /** Each profile's last known balance by id; a profile never read has none. */
  balances?: Readonly<Record<string, ProfileBalance>>;
  language: Language;
  initialMode?: KeyManagerMode;
  initialProfileId?: string | null;
  busy: boolean;
  error: string | null;
  /** False while the controller would refuse `onClose` (no active profile, or no reading for it). */
  canClose: boolean;
  /** The system's credential store cannot be read: a notice takes the place of list and form. */
  credentialStoreUnavailable?: boolean;
  /** The saved profiles could not be read at start: the same, with the generic failure text. */
  startUpFailed?: boolean;
  /** Asks the start-up again (the user may have just unlocked the credential store). */
  onRetryStartUp?(): void;
  onClose(): void;
  onAdd(name: string, apiKey: string): Promise<boolean>;
  onActivate(profileId: string): Promise<boolean>;
  onRebind(profileId: string, apiKey: string): Promise<boolean>;
  onRename(profileId: string, name: string): Promise<boolean>;
  onRemove(profileId: string): Promise<boolean>;
  onDrag(): void;
  /** The system's confirmation dialog. */
  confirm?: (message: string) => boolean;
}

const cx = (...names: (string | null | false | undefined)[]) => names.filter(Boolean).join(' ');
const stopPress = (event: PointerEvent) => event.stopPropagation();

export function KeyManagerCard(props: KeyManagerCardProps) {
  const { settings, busy, error } = props;
  const texts = textsFor(props.language).keyManager;
  const storeLocked = props.credentialStoreUnavailable === true;
  // What is saved is unknown: neither a list nor a form that could duplicate a profile.
  const storeUnavailable = storeLocked || props.startUpFailed === true;
  const [mode, setMode] = useState<KeyManagerMode>(() =>
    settings.profiles.length === 0 ? 'add' : (props.initialMode ?? 'list'),
  );
  const [selectedId, setSelectedId] = useState<string | null>(
    () => props.initialProfileId ?? settings.activeProfileId ?? settings.profiles[0]?.id ?? null,
  );
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [nameInput, setNameInput] = useState('');
  const [keyInput, setKeyInput] = useState('');
  const panelRef = useRef<HTMLElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const keyRef = useRef<HTMLInputElement>(null);
  // The element that had the focus when a submit began: the fields are disabled while busy,
  // so a failed submit gives the focus back to it (its text is still there to correct).
  const focusAfterBusy = useRef<HTMLElement | null>(null);

  const selected = settings.profiles.find((p) => p.id === selectedId) ?? null;
  const listShown = mode === 'list' && !storeUnavailable;
  useAgeRedraw(
    listShown ? settings.profiles.flatMap((p) => (props.balances?.[p.id] ? [props.balances[p.id]!.readAt] : [])) : [],
  );

  useEffect(() => {
    if (mode === 'add' || mode === 'rename') nameRef.current?.focus();
    else if (mode === 'rebind') keyRef.current?.focus();
    // Opening the key manager (or coming back to its list) moves the focus into it.
    else if (!panelRef.current?.contains(document.activeElement)) panelRef.current?.focus({ preventScroll: true });
  }, [mode]);

  useEffect(() => {
    if (busy) return;
    const target = focusAfterBusy.current;
    focusAfterBusy.current = null;
    if (target && target.isConnected && document.activeElement !== target) target.focus();
  }, [busy]);

  const backToList = () => {
    setMode('list');
    setKeyInput('');
    setNameInput('');
    setOpenMenu(null);
  };
  const startEditing = (next: KeyManagerMode, profile: ApiKeyProfile) => {
    setSelectedId(profile.id);
    setMode(next);
    setNameInput(next === 'rename' ? profile.name : '');
    setKeyInput('');
    setOpenMenu(null);
  };

  const onSubmit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const focused = document.activeElement;
    focusAfterBusy.current =
      focused instanceof HTMLElement && (event.currentTarget as HTMLElement).contains(focused) ? focused : null;
    if (mode === 'add') {
      if (await props.onAdd(nameInput, keyInput)) props.onClose();
      return;
    }
    if (!selected) return;
    if (mode === 'rebind') {
      if (!(await props.onRebind(selected.id, keyInput))) return;
      // The key is saved: it leaves the field. Without an active profile the controller
      // keeps the key manager open, and the list is where the user goes on.
      backToList();
      props.onClose();
    } else if (mode === 'rename') {
      if (await props.onRename(selected.id, nameInput)) backToList();
    }
  };

  const headerPress = useDragPress(props.onDrag);

  const title = storeUnavailable
    ? texts.title
    : mode === 'add'
      ? texts.add
      : mode === 'rebind'
        ? texts.rebind
        : mode === 'rename'
          ? texts.rename
          : texts.title;
  const subtitle = storeUnavailable
    ? null
    : mode === 'list'
      ? fill(texts.saved, { count: settings.profiles.length })
      : (selected?.name ?? texts.secure);
  // With no profile at all the add form is the only place to go: its back would lead to an empty list.
  const backDisabled = busy || storeUnavailable || (mode === 'list' ? !props.canClose : settings.profiles.length === 0);
  const submitDisabled =
    busy || (mode !== 'rebind' && nameInput.trim() === '') || (mode !== 'rename' && keyInput.trim() === '');
  const submitText = busy
    ? textsFor(props.language).single.busy
    : mode === 'add'
      ? texts.addAndUse
      : mode === 'rebind'
        ? texts.verifyAndSave
        : texts.saveName;

  return (
    <section ref={panelRef} class="quota-card key-manager-card" tabIndex={-1} aria-label={title}>
      <Aurora />
      <EdgeRing />
      <header class="key-manager-header" {...headerPress}>
        <button
          type="button"
          class="key-icon-button"
          aria-label={mode === 'list' ? texts.close : texts.back}
          title={mode === 'list' ? texts.close : texts.back}
          disabled={backDisabled}
          onPointerDown={stopPress}
          onClick={() => (mode === 'list' ? props.onClose() : backToList())}
        >
          <ArrowLeft />
        </button>
        <div class="key-manager-title">
          <strong class="key-manager-title__main">{title}</strong>
          {subtitle !== null && <span class="key-manager-title__sub">{subtitle}</span>}
        </div>
        {mode === 'list' && !storeUnavailable ? (
          <button
            type="button"
            class="key-icon-button key-icon-button--primary"
            aria-label={texts.add}
            title={texts.add}
            disabled={busy}
            onPointerDown={stopPress}
            onClick={() => {
              setMode('add');
              setNameInput('');
              setKeyInput('');
            }}
          >
            <Plus />
          </button>
        ) : (
          <span class="key-header-spacer" aria-hidden="true" />
        )}
      </header>
      {storeUnavailable ? (
        <div class="key-store-notice">
          <span class="status-icon">
            <LockTwoTone />
          </span>
          <p class="key-store-notice__text" role="status">
            {storeLocked
              ? textsFor(props.language).single.credentialStoreUnavailable
              : textsFor(props.language).single.genericFailure}
          </p>
          <button
            type="button"
            class="key-submit-button key-store-notice__retry"
            onClick={() => props.onRetryStartUp?.()}
          >
            {textsFor(props.language).single.retry}
          </button>
        </div>
      ) : mode === 'list' ? (
        <>
          <div class="key-profile-list" role="list" aria-label={texts.title}>
            {settings.profiles.length === 0 ? (
              <div class="key-empty">
                <KeyTwoTone />
                <span>{texts.empty}</span>
              </div>
            ) : (
              settings.profiles.map((profile) => (
                <ProfileRow
                  key={profile.id}
                  profile={profile}
                  active={profile.id === settings.activeProfileId}
                  balance={props.balances?.[profile.id] ?? null}
                  menuOpen={openMenu === profile.id}
                  {...{ props, texts }}
                  onToggleMenu={() => setOpenMenu(openMenu === profile.id ? null : profile.id)}
                  onCloseMenu={() => setOpenMenu(null)}
                  onEdit={(next) => startEditing(next, profile)}
                  // The row and its menu, which had the focus, are gone: the list's panel takes it.
                  onRemoved={() => panelRef.current?.focus({ preventScroll: true })}
                />
              ))
            )}
          </div>
          <p class="key-list-secure-note">
            <ShieldCheckFilled />
            <span>{texts.secure}</span>
          </p>
        </>
      ) : (
        <form class="key-editor" onSubmit={onSubmit} noValidate>
          {mode === 'rebind' && selected && (
            <div class="key-profile-banner">
              <span class="key-profile-banner__tile" aria-hidden="true">
                {Array.from(selected.name)[0] ?? ''}
              </span>
              <span class="key-profile-banner__text">
                <strong>{selected.name}</strong>
                <span>{texts.currentKeyAvailable}</span>
              </span>
            </div>
          )}
          {(mode === 'add' || mode === 'rename') && (
            <label class="key-field">
              <span class="key-field__caption">{texts.name}</span>
              <input
                ref={nameRef}
                class="key-input"
                type="text"
                value={nameInput}
                placeholder={texts.namePlaceholder}
                disabled={busy}
                onInput={(e) => {
                  // An IME's text is limited once it is composed.
                  if (!(e as InputEvent).isComposing)
                    setNameInput(limitName(e.currentTarget as HTMLInputElement, nameInput));
                }}
                onCompositionEnd={(e) => setNameInput(limitName(e.currentTarget as HTMLInputElement, nameInput))}
              />
            </label>
          )}
          {(mode === 'add' || mode === 'rebind') && (
            <label class="key-field">
              <span class="key-field__caption">{texts.apiKey}</span>
              <input
                ref={keyRef}
                class="key-input key-input--secret"
                type="password"
                value={keyInput}
                placeholder={texts.apiKeyPlaceholder}
                autoComplete="off"
                autoCapitalize="off"
                spellcheck={false}
                autoCorrect="off"
                disabled={busy}
                onInput={(e) => setKeyInput((e.currentTarget as HTMLInputElement).value)}
              />
            </label>
          )}
          {error && (
            <p class="key-editor-error" role="alert">
              {error}
            </p>
          )}
          <button type="submit" class="key-submit-button" disabled={submitDisabled}>
            {submitText}
          </button>
          <p class="key-secure-note">
            <ShieldCheckFilled />
            <span>{mode === 'rebind' ? texts.rebindSafe : texts.secure}</span>
          </p>
        </form>
      )}
    </section>
  );
}

/** Keeps the name field within its limit, refusing what does not fit as the browser's own limit would. */
function limitName(field: HTMLInputElement, previous: string): string {
  const typed = field.value;
  const limited = limitedInput(previous, typed, NAME_MAX_CODE_POINTS);
  if (limited !== typed) {
    // The field must show the limited text even when the state does not change.
    const caret = Math.max(0, (field.selectionEnd ?? typed.length) - (typed.length - limited.length));
    field.value = limited;
    field.setSelectionRange(caret, caret);
  }
  return limited;
}

interface RowProps {
  profile: ApiKeyProfile;
  active: boolean;
  balance: ProfileBalance | null;
  menuOpen: boolean;
  props: KeyManagerCardProps;
  texts: ReturnType<typeof textsFor>['keyManager'];
  onToggleMenu(): void;
  onCloseMenu(): void;
  onEdit(mode: KeyManagerMode): void;
  onRemoved(): void;
}

function ProfileRow({
  profile,
  active,
  balance,
  menuOpen,
  props,
  texts,
  onToggleMenu,
  onCloseMenu,
  onEdit,
  onRemoved,
}: RowProps) {
  const { busy } = props;
  // Its age as of this drawing; the list draws itself again when an age's text changes.
  const balanceLine = balance ? profileBalanceLine(balance, Date.now(), props.language) : null;
  const balanceId = `key-profile-balance-${profile.id}`;
  const moreRef = useRef<HTMLButtonElement>(null);
  const statusLine = active ? texts.current : profile.lastVerifiedAt ? texts.verified : texts.neverVerified;
  const onSelect = async () => {
    if (busy || active) return;
    if (await props.onActivate(profile.id)) props.onClose();
  };
  const onDelete = async () => {
    const ask = props.confirm ?? ((message: string) => window.confirm(message));
    if (!ask(fill(texts.confirmDelete, { name: profile.name }))) return;
    if (!(await props.onRemove(profile.id))) return;
    onCloseMenu();
    onRemoved();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !menuOpen) return;
    event.stopPropagation();
    onCloseMenu();
    moreRef.current?.focus();
  };
  return (
    <div class={cx('key-profile-row', active && 'key-profile-row--active')} role="listitem" onKeyDown={onKeyDown}>
      <button
        type="button"
        class="key-profile-select"
        disabled={busy}
        aria-label={active ? `${profile.name}\uff0c${texts.current}` : fill(texts.switchTo, { name: profile.name })}
        aria-describedby={balanceLine !== null ? balanceId : undefined}
        onClick={onSelect}
      >
        <span class="key-radio" aria-hidden="true">
          {active && <CheckCircleFilled />}
        </span>
        <span class="key-profile-select__text">
          <strong class="key-profile-select__name">{profile.name}</strong>
          <small class="key-profile-select__status">{statusLine}</small>
          {balanceLine !== null && (
            <small id={balanceId} class="key-profile-select__balance">
              {balanceLine}
            </small>
          )}
        </span>
      </button>
      <button
        ref={moreRef}
        type="button"
        class="key-more-button"
        aria-label={fill(texts.menu, { name: profile.name })}
        aria-expanded={menuOpen ? 'true' : 'false'}
        disabled={busy}
        onClick={onToggleMenu}
      >
        <DotsVertical />
      </button>
      {menuOpen && (
        <div class="key-row-menu">
          <button
            type="button"
            class="key-row-menu__button"
            aria-label={`${texts.rename} ${profile.name}`}
            title={texts.rename}
            onClick={() => onEdit('rename')}
          >
            <Pencil />
          </button>
          <button
            type="button"
            class="key-row-menu__button"
            aria-label={`${texts.rebind} ${profile.name}`}
            title={texts.rebind}
            onClick={() => onEdit('rebind')}
          >
            <KeyIcon />
          </button>
          <button
            type="button"
            class="key-row-menu__button key-delete-button"
            aria-label={`${texts.delete} ${profile.name}`}
            title={texts.delete}
            onClick={onDelete}
          >
            <Trash />
          </button>
        </div>
      )}
    </div>
  );
}
