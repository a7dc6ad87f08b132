#!/usr/bin/env node
// Draws the program's packaging icons from the page icon's drawing (tools/draw-icon.js):
// the PNGs the desktop entry installs into the hicolor theme and the Windows icon file
// compiled into the executable's icon group. Pure node, no dependencies.
//
//   node tools/draw-packaging-icons.js [dir]    (default: icons/ at the repository root)
//
// packagingIcons() returns every file as { name: Buffer }; the files are committed and
// tests/packaging-icons.test.js checks that they match byte for byte.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { drawIcon, encodePng } = require("./draw-icon.js");

// The sizes Windows picks from for the window, taskbar, Alt+Tab and Explorer views.
const ICO_SIZES = [16, 24, 32, 48, 64, 128, 256];
// The hicolor theme's usual fixed sizes; 128x128@2x is the 256 px image for HiDPI screens
// and icon.png the largest, 512 px.
const PNG_FILES = [
  ["16x16.png", 16],
  ["24x24.png", 24],
  ["32x32.png", 32],
  ["48x48.png", 48],
  ["64x64.png", 64],
  ["128x128.png", 128],
  ["128x128@2x.png", 256],
  ["256x256.png", 256],
  ["icon.png", 512],
];

// Below 256 px each image is a 32-bit BGRA DIB with its AND mask, which every Windows
// version and Wine read; the 256 px image is stored as PNG, as Windows expects for that size.
function icoImage({ width, height, pixels }) {
  if (width >= 256) return encodePng({ width, height, pixels });
  const maskStride = Math.ceil(width / 32) * 4;
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(width, 4);
  header.writeInt32LE(height * 2, 8); // colour rows plus mask rows
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(width * height * 4 + maskStride * height, 20);
  const colour = Buffer.alloc(width * height * 4);
  const mask = Buffer.alloc(maskStride * height);
  for (let y = 0; y < height; y++) {
    const row = height - 1 - y; // bottom-up
    for (let x = 0; x < width; x++) {
      const src = (y * width + x) * 4;
      const dst = (row * width + x) * 4;
      colour[dst] = pixels[src + 2];
      colour[dst + 1] = pixels[src + 1];
      colour[dst + 2] = pixels[src];
      colour[dst + 3] = pixels[src + 3];
      if (pixels[src + 3] === 0) mask[row * maskStride + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return Buffer.concat([header, colour, mask]);
}

// ICONDIR, one 16-byte entry per image, then the images in the same order.
function encodeIco(images) {
  const dir = Buffer.alloc(6 + 16 * images.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2); // icon, not cursor
  dir.writeUInt16LE(images.length, 4);
  const bodies = images.map(icoImage);
  let offset = dir.length;
  images.forEach((image, i) => {
    const e = 6 + 16 * i;
    dir[e] = image.width >= 256 ? 0 : image.width; // 0 means 256
    dir[e + 1] = image.height >= 256 ? 0 : image.height;
    dir[e + 2] = 0; // no palette
    dir[e + 3] = 0;
    dir.writeUInt16LE(1, e + 4); // planes
    dir.writeUInt16LE(32, e + 6); // bits per pixel
    dir.writeUInt32LE(bodies[i].length, e + 8);
    dir.writeUInt32LE(offset, e + 12);
    offset += bodies[i].length;
  });
  return Buffer.concat([dir, ...bodies]);
}

function packagingIcons() {
  const drawn = new Map();
  const draw = (size) => {
    if (!drawn.has(size)) drawn.set(size, drawIcon(size));
    return drawn.get(size);
  };
  const files = {};
  for (const [name, size] of PNG_FILES) files[name] = encodePng(draw(size));
  files["icon.ico"] = encodeIco(ICO_SIZES.map(draw));
  return files;
}

module.exports = { ICO_SIZES, PNG_FILES, encodeIco, packagingIcons };

if (require.main === module) {
  const dir = process.argv[2] || path.join(__dirname, "..", "..", "icons");
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(packagingIcons())) {
    fs.writeFileSync(path.join(dir, name), bytes);
    console.log(`wrote ${path.join(dir, name)}`);
  }
}
