// The contrast of the texts and icons a page draws, measured on its rendered pixels.
//
// The panels are layered and translucent (a drifting gradient under a see-through face,
// the whole group dimmed by opacity and filters, over whatever the desktop shows), so no
// colour can be read off the style sheet. Two screenshots are taken instead, with every
// measured text and icon made invisible: one as it is (the real background), one with each
// measured element's box filled with its own colour, drawn through the same layers (the
// ink as the eye gets it). The ratio is taken pixel by pixel under each text's glyph boxes
// and each icon's box, and the worst pixel counts.
import { decodePng } from './png.mjs';

const channel = (c) => {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};

/** Relative luminance of an sRGB colour [r, g, b] in 0..255. */
export const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);

export function contrastRatio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * Large text needs less contrast: 24px, or 18.66px (14pt) when bold. Weights from 600 on
 * are drawn with the bold face of the fonts the page falls back to, so they count as bold.
 */
export const isLargeText = (sizePx, weight) => sizePx >= 24 || (sizePx >= 18.66 && weight >= 600);

/** Runs in the page: marks every visible text and icon under `root` and describes them. */
function markTargets(rootSelector) {
  const root = document.querySelector(rootSelector);
  if (!root) throw new Error(`no ${rootSelector}`);
  const visible = (el) => {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    // A disabled control asks for no contrast: it is drawn faint on purpose.
    const shown = style.visibility !== 'hidden' && box.width > 2 && box.height > 2;
    return shown && !el.closest('.sr-only') && !el.closest(':disabled');
  };
  const clipTo = (rect, box) => {
    const left = Math.max(rect.left, box.left);
    const top = Math.max(rect.top, box.top);
    const right = Math.min(rect.right, box.right);
    const bottom = Math.min(rect.bottom, box.bottom);
    return right > left && bottom > top ? { left, top, right, bottom } : null;
  };
  const classNames = (el) => (el.getAttribute('class') ?? '').trim().split(/\s+/).filter(Boolean);
  const name = (el) => {
    const tag = el.tagName.toLowerCase();
    if (classNames(el).length > 0) return [tag, ...classNames(el)].join('.');
    const host = el.parentElement?.closest('[class]');
    return host ? `${tag} in ${name(host)}` : tag;
  };
  const targets = new Map();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || !visible(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const box = el.getBoundingClientRect();
    const rects = Array.from(range.getClientRects(), (r) => clipTo(r, box)).filter(Boolean);
    const style = getComputedStyle(el);
    const target = targets.get(el) ?? {
      kind: 'text',
      what: name(el),
      text: '',
      sizePx: parseFloat(style.fontSize),
      weight: Number(style.fontWeight),
      rects: [],
    };
    target.text += node.textContent.trim();
    target.rects.push(...rects);
    targets.set(el, target);
  }
  for (const svg of root.querySelectorAll('svg.icon')) {
    if (!visible(svg)) continue;
    const box = svg.getBoundingClientRect();
    targets.set(svg, { kind: 'icon', what: `icon in ${name(svg.parentElement)}`, text: '', rects: [clipTo(box, box)] });
  }
  const elements = Array.from(targets.keys());
  for (const el of elements) {
    // A marked box inside another would be filled over the outer one's ink, not its background.
    const inner = elements.find((other) => other !== el && el.contains(other));
    if (inner) throw new Error(`${name(el)} holds text and the marked ${name(inner)}`);
  }
  return elements.map((el, id) => {
    el.setAttribute('data-contrast-target', String(id));
    el.style.setProperty('--contrast-ink', getComputedStyle(el).color);
    return { id, ...targets.get(el) };
  });
}

// An icon's own light details (the check on a filled shield) are hidden with the rest of it.
const HIDE = `[data-contrast-target] { color: transparent !important; text-shadow: none !important; }
svg[data-contrast-target] > * { visibility: hidden !important; }`;
// An inset shadow is drawn over the element's own background and under its content.
const FILL = `[data-contrast-target] { box-shadow: inset 0 0 0 4000px var(--contrast-ink) !important; }`;

async function screenshotPixels(page) {
  return decodePng(await page.screenshot({ type: 'png' }));
}

async function withStyle(page, css, run) {
  const handle = await page.addStyleTag({ content: css });
  try {
    return await run();
  } finally {
    await handle.evaluate((el) => el.remove());
  }
}

/**
 * The worst contrast of every visible text and icon inside `rootSelector`: a list of
 * { kind, what, text, sizePx, weight, ratio, ink, background } with the pixel pair of the
 * worst ratio. The edge pixel of every box is left out: it is shared with what is around.
 */
export async function measureContrast(page, rootSelector) {
  const targets = await page.evaluate(markTargets, rootSelector);
  const [plain, inked] = await withStyle(page, HIDE, async () => [
    await screenshotPixels(page),
    await withStyle(page, FILL, () => screenshotPixels(page)),
  ]);
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('[data-contrast-target]')) {
      el.removeAttribute('data-contrast-target');
      el.style.removeProperty('--contrast-ink');
    }
  });
  const pixel = (image, x, y) =>
    Array.from(image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
  return targets.map(({ rects, ...target }) => {
    let worst = { ratio: Infinity };
    for (const rect of rects) {
      const x0 = Math.max(0, Math.ceil(rect.left) + 1);
      const y0 = Math.max(0, Math.ceil(rect.top) + 1);
      const x1 = Math.min(plain.width, Math.floor(rect.right) - 1);
      const y1 = Math.min(plain.height, Math.floor(rect.bottom) - 1);
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          const background = pixel(plain, x, y);
          const ink = pixel(inked, x, y);
          const ratio = contrastRatio(ink, background);
          if (ratio < worst.ratio) worst = { ratio, ink, background, at: [x, y] };
        }
      }
    }
    if (worst.ratio === Infinity) throw new Error(`${target.what} "${target.text}" has no pixel to measure`);
    return { ...target, ...worst };
  });
}

const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;

/** One line for a report: what, the ratio, and the pixel pair it came from. */
export const describeMeasure = (m, needed) =>
  `${m.what}${m.text ? ` "${m.text}"` : ''}: ${m.ratio.toFixed(2)}:1 < ${needed}:1 (${hex(m.ink)} on ${hex(m.background)} at ${m.at})`;

/**
 * Runs in the page: marks every visible graphic matching `selectors` under `root` and
 * describes it; its ink is the fill of a box, or the stroke of an SVG's lines.
 */
function markGraphics([rootSelector, selectors]) {
  const root = document.querySelector(rootSelector);
  if (!root) throw new Error(`no ${rootSelector}`);
  const found = [];
  for (const el of root.querySelectorAll(selectors.join(','))) {
    const box = el.getBoundingClientRect();
    if (getComputedStyle(el).visibility === 'hidden' || box.width < 3 || box.height < 3) continue;
    const svg = el instanceof SVGSVGElement;
    const stroke = svg ? el.querySelector('polyline, path, line') : null;
    if (svg && !stroke) continue;
    const ink = svg ? getComputedStyle(stroke).stroke : getComputedStyle(el).backgroundColor;
    const id = found.length;
    el.setAttribute('data-contrast-graphic', String(id));
    el.style.setProperty('--contrast-ink', ink);
    const what = [el.tagName.toLowerCase(), ...(el.getAttribute('class') ?? '').trim().split(/\s+/)].join('.');
    found.push({
      id,
      kind: 'graphic',
      what,
      line: svg,
      rect: { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
    });
  }
  return found;
}

const GRAPHICS_HIDDEN = `[data-contrast-graphic] { visibility: hidden !important; }`;
// A box's own drawing only: no ring or shadow around it.
const BOXES_ONLY = `svg[data-contrast-graphic] { visibility: hidden !important; }
[data-contrast-graphic] { box-shadow: none !important; }`;
const LINES_ONLY = `[data-contrast-graphic]:not(svg) { visibility: hidden !important; }`;
// The whole box of a line's SVG in the line's colour: every pixel of the line, edges included,
// gets the line's full ink (drawn through the same layers).
const LINES_FILLED = `${LINES_ONLY} svg[data-contrast-graphic] { background: var(--contrast-ink) !important; }
svg[data-contrast-graphic] > * { visibility: hidden !important; }`;

/**
 * The worst contrast of every graphic (a chart's bars, its line, its marks) matching
 * `selectors` inside `rootSelector` against what is behind it: a list like `measureContrast`'s.
 * A box counts by its pixels that are fully its own (its anti-aliased rim left out); a line
 * by every pixel it touches, each taken at the line's full ink.
 */
export async function measureGraphics(page, rootSelector, selectors) {
  const graphics = await page.evaluate(markGraphics, [rootSelector, selectors]);
  const shots = {};
  for (const [name, css] of Object.entries({
    behind: GRAPHICS_HIDDEN,
    boxes: BOXES_ONLY,
    lines: LINES_ONLY,
    linesFilled: LINES_FILLED,
  })) {
    shots[name] = await withStyle(page, css, () => screenshotPixels(page));
  }
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('[data-contrast-graphic]')) {
      el.removeAttribute('data-contrast-graphic');
      el.style.removeProperty('--contrast-ink');
    }
  });
  const { behind } = shots;
  const at = (image, x, y) => (y * image.width + x) * 4;
  const pixel = (image, x, y) => Array.from(image.rgba.subarray(at(image, x, y), at(image, x, y) + 3));
  const differs = (image, x, y) => {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const i = at(image, x, y);
    return [0, 1, 2].some((c) => Math.abs(image.rgba[i + c] - behind.rgba[i + c]) > 2);
  };
  return graphics.map(({ rect, line, ...graphic }) => {
    const drawn = line ? shots.lines : shots.boxes;
    const inked = line ? shots.linesFilled : shots.boxes;
    // A box's own pixels: changed, and so are its eight neighbours.
    const own = (x, y) =>
      line ? differs(drawn, x, y) : [-1, 0, 1].every((dy) => [-1, 0, 1].every((dx) => differs(drawn, x + dx, y + dy)));
    let worst = { ratio: Infinity };
    const x0 = Math.max(0, Math.floor(rect.left) - 1);
    const y0 = Math.max(0, Math.floor(rect.top) - 1);
    const x1 = Math.min(behind.width, Math.ceil(rect.right) + 1);
    const y1 = Math.min(behind.height, Math.ceil(rect.bottom) + 1);
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        if (!own(x, y)) continue;
        const background = pixel(behind, x, y);
        const ink = pixel(inked, x, y);
        const ratio = contrastRatio(ink, background);
        if (ratio < worst.ratio) worst = { ratio, ink, background, at: [x, y] };
      }
    }
    if (worst.ratio === Infinity) throw new Error(`${graphic.what} has no pixel to measure`);
    return { ...graphic, ...worst };
  });
}
