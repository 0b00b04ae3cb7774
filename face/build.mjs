// Builds the page into dist/: index.html, face.js (one ES module), face.css, icon-32.png.
// Usage: node build.mjs [--if-needed]   (--if-needed: skip when dist/ is newer than the sources)
import { build } from 'esbuild';
import { mkdir, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, 'dist');
const sources = [join(here, 'src'), join(here, 'index.html'), join(here, 'build.mjs'), join(here, 'package-lock.json')];

async function newestSource(path) {
  const info = await stat(path);
  if (!info.isDirectory()) return info.mtimeMs;
  let newest = info.mtimeMs;
  for (const entry of await readdir(path)) newest = Math.max(newest, await newestSource(join(path, entry)));
  return newest;
}

async function upToDate() {
  try {
    const built = (await stat(join(dist, 'index.html'))).mtimeMs;
    for (const source of sources) if ((await newestSource(source)) > built) return false;
    return true;
  } catch {
    return false;
  }
}

// ---- the 32x32 icon: the orb with its edge ring, drawn pixel by pixel into a PNG ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function mix(a, b, t) {
  return a.map((v, i) => v + (b[i] - v) * t);
}
export function iconPng(size = 32) {
  const ringStops = [
    [0, [82, 126, 243, 0.22]],
    [66, [82, 126, 243, 0.22]],
    [82, [82, 126, 243, 1]],
    [104, [82, 215, 208, 1]],
    [128, [157, 240, 206, 1]],
    [150, [157, 240, 206, 0.16]],
    [186, [82, 126, 243, 0.17]],
    [290, [82, 126, 243, 0.17]],
    [318, [255, 151, 140, 1]],
    [360, [82, 126, 243, 0.22]],
  ];
  const ringAt = (deg) => {
    for (let i = 1; i < ringStops.length; i += 1) {
      const [d1, c1] = ringStops[i];
      const [d0, c0] = ringStops[i - 1];
      if (deg <= d1) return mix(c0, c1, d1 === d0 ? 0 : (deg - d0) / (d1 - d0));
    }
    return ringStops[0][1];
  };
  const raw = Buffer.alloc(size * (size * 4 + 1));
  const centre = size / 2;
  const radius = size / 2 - 0.5;
  for (let y = 0; y < size; y += 1) {
    raw[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x += 1) {
      let acc = [0, 0, 0, 0];
      // 4x4 supersampling for smooth edges.
      for (let sy = 0; sy < 4; sy += 1) {
        for (let sx = 0; sx < 4; sx += 1) {
          const px = x + (sx + 0.5) / 4 - centre;
          const py = y + (sy + 0.5) / 4 - centre;
          const r = Math.hypot(px, py);
          if (r > radius) continue;
          // Face: light panel with a mint-to-blue wash, dark core like the release scene.
          const t = Math.min(1, r / radius);
          let colour = mix([16, 40, 84], [214, 232, 246], Math.min(1, t * 1.35));
          colour = mix(colour, [186, 245, 223], Math.max(0, (px - py) / (2 * radius)) * 0.4);
          let rgba = [...colour, 1];
          if (r > radius - 2.6) {
            const angle = ((Math.atan2(px, -py) * 180) / Math.PI + 360 + 40) % 360;
            const ring = ringAt(angle);
            const a = Math.min(1, ring[3] + 0.25);
            rgba = [...mix(rgba.slice(0, 3), ring.slice(0, 3), a), 1];
          }
          acc = acc.map((v, i) => v + (i < 3 ? rgba[i] : 1) / 16);
        }
      }
      const o = y * (size * 4 + 1) + 1 + x * 4;
      const alpha = acc[3];
      for (let i = 0; i < 3; i += 1) raw[o + i] = alpha > 0 ? Math.round(acc[i] / alpha) : 0;
      raw[o + 3] = Math.round(alpha * 255);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function main() {
  if (process.argv.includes('--if-needed') && (await upToDate())) {
    console.log('dist/ is up to date');
    return;
  }
  await rm(dist, { recursive: true, force: true });
  await mkdir(dist, { recursive: true });
  const common = {
    bundle: true,
    minify: true,
    legalComments: 'none',
    logLevel: 'warning',
    target: ['chrome110', 'safari16'],
  };
  await build({
    ...common,
    entryPoints: [join(here, 'src/main.tsx')],
    outfile: join(dist, 'face.js'),
    format: 'esm',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    define: { 'process.env.NODE_ENV': '"production"' },
  });
  await build({ ...common, entryPoints: [join(here, 'src/styles/face.css')], outfile: join(dist, 'face.css') });
  await writeFile(join(dist, 'icon-32.png'), iconPng(32));
  await writeFile(join(dist, 'index.html'), await readFile(join(here, 'index.html')));
  const files = await readdir(dist);
  let total = 0;
  for (const file of files) {
    const { size } = await stat(join(dist, file));
    total += size;
    console.log(`  dist/${file.padEnd(12)} ${String(size).padStart(7)} bytes`);
  }
  console.log(`  total             ${String(total).padStart(7)} bytes`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
