// The bridge's decoding of replies, failures and event payloads, over arbitrary values:
// nothing the native side hands over may throw out of it, and every record the native
// side sends (compact JSON, as text or as a value) arrives unchanged.
import fc from 'fast-check';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, createNativeBridge, EVENT_NAMES } from '../src/bridge';
import { applyPreferences } from '../src/models';

type Reply = { resolve: unknown } | { reject: unknown };

function hostAnswering(next: () => Reply) {
  const handler = {
    postMessage: async () => {
      const reply = next();
      if ('reject' in reply) throw reply.reject;
      return reply.resolve;
    },
  };
  const win: any = {};
  return { win, bridge: createNativeBridge(handler, win) };
}

async function outcome(promise: Promise<unknown>): Promise<{ value: unknown } | { error: unknown }> {
  try {
    return { value: await promise };
  } catch (error) {
    return { error };
  }
}

// Every kind of JavaScript value fast-check makes, boxed values, maps, typed arrays and
// null-prototype objects included.
const anyValue = fc.anything({
  withBigInt: true,
  withBoxedValues: true,
  withDate: true,
  withMap: true,
  withSet: true,
  withNullPrototype: true,
  withObjectString: true,
  withSparseArray: true,
  withTypedArray: true,
});

// Values that defeat JSON.stringify in each of its ways.
function circular() {
  const value: Record<string, unknown> = { a: 1 };
  value.self = value;
  return value;
}
const awkwardReason = fc.oneof(
  anyValue,
  fc.string().map((message) => new Error(message)),
  fc.string().map((message) => new TypeError(message)),
  fc.constant(Symbol('reason')),
  fc.constant(10n),
  fc.constant(undefined),
  fc.constant(() => 'a function'),
  fc.constant(circular()),
  fc.constant({
    toJSON() {
      throw new Error('not serialisable');
    },
  }),
);

// Text as the native side sends it: JSON, mostly well-formed, sometimes cut short.
const jsonText = fc.oneof(
  fc.json(),
  fc.json().map((text) => text.slice(0, Math.max(0, text.length - 1))),
  fc.string(),
);

const amount = fc.double({ min: 0, max: 1e12, noNaN: true });
const optionalAmount = fc.option(amount, { nil: null });
const text = fc.string({ maxLength: 40 });
const uuid = fc.uuid();
const rfc3339 = fc
  .date({ min: new Date('2000-01-01T00:00:00Z'), max: new Date('2099-12-31T23:59:59Z'), noInvalidDate: true })
  .map((d) => d.toISOString().replace('Z', '+00:00'));

const snapshot = fc.record({
  balance: optionalAmount,
  unit: fc.stringMatching(/^[A-Z]{1,8}$/),
  todayCost: optionalAmount,
  todayRequests: fc.option(fc.nat(), { nil: null }),
  monthCost: optionalAmount,
  last7DaysCost: optionalAmount,
  asOfDate: rfc3339.map((t) => t.slice(0, 10)),
  mode: fc.constantFrom(null, 'quota_limited', 'unrestricted'),
  updatedAt: rfc3339,
  status: fc.constantFrom(
    'ok',
    'unavailable',
    'invalid_key',
    'access_denied',
    'key_disabled',
    'format_changed',
    'not_connected',
  ),
  message: fc.option(text, { nil: null }),
});
const profile = fc.record({
  id: uuid,
  name: text,
  createdAt: rfc3339,
  lastVerifiedAt: fc.option(rfc3339, { nil: null }),
});
const settings = fc.record({
  activeProfileId: fc.option(uuid, { nil: null }),
  profiles: fc.array(profile, { maxLength: 6 }),
});
const preferences = fc.record({
  locked: fc.boolean(),
  alwaysOnTop: fc.boolean(),
  stayExpanded: fc.boolean(),
  language: fc.constantFrom('zh-CN', 'en'),
});
const connection = fc.record({ connected: fc.boolean(), activeProfileId: fc.option(uuid, { nil: null }) });
const anyRecord = fc.oneof(
  snapshot,
  settings,
  preferences,
  connection,
  fc.record({ settings, snapshot }),
  fc.constant(null),
);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('reply decoding', () => {
  it('gives back any value, reads text as JSON, and fails only with a BridgeError', async () => {
    await fc.assert(
      fc.asyncProperty(fc.oneof(anyValue, jsonText), async (reply) => {
        const { bridge } = hostAnswering(() => ({ resolve: reply }));
        const got = await outcome(bridge.invoke('get_snapshot'));
        if (typeof reply !== 'string') {
          expect(got).toEqual({ value: reply === undefined ? null : reply });
          return;
        }
        let parsed: { value: unknown } | null = null;
        try {
          parsed = { value: JSON.parse(reply) };
        } catch {
          parsed = null;
        }
        if (parsed) expect(got).toEqual(parsed);
        else expect((got as { error: unknown }).error).toBeInstanceOf(BridgeError);
      }),
    );
  });

  it('turns any rejection into a BridgeError with a message text', async () => {
    await fc.assert(
      fc.asyncProperty(awkwardReason, fc.boolean(), async (reason, shellOperation) => {
        const { bridge } = hostAnswering(() => ({ reject: reason }));
        const got = await outcome(shellOperation ? bridge.outerPosition() : bridge.invoke('refresh_snapshot'));
        expect('error' in got).toBe(true);
        const error = (got as { error: unknown }).error;
        expect(error).toBeInstanceOf(BridgeError);
        expect(typeof (error as BridgeError).message).toBe('string');
        if (typeof reason === 'string') expect((error as BridgeError).message).toBe(reason);
      }),
    );
  });

  it('carries every record the native side sends, as text or as a value', async () => {
    await fc.assert(
      fc.asyncProperty(anyRecord, fc.boolean(), async (record, asText) => {
        // The native side sends compact JSON; WebKit may hand it over parsed.
        const wire = JSON.stringify(record);
        const { bridge } = hostAnswering(() => ({ resolve: asText ? wire : JSON.parse(wire) }));
        expect(await bridge.invoke('list_api_key_profiles')).toEqual(record);
      }),
    );
  });
});

describe('event decoding', () => {
  it('never throws, whatever the name, the payload or the listener', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fc.assert(
      fc.property(
        fc.oneof(fc.constantFrom(...EVENT_NAMES), fc.string()),
        fc.oneof(anyValue, jsonText),
        fc.boolean(),
        (name, payload, listenerThrows) => {
          const { win, bridge } = hostAnswering(() => ({ resolve: null }));
          const seen: unknown[] = [];
          void bridge.listen(name as never, (value) => {
            seen.push(value);
            if (listenerThrows) throw new Error('listener failed');
          });
          const delivered = win.__velaro.emit(name, payload);
          expect(typeof delivered).toBe('boolean');
          if (!delivered) {
            expect(seen).toEqual([]);
            return;
          }
          expect(seen).toHaveLength(1);
          if (typeof payload !== 'string') expect(seen[0]).toEqual(payload ?? null);
          else expect(seen[0]).toEqual(JSON.parse(payload));
        },
      ),
    );
  });

  it('delivers a record sent as JSON text unchanged', () => {
    fc.assert(
      fc.property(fc.constantFrom(...EVENT_NAMES), anyRecord, (name, record) => {
        const { win, bridge } = hostAnswering(() => ({ resolve: null }));
        const seen: unknown[] = [];
        void bridge.listen(name, (value) => seen.push(value));
        expect(win.__velaro.emit(name, JSON.stringify(record))).toBe(true);
        expect(seen).toEqual([record]);
      }),
    );
  });

  it('reads any preferences-changed payload into preferences with a known language', () => {
    fc.assert(
      fc.property(anyValue, (payload) => {
        const read = applyPreferences(payload);
        expect(['zh-CN', 'en']).toContain(read.language);
      }),
    );
    fc.assert(
      fc.property(preferences, (sent) => {
        expect(applyPreferences(JSON.parse(JSON.stringify(sent)))).toEqual(sent);
      }),
    );
  });
});
