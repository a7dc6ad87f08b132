// The packaging icons in icons/: committed as tools/draw-packaging-icons.js draws them, from
// the same drawing as the page's icon, and readable as the formats they claim to be.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { drawIcon, encodePng } = require("../tools/draw-icon.js");
const { ICO_SIZES, PNG_FILES, packagingIcons } = require("../tools/draw-packaging-icons.js");

const ICONS_DIR = path.resolve(__dirname, "..", "..", "icons");
const UI_DIR = path.resolve(__dirname, "..");

describe("packaging icons", () => {
  const drawn = packagingIcons();

  it("icons/ holds exactly the script's files, byte for byte", () => {
    assert.deepEqual(fs.readdirSync(ICONS_DIR).sort(), Object.keys(drawn).sort());
    for (const [name, bytes] of Object.entries(drawn)) {
      const committed = fs.readFileSync(path.join(ICONS_DIR, name));
      assert.ok(committed.equals(bytes), `icons/${name} differs from tools/draw-packaging-icons.js's output`);
    }
  });

  it("the PNGs have their sizes, and the 256 px one is the page's icon", () => {
    for (const [name, size] of PNG_FILES) {
      const png = fs.readFileSync(path.join(ICONS_DIR, name));
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]], [size, size, 8, 6], name);
    }
    const page = fs.readFileSync(path.join(UI_DIR, "icon.png"));
    assert.ok(fs.readFileSync(path.join(ICONS_DIR, "128x128@2x.png")).equals(page));
  });

  it("icon.ico holds the drawing at 16, 24, 32, 48, 64, 128 and 256 px", () => {
    const ico = fs.readFileSync(path.join(ICONS_DIR, "icon.ico"));
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
    const count = ico.readUInt16LE(4);
    assert.equal(count, ICO_SIZES.length);
    const sizes = [];
    let end = 6 + 16 * count;
    for (let i = 0; i < count; i++) {
      const e = 6 + 16 * i;
      const size = ico[e] || 256;
      assert.equal(ico[e + 1] || 256, size);
      assert.deepEqual([ico.readUInt16LE(e + 4), ico.readUInt16LE(e + 6)], [1, 32]);
      const length = ico.readUInt32LE(e + 8);
      const offset = ico.readUInt32LE(e + 12);
      assert.equal(offset, end, "images follow the directory without gaps");
      end = offset + length;
      assert.ok(end <= ico.length);
      const image = ico.subarray(offset, end);
      const expected = drawIcon(size);
      if (size === 256) {
        assert.ok(image.equals(encodePng(expected)), "256 px entry is the PNG of the drawing");
      } else {
        assert.ok(readDib(image, size).equals(expected.pixels), `${size} px entry differs from the drawing`);
      }
      sizes.push(size);
    }
    assert.equal(end, ico.length);
    assert.deepEqual(sizes, [16, 24, 32, 48, 64, 128, 256]);
  });
});

// Decodes a 32-bit icon DIB (BGRA rows bottom-up, then the AND mask) into top-down RGBA, and
// checks that the mask marks exactly the fully transparent pixels.
function readDib(dib, size) {
  assert.deepEqual(
    [dib.readUInt32LE(0), dib.readInt32LE(4), dib.readInt32LE(8), dib.readUInt16LE(12), dib.readUInt16LE(14)],
    [40, size, size * 2, 1, 32],
  );
  const maskStride = Math.ceil(size / 32) * 4;
  assert.equal(dib.length, 40 + size * size * 4 + maskStride * size);
  const out = Buffer.alloc(size * size * 4);
  for (let row = 0; row < size; row++) {
    const y = size - 1 - row;
    for (let x = 0; x < size; x++) {
      const s = 40 + (row * size + x) * 4;
      const d = (y * size + x) * 4;
      out[d] = dib[s + 2];
      out[d + 1] = dib[s + 1];
      out[d + 2] = dib[s];
      out[d + 3] = dib[s + 3];
      const masked = (dib[40 + size * size * 4 + row * maskStride + (x >> 3)] >> (7 - (x & 7))) & 1;
      assert.equal(masked === 1, out[d + 3] === 0, `mask bit at ${x},${y} of the ${size} px entry`);
    }
  }
  return out;
}
