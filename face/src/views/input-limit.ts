// The name field's length limit, counted in code points as the native side counts it
// (an emoji is one character, where the browser's maxLength would count two).

export const NAME_MAX_CODE_POINTS = 40;

const codePoints = (text: string): string[] => Array.from(text);

/**
 * What the field may hold after an edit turned `previous` into `next`: the edit as made
 * when it fits, else the inserted text cut so the whole stays within `max` code points
 * (what the browser's own limit does with typing and pasting).
 */
export function limitedInput(previous: string, next: string, max: number): string {
  const after = codePoints(next);
  if (after.length <= max) return next;
  const before = codePoints(previous);
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix += 1;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  ) {
    suffix += 1;
  }
  const inserted = after.slice(prefix, after.length - suffix);
  const room = Math.max(0, max - prefix - suffix);
  const kept = [...after.slice(0, prefix), ...inserted.slice(0, room), ...after.slice(after.length - suffix)];
  // An edit that still does not fit (the field held more than the limit already) is cut at the end.
  return kept.slice(0, max).join('');
}
