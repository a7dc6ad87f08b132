#!/usr/bin/env node
// Draws the page's header icon: a flat ringed planet in warm browns on a transparent
// 256 x 256 canvas (an irregular octagonal body, its lower right part darker, crossed by a
// ring band from lower left to upper right). Pure node, no dependencies.
//
//   node tools/draw-icon.js [out.png]      (default: icon.png next to index.html)
//
// drawIcon(size) returns the raw RGBA pixels of the same drawing at any size (256 by
// default); encodePng() wraps them as a PNG. tools/draw-packaging-icons.js uses both for
// the desktop and Windows icons.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");

const SIZE = 256;
const SUPERSAMPLE = 4;
const CENTER = { x: 128, y: 130 };

const BODY_LIGHT = [0xc2, 0x80, 0x52];
const BODY_DARK = [0x8e, 0x55, 0x34];
const RING = [0xe2, 0xb0, 0x7e];

// The body: eight corners at uneven distances, so the octagon looks hand-cut.
const BODY_RADII = [74, 70, 76, 69, 75, 71, 77, 68];
const BODY = BODY_RADII.map((r, i) => {
  const angle = ((22.5 + 45 * i) * Math.PI) / 180;
  return { x: CENTER.x + r * Math.cos(angle), y: CENTER.y + r * Math.sin(angle) };
});

// The ring: an elliptical band tilted so that it rises from lower left to upper right.
const RING_TILT = (-28 * Math.PI) / 180;
const RING_OUTER = { a: 122, b: 36 };
const RING_INNER = { a: 100, b: 22 };

function insidePolygon(points, x, y) {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const a = points[i];
    const b = points[j];
    if (a.y > y !== b.y > y && x < ((b.x - a.x) * (y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Returns "front", "back" or null: which half of the ring band covers the point, if any.
function ringPart(x, y) {
  const dx = x - CENTER.x;
  const dy = y - CENTER.y;
  const u = dx * Math.cos(RING_TILT) + dy * Math.sin(RING_TILT);
  const v = -dx * Math.sin(RING_TILT) + dy * Math.cos(RING_TILT);
  const outer = (u / RING_OUTER.a) ** 2 + (v / RING_OUTER.b) ** 2;
  const inner = (u / RING_INNER.a) ** 2 + (v / RING_INNER.b) ** 2;
  if (outer > 1 || inner < 1) return null;
  return v > 0 ? "front" : "back";
}

// The colour of one sample point, or null where the canvas stays transparent.
function sample(x, y) {
  const ring = ringPart(x, y);
  if (ring === "front") return RING;
  if (insidePolygon(BODY, x, y)) {
    const shadow = (x - CENTER.x) * 0.72 + (y - CENTER.y) * 0.69;
    return shadow > 14 ? BODY_DARK : BODY_LIGHT;
  }
  if (ring === "back") return RING;
  return null;
}

// The drawing is defined on the 256 x 256 canvas; other sizes sample it scaled. Smaller
// sizes take proportionally more samples per pixel, so every size averages the drawing at
// (at least) the same density and a 16 px icon keeps the shapes' proportions.
function drawIcon(size = SIZE) {
  if (!Number.isInteger(size) || size < 1 || size > 4096) throw new RangeError(`bad icon size ${size}`);
  const scale = SIZE / size;
  const grid = SUPERSAMPLE * Math.max(1, Math.ceil(scale));
  const pixels = Buffer.alloc(size * size * 4);
  const samples = grid * grid;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let covered = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const colour = sample((px + (sx + 0.5) / grid) * scale, (py + (sy + 0.5) / grid) * scale);
          if (!colour) continue;
          r += colour[0];
          g += colour[1];
          b += colour[2];
          covered++;
        }
      }
      if (covered === 0) continue;
      const o = (py * size + px) * 4;
      pixels[o] = Math.round(r / covered);
      pixels[o + 1] = Math.round(g / covered);
      pixels[o + 2] = Math.round(b / covered);
      pixels[o + 3] = Math.round((covered * 255) / samples);
    }
  }
  return { width: size, height: size, pixels };
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// 8-bit RGBA, no interlace, filter type 0 on every row.
function encodePng({ width, height, pixels }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  const rows = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) {
    pixels.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

module.exports = { drawIcon, encodePng };

if (require.main === module) {
  const out = process.argv[2] || path.join(__dirname, "..", "icon.png");
  fs.writeFileSync(out, encodePng(drawIcon()));
  console.log(`wrote ${out}`);
}
