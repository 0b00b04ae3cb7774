// Run in the widget's page by the test hook (the body of an async function):
// sends hostile messages through the page's own channel, the way the page
// sends its commands, and returns every reply. Each of `refused` must be
// refused; `served` are well-formed reads that carry extra keys, which the
// protocol ignores; `unsendable` never leave the page.
const handler = window.webkit.messageHandlers.velaro;
const big = 'x'.repeat(10 * 1024 * 1024); // 10 MB
const lone = (text) => text + '\uD800'; // a lone surrogate has no UTF-8 form
const unknownId = '00000000-0000-4000-8000-000000000000';
const listed = await handler.postMessage({ kind: 'command', command: 'list_api_key_profiles', args: {} });
const realId = listed.profiles[0]?.id ?? unknownId;

const command = (name, args) => ({ kind: 'command', command: name, args });
const refused = [];
const served = [];
const add = (input, message) => refused.push({ input, message });

// Arguments of the commands that take some, with values of the right type
// that would still be refused on their own merits or change nothing: a key
// the stand-in rejects, a profile that does not exist.
const table = {
  add_api_key: { name: 'Abuse', apiKey: 'sk-bad-abuse-0001' },
  activate_api_key: { profileId: unknownId },
  rebind_api_key: { profileId: unknownId, apiKey: 'sk-bad-abuse-0001' },
  rename_api_key_profile: { profileId: realId, name: 'Main' },
  remove_api_key: { profileId: unknownId },
  connect_api_key: { apiKey: 'sk-bad-abuse-0001' },
  set_preferences: { preferences: { alwaysOnTop: true } },
  set_widget_locked: { locked: false },
  set_widget_always_on_top: { alwaysOnTop: true },
  expand_widget: { workArea: null },
};
const booleans = new Set(['locked', 'alwaysOnTop']);
const wrongTypes = (key) =>
  key === 'preferences'
    ? [['a string', 'x'], ['null', null], ['an array', []], ['locked as text', { locked: 'false' }], ['locked as 0', { locked: 0 }]]
    : key === 'workArea'
      ? [['a string', 'x'], ['a number', 5], ['an array', []], ['x as text', { position: { x: '0', y: 0 }, size: { width: 800, height: 600 } }], ['no size', { position: { x: 0, y: 0 } }]]
      : booleans.has(key)
        ? [['text "true"', 'true'], ['1', 1], ['null', null], ['an object', {}]]
        : [['a number', 7], ['null', null], ['true', true], ['an object', {}], ['an array', ['x']]];

for (const [name, args] of Object.entries(table)) {
  // A missing work area means none: expand_widget without arguments is a valid call.
  if (name !== 'expand_widget') add(`${name} without args`, { kind: 'command', command: name });
  for (const key of Object.keys(args)) {
    if (key === 'workArea') continue; // a missing work area means none
    const { [key]: _, ...rest } = args;
    add(`${name} without ${key}`, command(name, rest));
    // Extra keys: the argument under another spelling, and keys an object would inherit.
    const snake = key.replace(/[A-Z]/g, (c) => '_' + c.toLowerCase());
    const respelled = snake !== key ? snake : key.toUpperCase();
    const capital = key[0].toUpperCase() + key.slice(1);
    add(`${name} with ${respelled} and ${capital} instead of ${key}`, command(name, { ...rest, [respelled]: args[key], [capital]: args[key] }));
    add(`${name} with ${key} under __proto__`, command(name, { ...rest, ...JSON.parse(`{"__proto__": ${JSON.stringify({ [key]: args[key] })}}`) }));
    for (const [what, value] of wrongTypes(key)) add(`${name} with ${key} ${what}`, command(name, { ...args, [key]: value }));
    if (typeof args[key] === 'string') {
      // 10 MB texts cost seconds each: one per kind of argument is enough.
      if (['add_api_key', 'rename_api_key_profile', 'remove_api_key'].includes(name)) {
        add(`${name} with a 10 MB ${key}`, command(name, { ...args, [key]: big }));
      }
      add(`${name} with a lone surrogate in ${key}`, command(name, { ...args, [key]: lone(args[key]) }));
    }
  }
}
for (const name of ['get_snapshot', 'refresh_snapshot', 'get_connection_state', 'list_api_key_profiles', 'disconnect_api_key',
  'collapse_widget', 'begin_widget_drag', 'finish_widget_drag', 'get_preferences', 'get_balance_history',
  'get_profile_balances', ...Object.keys(table)]) {
  for (const [what, value] of [['null', null], ['a string', '{}'], ['an array', []], ['a number', 1]]) {
    add(`${name} with args ${what}`, command(name, value));
  }
}
for (const name of ['Get_snapshot', 'get_snapshots', 'GET_PREFERENCES', '', ' get_preferences', 'get_preferences\u0000',
  '__proto__', 'constructor', 'toString', lone('get_preferences'), big]) {
  add(`command ${JSON.stringify(name.length > 40 ? name.slice(0, 8) + '… (10 MB)' : name)}`, command(name, {}));
}
add('command name a number', { kind: 'command', command: 5, args: {} });
add('command name missing', { kind: 'command', args: {} });
add('command with a lone surrogate in an extra key', command('set_widget_locked', { [lone('x')]: 1 }));
add('kind missing', { command: 'get_preferences', args: {} });
add('kind "Command"', { kind: 'Command', command: 'get_preferences', args: {} });
add('kind a number', { kind: 1, command: 'get_preferences', args: {} });
add('kind with a lone surrogate', { kind: lone('command'), command: 'get_preferences', args: {} });
add('shell operation unknown', { kind: 'shell', op: 'close_window' });
add('shell operation missing', { kind: 'shell' });
add('shell operation a number', { kind: 'shell', op: 3 });
add('shell operation 10 MB', { kind: 'shell', op: big });
const cyclic = { kind: 'command', command: 'get_preferences', args: {} };
cyclic.args.self = cyclic;
add('a cyclic message', cyclic);
for (const [what, value] of [['undefined', undefined], ['null', null], ['a number', 42], ['text', 'get_preferences'],
  ['JSON text', JSON.stringify(command('disconnect_api_key', {}))], ['true', true], ['an empty array', []],
  ['an array holding a command', [command('disconnect_api_key', {})]], ['a date', new Date(0)],
  ['a 10 MB text', big], ['a lone surrogate', lone('')], ['a BigInt', 10n]]) {
  add(`message ${what}`, value);
}
// Values that cannot be copied out of the page: the engine never delivers
// them, and its promise never settles.
const unsendable = [{ input: 'message a function', message: () => 1 }, { input: 'message a symbol', message: Symbol('x') }];

for (const name of ['get_preferences', 'get_connection_state', 'list_api_key_profiles', 'get_balance_history',
  'get_profile_balances']) {
  served.push({ input: `${name} with extra keys`, message: command(name, { extra: 1, apiKey: 'sk-bad-abuse-0001', locked: true }) });
}
served.push({ input: 'get_preferences with a 10 MB extra key', message: command('get_preferences', { extra: big }) });

async function send(message, waitMs = 15000) {
  const timeout = new Promise((resolve) => setTimeout(() => resolve({ answered: false }), waitMs));
  const sent = (async () => {
    try {
      const value = await handler.postMessage(message);
      return { answered: true, ok: true, reply: JSON.stringify(value) ?? 'undefined' };
    } catch (error) {
      return { answered: true, ok: false, reply: String(error && error.message !== undefined ? error.message : error) };
    }
  })();
  const outcome = await Promise.race([sent, timeout]);
  if (outcome.reply && outcome.reply.length > 160) outcome.reply = outcome.reply.slice(0, 160) + '…';
  return outcome;
}

const results = { refused: [], served: [], unsendable: [] };
for (const c of refused) results.refused.push({ input: c.input, ...(await send(c.message)) });
for (const c of served) results.served.push({ input: c.input, ...(await send(c.message)) });
for (const c of unsendable) results.unsendable.push({ input: c.input, ...(await send(c.message, 1000)) });
return results;
