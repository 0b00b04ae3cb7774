import { describe, expect, it } from 'vitest';
import { limitedInput } from '../src/views/input-limit';

const x = (n: number) => 'x'.repeat(n);
const smile = '\u{1F600}';

describe('limitedInput (code points, limit 5 here)', () => {
  it.each([
    // [what, previous, next, result]
    ['typing within the limit', 'abcd', 'abcde', 'abcde'],
    ['typing past the limit is refused', 'abcde', 'abcdef', 'abcde'],
    ['an emoji counts one', 'abcd', `abcd${smile}`, `abcd${smile}`],
    ['five emoji fit', x(0), smile.repeat(5), smile.repeat(5)],
    ['a sixth emoji is refused', smile.repeat(5), smile.repeat(6), smile.repeat(5)],
    ['typing in the middle of a full field is refused, the end stays', 'abcde', 'abXcde', 'abcde'],
    ['a paste is cut to the room left', 'ab', 'ab123456', 'ab123'],
    ['a paste in the middle keeps what follows', 'ab', '1234ab', '123ab'],
    ['replacing a selection by a longer paste', 'abcde', 'a123456e', 'a123e'],
    ['deleting is always allowed', 'abcde', 'abce', 'abce'],
    ['a field already over the limit is cut at the end', x(7), x(8), x(5)],
  ])('%s', (_what, previous, next, result) => {
    expect(limitedInput(previous, next, 5)).toBe(result);
  });
});
