import { describe, expect, it } from 'vitest';
import { canLeaveKeyManager, initialFaceState, selectView, type FaceState } from '../src/controller/state';
import { PROFILE_A, failureSnapshot, settings, snapshot } from './scripted-bridge';

const state = (patch: Partial<FaceState>): FaceState => ({ ...initialFaceState(), ...patch });
const snap = snapshot();

describe('selectView (first match wins)', () => {
  it.each<[string, Partial<FaceState>, string]>([
    ['checking, no snapshot', {}, 'loading'],
    [
      'checking with a snapshot and the key manager open',
      { snapshot: snap, keyManager: { open: true, mode: 'list', profileId: null, revision: 1 } },
      'keyManager',
    ],
    ['disconnected, key manager closed', { connection: 'disconnected', snapshot: snap }, 'keyManager'],
    ['connected, no snapshot', { connection: 'connected' }, 'loading'],
    ['release', { connection: 'connected', snapshot: snap, blackHoleSnapshot: snap }, 'blackHole'],
    ['collapsed', { connection: 'connected', snapshot: snap }, 'orb'],
    ['collapsing', { connection: 'connected', snapshot: snap, collapsed: false, collapsing: true }, 'crossfade'],
    ['card', { connection: 'connected', snapshot: snap, collapsed: false }, 'card'],
    [
      'key manager beats the release',
      {
        connection: 'connected',
        snapshot: snap,
        blackHoleSnapshot: snap,
        keyManager: { open: true, mode: 'list', profileId: null, revision: 2 },
      },
      'keyManager',
    ],
  ])('%s', (_name, patch, kind) => {
    expect(selectView(state(patch)).kind).toBe(kind);
  });

  it('loading labels by phase and language', () => {
    expect(selectView(state({}))).toEqual({ kind: 'loading', label: '正在加载' });
    expect(selectView(state({ connection: 'connected' }))).toEqual({ kind: 'loading', label: '正在读取余额' });
    const en = { locked: false, alwaysOnTop: true, stayExpanded: false, language: 'en' };
    expect(selectView(state({ preferences: en }))).toEqual({ kind: 'loading', label: 'Loading' });
    expect(selectView(state({ preferences: en, connection: 'connected' }))).toEqual({
      kind: 'loading',
      label: 'Loading balance',
    });
  });

  it('key manager inputs: mode "add" without profiles, the error falls back to the notice', () => {
    const view = selectView(
      state({
        connection: 'disconnected',
        settings: { activeProfileId: null, profiles: [] },
        keyManager: { open: true, mode: 'rename', profileId: 'x', revision: 4 },
        busy: true,
        notice: 'notice',
      }),
    );
    expect(view).toEqual({
      kind: 'keyManager',
      initialMode: 'add',
      initialProfileId: 'x',
      busy: true,
      error: 'notice',
      revision: 4,
      canClose: false,
      credentialStoreUnavailable: false,
      startUpFailed: false,
    });
    const withError = selectView(
      state({
        connection: 'disconnected',
        settings: settings(),
        keyManager: { open: true, mode: 'rebind', profileId: null, revision: 1 },
        managerError: 'bad',
        notice: 'notice',
      }),
    );
    expect(withError).toMatchObject({ initialMode: 'rebind', error: 'bad' });
  });

  it('the card names the active profile, or none', () => {
    const base = { connection: 'connected' as const, snapshot: snap, collapsed: false };
    expect(selectView(state({ ...base, settings: settings(PROFILE_A) }))).toMatchObject({
      kind: 'card',
      activeProfileName: 'Main',
    });
    expect(selectView(state({ ...base, settings: settings('missing') }))).toMatchObject({ activeProfileName: null });
  });
});

describe('canLeaveKeyManager', () => {
  it.each<[string, Partial<FaceState>, boolean]>([
    ['an active profile with a reading', { settings: settings(PROFILE_A), snapshot: snap }, true],
    [
      'an active profile with a failed reading',
      { settings: settings(PROFILE_A), snapshot: failureSnapshot('unavailable') },
      true,
    ],
    // Its stored key is missing: the start-up found no connection, so nothing was read.
    ['an active profile without any reading', { settings: settings(PROFILE_A), snapshot: null }, false],
    ['no active profile', { settings: settings(null), snapshot: snap }, false],
  ])('%s: %s', (_name, patch, can) => {
    expect(canLeaveKeyManager(state(patch))).toBe(can);
    expect(selectView(state({ ...patch, connection: 'disconnected' }))).toMatchObject({
      kind: 'keyManager',
      canClose: can,
    });
  });
});
