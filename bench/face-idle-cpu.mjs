#!/usr/bin/env node
// Measures the CPU that headless Chromium spends showing the idle orb and the idle card of
// the built page (face/dist/). Not a test: it prints figures.
//
//   cd face && npm run build && node ../bench/face-idle-cpu.mjs [--seconds 20] [--compare]
//
// CPU is the sum of user+system time of every process of the browser (browser, renderer,
// GPU/compositor, utility) read from /proc before and after the window, in % of one core.
// --compare also measures the same page with the endless motions written as plain 60 fps
// CSS animations (the gradient repainted through --border-angle, the aurora by `drift`),
// to show what the cheap driver (face/src/motion.ts) saves.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../face/tests-browser/chromium.mjs';
import { startServer } from '../face/tests-browser/server.mjs';
import { useFakeNative } from '../face/tests-browser/fake-native.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', 'face', 'dist');
const args = process.argv.slice(2);
const seconds = Number(args[args.indexOf('--seconds') + 1]) || 20;
const compare = args.includes('--compare');
const TICKS = 100; // USER_HZ on Linux

const PLAIN_CSS = `
  .edge-ring__part { animation: border-orbit 4.8s linear infinite; }
  .aurora { animation: drift 18s ease-in-out infinite alternate; }
`;

function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // Fields after the command name (which may hold spaces) start after the last ')'.
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' ');
      table.set(Number(entry), { ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]), cmdline });
    } catch {
      /* the process ended meanwhile */
    }
  }
  return table;
}

/** Total CPU ticks of the browser whose command line holds `marker`, and its descendants. */
function browserTicks(marker) {
  const table = processTable();
  const roots = [...table].filter(([, p]) => p.cmdline.includes(marker) && !table.get(p.ppid)?.cmdline.includes(marker));
  const members = new Set(roots.map(([pid]) => pid));
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, p] of table) {
      if (!members.has(pid) && members.has(p.ppid)) {
        members.add(pid);
        grew = true;
      }
    }
  }
  let ticks = 0;
  for (const pid of members) ticks += table.get(pid).ticks;
  return { ticks, processes: members.size };
}

async function measure(browser, label, prepare) {
  const page = await browser.context.newPage();
  await prepare(page);
  await page.waitForTimeout(3000); // settle: first paint, the orb's idle timer (2 s)
  // Counts how often the ring is turned (its frame rate), outside the measured window's
  // own cost: one observer callback per frame.
  await page.evaluate((duration) => {
    const spin = document.querySelector('.edge-ring__part');
    if (!spin) return;
    let count = 0;
    const observer = new MutationObserver(() => (count += 1));
    observer.observe(spin, { attributes: true, attributeFilter: ['style'] });
    setTimeout(() => {
      observer.disconnect();
      window.__ringFrames = count / duration;
    }, duration * 1000 - 100);
  }, seconds);
  const before = browserTicks(browser.userDataDir);
  const started = process.hrtime.bigint();
  await page.waitForTimeout(seconds * 1000);
  const after = browserTicks(browser.userDataDir);
  const frames = await page.evaluate(() => (window.__ringFrames === undefined ? null : window.__ringFrames));
  const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
  await page.close();
  const percent = ((after.ticks - before.ticks) / TICKS / elapsed) * 100;
  const fps = frames === null ? '' : `, ring ${frames.toFixed(1)} frames/s`;
  console.log(`${label.padEnd(44)} ${percent.toFixed(2).padStart(6)} % of one core  (${after.processes} processes, ${elapsed.toFixed(1)} s${fps})`);
  return percent;
}

async function main() {
  const server = await startServer(dist);
  const browser = await launchChromium();
  const url = `${server.url}index.html`;

  const blank = async (page) => {
    await page.setViewportSize({ width: 88, height: 88 });
    await page.goto('about:blank');
  };
  const orb = (extraCss) => async (page) => {
    await page.setViewportSize({ width: 88, height: 88 });
    await useFakeNative(page);
    await page.goto(url);
    await page.locator('.quota-orb').waitFor();
    if (extraCss) await page.addStyleTag({ content: extraCss });
    // The pointer rests outside the window: the orb turns idle, the motion ambient.
    await page.mouse.move(44, 44);
    await page.mouse.move(300, 300);
  };
  const card = (extraCss) => async (page) => {
    await page.setViewportSize({ width: 328, height: 328 });
    await useFakeNative(page, {
      preferences: { locked: false, alwaysOnTop: true, stayExpanded: true, language: 'zh-CN' },
    });
    await page.goto(url);
    await page.locator('.quota-card').waitFor();
    if (extraCss) await page.addStyleTag({ content: extraCss });
    await page.mouse.move(160, 160);
    await page.mouse.move(600, 600);
  };

  console.log(`headless chromium, ${seconds} s per case`);
  const base = await measure(browser, 'blank page (baseline)', blank);
  const idleOrb = await measure(browser, 'idle orb (88 x 88)', orb());
  const idleCard = await measure(browser, 'idle card (328 x 328, stay expanded)', card());
  if (compare) {
    await measure(browser, 'idle orb, plain 60 fps CSS animations', orb(PLAIN_CSS));
    await measure(browser, 'idle card, plain 60 fps CSS animations', card(PLAIN_CSS));
  }
  console.log(`above baseline: orb ${(idleOrb - base).toFixed(2)} %, card ${(idleCard - base).toFixed(2)} %`);
  await browser.close();
  await server.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
