#!/usr/bin/env node
// Screenshots of the main window's page at its window size (416 x 620), light and dark, with
// a realistic state: a current image with title, year, size and credit, and a preview drawn
// here (a made-up nebula). For looking at the page, not a test.
//
//   node tools/screenshot.js [out-dir]      (default: ../build/page-screenshots)
//
// Writes, for each scheme: SCHEME.png; SCHEME-loading.png (a rotation running over the
// preview); SCHEME-fetching.png (the first fetch, no preview yet); SCHEME-banners.png (the
// whole page with the update offer and an error showing).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const h = require("../tests/harness.js");

// Draws a 480 x 270 nebula with stars on a canvas and returns it as a JPEG data URL, like the
// program's previews.
function drawNebula() {
  const canvas = document.createElement("canvas");
  canvas.width = 480;
  canvas.height = 270;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#05060d";
  ctx.fillRect(0, 0, 480, 270);
  let seed = 7;
  const random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
  const clouds = [
    [150, 140, 170, "rgba(214, 120, 60, 0.55)"],
    [300, 110, 150, "rgba(70, 130, 200, 0.45)"],
    [250, 170, 120, "rgba(240, 200, 150, 0.35)"],
    [360, 200, 110, "rgba(160, 60, 90, 0.35)"],
  ];
  for (const [x, y, r, colour] of clouds) {
    const g = ctx.createRadialGradient(x, y, 0, x, y, r);
    g.addColorStop(0, colour);
    g.addColorStop(1, "rgba(0, 0, 0, 0)");
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, 480, 270);
  }
  for (let i = 0; i < 260; i++) {
    ctx.fillStyle = `rgba(255, 255, 255, ${0.3 + random() * 0.7})`;
    const size = random() < 0.95 ? 1 : 2;
    ctx.fillRect(random() * 480, random() * 270, size, size);
  }
  return canvas.toDataURL("image/jpeg", 0.75);
}

async function main() {
  const out = path.resolve(process.argv[2] || path.join(__dirname, "..", "..", "build", "page-screenshots"));
  fs.mkdirSync(out, { recursive: true });
  const server = await h.startServer();
  const chrome = await h.launchBrowser();
  try {
    const scratch = await chrome.browser.newPage();
    const preview = await scratch.evaluate(drawNebula);
    await scratch.close();

    const state = h.makeState({
      currentImage: h.makeImage({
        title: "Hubble captures a cosmic cloud of gas and dust in the Carina Nebula",
        credit: "ESA/Hubble & NASA, N. Smith (University of California, Berkeley)",
        dateCaptured: "2019",
        width: 3840,
        height: 2160,
      }),
      currentLocalFile: "/home/user/.local/share/Orbilux/Wallpapers/heic1509a-1a2b3c4d.jpg",
      previewDataUrl: preview,
      nextChangeEpochSecs: h.T0_SECS + 42 * 60,
    });
    for (const scheme of ["light", "dark"]) {
      const d = await h.openPage(chrome.browser, server, { state, colorScheme: scheme });
      await d.page.screenshot({ path: path.join(out, `${scheme}.png`) });
      await d.render({ ...state, isLoading: true });
      await d.page.screenshot({ path: path.join(out, `${scheme}-loading.png`), clip: { x: 0, y: 0, width: 416, height: 500 } });
      await d.render({ ...h.makeState(), isLoading: true });
      await d.page.screenshot({ path: path.join(out, `${scheme}-fetching.png`), clip: { x: 0, y: 0, width: 416, height: 500 } });
      await d.render(state);
      await d.queue("check_for_update", { resolve: { version: "1.1.0", notes: "Sharper previews and a quieter tray." } });
      await d.emit("trigger-update-check", null);
      await d.render({ ...state, errorMessage: "Image resolution too low: 1600×900 (need at least 1920×1080)" });
      await d.page.screenshot({ path: path.join(out, `${scheme}-banners.png`), fullPage: true });
      const overflow = await d.page.evaluate(() => document.documentElement.scrollHeight - window.innerHeight);
      if (overflow > 0) console.log(`${scheme}: the page is ${overflow} px taller than the window with both banners`);
      await d.close();
    }
    console.log(`screenshots in ${out}`);
  } finally {
    await chrome.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
