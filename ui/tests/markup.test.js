// The page's markup and look: what it shows before its script runs, the elements the script
// addresses, the content-security policy, the light and dark colours, the layout rules that
// matter (preview frame, line clamps, hidden), the spinner and the header icon.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const h = require("./harness.js");
const { drawIcon } = require("../tools/draw-icon.js");

// [id, tag, class, initially hidden, initial text]
const ELEMENTS = [
  ["previewFrame", "DIV", "preview-frame", false, "No wallpaper applied yet Updating"],
  ["previewImg", "IMG", "", true, ""],
  ["previewPlaceholder", "DIV", "preview-placeholder", false, "No wallpaper applied yet"],
  ["placeholderSpinner", "SPAN", "spinner", true, ""],
  ["placeholderText", "P", "", false, "No wallpaper applied yet"],
  ["updatingPill", "DIV", "updating-pill", true, "Updating"],
  ["imageTitle", "H2", "", false, "Hubble Space Telescope"],
  ["metaRow", "P", "meta-row", false, "Real high-resolution photographs from the ESA/Hubble archive."],
  ["creditRow", "P", "credit-row", true, ""],
  ["metaActions", "DIV", "meta-actions", true, "ESA/Hubble \u2197 Reveal File"],
  ["openDetailsBtn", "BUTTON", "text-link", false, "ESA/Hubble \u2197"],
  ["revealFileBtn", "BUTTON", "text-link text-link--muted", false, "Reveal File"],
  ["nextBtn", "BUTTON", "btn btn-primary", false, "Next Wallpaper"],
  ["nextSpinner", "SPAN", "spinner spinner--small spinner--light", true, ""],
  ["nextBtnLabel", "SPAN", "", false, "Next Wallpaper"],
  ["pauseBtn", "BUTTON", "btn btn-secondary", true, "Pause"],
  ["frequencySelect", "SELECT", "select", false, "Manual only Every 5 minutes Every 15 minutes Every hour Daily"],
  ["displaySelect", "SELECT", "select", false, "All displays Main display"],
  ["updateBanner", "SECTION", "update-banner", true, "Update available Ready to install Install & Restart"],
  ["updateTitle", "STRONG", "", false, "Update available"],
  ["updateSub", "P", "", false, "Ready to install"],
  ["installUpdateBtn", "BUTTON", "btn btn-primary btn-compact", false, "Install & Restart"],
  ["errorBanner", "SECTION", "error-banner", true, "Retry"],
  ["errorText", "P", "", false, ""],
  ["retryBtn", "BUTTON", "text-link", false, "Retry"],
  ["statusText", "SPAN", "", false, "Scheduled every hour"],
];

// Token values, light then dark.
const TOKENS = {
  "--background": ["oklch(0.9780 0.0060 60)", "oklch(0.1648 0.0096 42.9675)"],
  "--foreground": ["oklch(0.2161 0.0061 56.0434)", "oklch(0.9629 0.0042 56.3745)"],
  "--card": ["oklch(0.9900 0.0030 70)", "oklch(0.2067 0.0105 39.2828)"],
  "--primary": ["oklch(0.5026 0.0955 46.0080)", "oklch(0.5026 0.0955 46.0080)"],
  "--primary-deep": ["#683f28", "#683f28"],
  "--primary-foreground": ["oklch(0.9848 0.0013 106.4233)", "oklch(0.9848 0.0013 106.4233)"],
  "--link": ["oklch(0.5026 0.0955 46.0080)", "#e0986e"],
  "--secondary": ["oklch(0.9629 0.0042 56.3745)", "oklch(0.2594 0.0186 40.9283)"],
  "--muted-foreground": ["oklch(0.5534 0.0116 58.0708)", "oklch(0.7161 0.0091 56.2590)"],
  "--accent": ["oklch(0.9404 0.0323 61.4241)", "oklch(0.3319 0.0469 45.5805)"],
  "--border": ["oklch(0.9232 0.0026 48.7171)", "#392c27"],
  "--control-border": ["#e0dddb", "#44352f"],
  "--destructive": ["#dc2626", "#f87171"],
  "--destructive-surface": ["#fef2f2", "#3b1818"],
};

// [selector, computed property, expected colour written with tokens]
const COLOURED = [
  ["body", "backgroundColor", "var(--background)"],
  ["body", "color", "var(--foreground)"],
  [".preview-card", "backgroundColor", "var(--card)"],
  [".preview-card", "borderTopColor", "var(--border)"],
  ["#previewFrame", "backgroundColor", "var(--secondary)"],
  ["#previewFrame", "borderBottomColor", "var(--border)"],
  [".brand-copy p", "color", "var(--muted-foreground)"],
  ["#metaRow", "color", "var(--muted-foreground)"],
  ["#openDetailsBtn", "color", "var(--link)"],
  ["#revealFileBtn", "color", "var(--muted-foreground)"],
  ["#nextBtn", "backgroundColor", "var(--primary)"],
  ["#nextBtn", "color", "var(--primary-foreground)"],
  ["#pauseBtn", "backgroundColor", "var(--secondary)"],
  ["#pauseBtn", "borderTopColor", "var(--control-border)"],
  ["#frequencySelect", "backgroundColor", "var(--secondary)"],
  ["#frequencySelect", "borderTopColor", "var(--control-border)"],
  [".select-chevron", "color", "var(--muted-foreground)"],
  [".divider", "backgroundColor", "var(--border)"],
  ["#updateBanner", "backgroundColor", "var(--accent)"],
  ["#updateBanner", "borderTopColor", "color-mix(in srgb, var(--primary) 28%, transparent)"],
  ["#updateTitle", "color", "var(--foreground)"],
  ["#updateSub", "color", "var(--muted-foreground)"],
  ["#errorBanner", "backgroundColor", "var(--destructive-surface)"],
  ["#errorBanner", "borderTopColor", "color-mix(in srgb, var(--destructive) 30%, transparent)"],
  ["#updatingPill", "backgroundColor", "rgba(0, 0, 0, 0.65)"],
  ["#updatingPill", "color", "var(--primary-foreground)"],
  ["#placeholderSpinner", "borderTopColor", "var(--primary)"],
  ["#placeholderSpinner", "borderRightColor", "color-mix(in srgb, var(--primary) 25%, transparent)"],
  ["#nextSpinner", "borderTopColor", "#ffffff"],
  ["#nextSpinner", "borderRightColor", "rgba(255, 255, 255, 0.35)"],
  [".footer", "color", "var(--muted-foreground)"],
];

describe("page markup and style", () => {
  const pages = h.usePages();
  const openPage = (options) => pages.open(options);

  it("shows the markup's texts and first options before the script runs", async () => {
    const d = await openPage({ blockScript: true });
    assert.equal(await d.page.evaluate(() => typeof window.render), "undefined");
    const found = await d.page.evaluate(() => {
      const trimmed = (e) => e.textContent.replace(/\s+/g, " ").trim();
      return {
        title: document.title,
        lang: document.documentElement.lang,
        h1: trimmed(document.querySelector(".brand-copy h1")),
        tagline: trimmed(document.querySelector(".brand-copy p")),
        frequency: document.getElementById("frequencySelect").selectedOptions[0].textContent,
        display: document.getElementById("displaySelect").selectedOptions[0].textContent,
        labels: [...document.querySelectorAll(".setting-copy")].map(trimmed),
      };
    });
    assert.deepEqual(found, {
      title: "Orbilux",
      lang: "en",
      h1: "Orbilux",
      tagline: "Wallpapers shipped from Hubble Telescope",
      frequency: "Manual only",
      display: "All displays",
      labels: ["Change wallpaper How often to fetch a new photo", "Displays Where the wallpaper is applied"],
    });
    const visible = async (id) => d.page.isVisible(`#${id}`);
    for (const [id, , , hidden] of ELEMENTS) {
      if (["previewImg", "errorText", "creditRow", "placeholderSpinner", "nextSpinner"].includes(id)) continue;
      if (!(await d.page.evaluate((i) => document.getElementById(i).closest("[hidden]") === null, id))) continue;
      assert.equal(await visible(id), true, id);
    }
    for (const id of ["previewImg", "placeholderSpinner", "updatingPill", "creditRow", "metaActions", "nextSpinner", "pauseBtn", "updateBanner", "errorBanner"]) {
      assert.equal(await visible(id), false, id);
    }
    assert.equal(await d.text("placeholderText"), "No wallpaper applied yet");
    assert.equal(await d.text("nextBtnLabel"), "Next Wallpaper");
    assert.equal(await d.text("statusText"), "Scheduled every hour");
  });

  it("has every addressed element with its class, hidden state and text", async () => {
    const d = await openPage({ blockScript: true });
    const actual = await d.page.evaluate((ids) => {
      return ids.map((id) => {
        const e = document.getElementById(id);
        return e && [id, e.tagName, e.className, e.hidden, e.textContent.replace(/\s+/g, " ").trim()];
      });
    }, ELEMENTS.map((e) => e[0]));
    assert.deepEqual(actual, ELEMENTS);

    const doc = await d.page.evaluate(() => ({
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]').content,
      sheets: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute("href")),
      scripts: [...document.scripts].map((s) => [s.getAttribute("src"), s.type, s.textContent.trim()]),
      lastInBody: document.body.lastElementChild.outerHTML,
      inlineHandlers: [...document.querySelectorAll("*")].flatMap((e) =>
        [...e.attributes].filter((a) => a.name.startsWith("on")).map((a) => a.name),
      ),
      buttonTypes: [...document.querySelectorAll("button")].map((b) => b.getAttribute("type")),
      mainChildren: [...document.querySelector("main.shell").children].map((e) => `${e.tagName} ${e.className}`),
      mainCount: document.querySelectorAll("main").length,
      icon: (() => {
        const i = document.querySelector(".header > img.brand-icon");
        return [i.getAttribute("src"), i.getAttribute("alt"), i.width, i.height];
      })(),
      previewAlt: document.getElementById("previewImg").getAttribute("alt"),
      previewSrc: document.getElementById("previewImg").hasAttribute("src"),
      options: [...document.querySelectorAll("select")].map((s) => [
        s.id,
        [...s.options].map((o) => [o.value, o.textContent, o.hasAttribute("selected")]),
        document.querySelector(`label[for="${s.id}"]`).textContent,
      ]),
      settings: [...document.querySelector(".settings-card").children].map((e) => e.className),
      pill: [...document.getElementById("updatingPill").children].map((e) => [e.className, e.textContent]),
      footer: document.querySelector("footer.footer").innerHTML.trim(),
    }));
    assert.equal(doc.charset, "UTF-8");
    assert.equal(doc.viewport, "width=device-width, initial-scale=1.0");
    assert.deepEqual(doc.sheets, ["styles.css"]);
    assert.deepEqual(doc.scripts, [["app.js", "", ""]]);
    assert.equal(doc.lastInBody, '<script src="app.js"></script>');
    assert.deepEqual(doc.inlineHandlers, []);
    assert.ok(doc.buttonTypes.length === 6 && doc.buttonTypes.every((t) => t === "button"), String(doc.buttonTypes));
    assert.equal(doc.mainCount, 1);
    assert.deepEqual(doc.mainChildren, [
      "HEADER header",
      "SECTION card preview-card",
      "SECTION action-row",
      "SECTION card settings-card",
      "SECTION update-banner",
      "SECTION error-banner",
      "FOOTER footer",
    ]);
    assert.deepEqual(doc.icon, ["icon.png", "", 28, 28]);
    assert.equal(doc.previewAlt, "Current Hubble wallpaper");
    assert.equal(doc.previewSrc, false);
    assert.deepEqual(doc.options, [
      [
        "frequencySelect",
        [
          ["manual", "Manual only", false],
          ["every5Minutes", "Every 5 minutes", false],
          ["every15Minutes", "Every 15 minutes", false],
          ["hourly", "Every hour", false],
          ["daily", "Daily", false],
        ],
        "Change wallpaper",
      ],
      ["displaySelect", [["allDisplays", "All displays", false], ["mainDisplay", "Main display", false]], "Displays"],
    ]);
    assert.deepEqual(doc.settings, ["setting-row", "divider", "setting-row"]);
    assert.deepEqual(doc.pill, [["spinner spinner--small", ""], ["", "Updating"]]);
    assert.equal(doc.footer, '<span id="statusText">Scheduled every hour</span>');
  });

  it("draws the chevron as two open strokes in the text colour", async () => {
    const d = await openPage({ blockScript: true });
    const chevrons = await d.page.evaluate(() =>
      [...document.querySelectorAll(".select-wrap")].map((wrap) => {
        const svg = wrap.lastElementChild;
        const attrs = ["class", "width", "height", "viewBox", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "aria-hidden"];
        return {
          first: wrap.firstElementChild.tagName,
          attrs: attrs.map((a) => svg.getAttribute(a)),
          paths: [...svg.querySelectorAll("path")].map((p) => p.getAttribute("d")),
          box: [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height],
        };
      }),
    );
    const expected = {
      first: "SELECT",
      attrs: ["select-chevron", "12", "12", "0 0 16 16", "none", "currentColor", "1.6", "round", "round", "true"],
      paths: ["M5 6.25 8 3.25 11 6.25", "M5 9.75 8 12.75 11 9.75"],
      box: [12, 12],
    };
    assert.deepEqual(chevrons, [expected, expected]);
  });

  it("runs under its content-security policy without a violation", async () => {
    const d = await openPage({
      state: h.makeState({ currentImage: h.makeImage(), currentLocalFile: "/x.jpg", previewDataUrl: h.PREVIEW_DATA_URL }),
    });
    await d.click("openDetailsBtn");
    await d.click("nextBtn");
    await d.emit("state-changed", h.makeState({ errorMessage: "x", isLoading: true }));
    assert.equal(await d.page.evaluate(() => document.getElementById("previewImg").complete), true);
    assert.equal(await d.page.evaluate(() => document.querySelector(".brand-icon").naturalWidth), 256);
    assert.deepEqual(await d.violations(), []);
    assert.deepEqual(d.errors, []);
    // The policy is really in force: an inline script is refused and reported.
    await d.page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__inline = true";
      document.body.append(s);
    });
    await h.settle(d.page);
    assert.equal(await d.page.evaluate(() => window.__inline), undefined);
    assert.equal((await d.violations()).length, 1);
  });

  for (const [scheme, column] of [["light", 0], ["dark", 1]]) {
    it(`uses the ${scheme} tokens when the system prefers ${scheme}`, async () => {
      const d = await openPage({ blockScript: true, colorScheme: scheme });
      const result = await d.page.evaluate(
        ([tokens, coloured, column]) => {
          const canvas = document.createElement("canvas");
          canvas.width = canvas.height = 1;
          const ctx = canvas.getContext("2d", { willReadFrequently: true });
          // Any CSS colour to its sRGB bytes, the way it is painted.
          const rgba = (colour) => {
            ctx.clearRect(0, 0, 1, 1);
            ctx.fillStyle = "#010203";
            ctx.fillStyle = colour;
            if (ctx.fillStyle === "#010203") return `unreadable colour ${colour}`;
            ctx.fillRect(0, 0, 1, 1);
            return [...ctx.getImageData(0, 0, 1, 1).data].join(",");
          };
          const probe = document.createElement("div");
          document.body.append(probe);
          const resolve = (expr) => {
            probe.style.color = expr;
            return getComputedStyle(probe).color;
          };
          const root = getComputedStyle(document.documentElement);
          const tokenDiffs = Object.entries(tokens)
            .filter(([name, values]) => rgba(root.getPropertyValue(name).trim()) !== rgba(values[column]))
            .map(([name]) => name);
          const ruleDiffs = coloured
            .filter(([selector, prop, expr]) => rgba(getComputedStyle(document.querySelector(selector))[prop]) !== rgba(resolve(expr)))
            .map(([selector, prop, expr]) => `${selector} ${prop}: ${getComputedStyle(document.querySelector(selector))[prop]} != ${expr}`);
          probe.remove();
          return { tokenDiffs, ruleDiffs, radii: [root.getPropertyValue("--radius-control").trim(), root.getPropertyValue("--radius-card").trim()] };
        },
        [TOKENS, COLOURED, column],
      );
      assert.deepEqual(result.tokenDiffs, []);
      assert.deepEqual(result.ruleDiffs, []);
      assert.deepEqual(result.radii, ["7px", "10px"]);
    });
  }

  it("tells the two schemes apart where the tokens differ", async () => {
    const colours = {};
    for (const scheme of ["light", "dark"]) {
      const d = await openPage({ blockScript: true, colorScheme: scheme });
      colours[scheme] = await d.page.evaluate(() =>
        ["body", "#nextBtn", "#openDetailsBtn"].map((s) => getComputedStyle(document.querySelector(s)).backgroundColor + "|" + getComputedStyle(document.querySelector(s)).color),
      );
    }
    assert.notEqual(colours.light[0], colours.dark[0]);
    assert.equal(colours.light[1], colours.dark[1]);
    assert.notEqual(colours.light[2], colours.dark[2]);
  });

  it("darkens the primary button on hover and dims disabled buttons", async () => {
    const d = await openPage({ state: h.makeState({ isLoading: true }) });
    await d.page.evaluate(() => {
      document.getElementById("installUpdateBtn").closest("section").hidden = false;
    });
    await d.page.hover("#installUpdateBtn");
    // The background colour eases over 120 ms of real time: wait for its end value.
    const deep = await d.page.evaluate(() => {
      const p = document.createElement("div");
      p.style.color = "#683f28";
      document.body.append(p);
      return getComputedStyle(p).color;
    });
    for (let i = 0; i < 50; i++) {
      const now = await d.page.evaluate(() => getComputedStyle(document.getElementById("installUpdateBtn")).backgroundColor);
      if (now === deep) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const styles = await d.page.evaluate(() => ({
      hover: getComputedStyle(document.getElementById("installUpdateBtn")).backgroundColor,
      disabledOpacity: getComputedStyle(document.getElementById("nextBtn")).opacity,
      disabledCursor: getComputedStyle(document.getElementById("nextBtn")).cursor,
    }));
    assert.equal(styles.hover, deep);
    assert.equal(styles.disabledOpacity, "0.6");
    assert.equal(styles.disabledCursor, "default");
  });

  it("keeps elements with the hidden attribute out of the layout", async () => {
    const d = await openPage({ blockScript: true });
    const displays = await d.page.evaluate(() => {
      const ids = ["updatingPill", "updateBanner", "errorBanner", "previewPlaceholder", "nextSpinner"];
      const get = () => ids.map((i) => getComputedStyle(document.getElementById(i)).display);
      for (const i of ids) document.getElementById(i).hidden = true;
      const hidden = get();
      for (const i of ids) document.getElementById(i).hidden = false;
      return { hidden, shown: get() };
    });
    assert.deepEqual(displays.hidden, ["none", "none", "none", "none", "none"]);
    // The pill is inline-flex, shown as flex because it is absolutely positioned.
    assert.deepEqual(displays.shown, ["flex", "flex", "flex", "flex", "block"]);
  });

  it("fills the 214-pixel preview frame whatever the image's shape", async () => {
    const d = await openPage({ state: h.makeState({ previewDataUrl: h.PREVIEW_DATA_URL }) });
    const frame = await d.page.locator("#previewFrame").boundingBox();
    // 214 pixels high, its 1-pixel bottom border included (border-box sizing).
    assert.equal(frame.height, 214);
    const img = await d.page.locator("#previewImg").boundingBox();
    assert.deepEqual([img.x, img.y, img.width, img.height], [frame.x, frame.y, frame.width, 213]);
    assert.equal(await d.page.evaluate(() => getComputedStyle(document.getElementById("previewImg")).objectFit), "cover");
    // The 16:9 test picture is red on its left half and blue on its right: cropped to cover,
    // the left edge is red and the right edge blue, with no background showing anywhere.
    const shot = await d.page.screenshot({ clip: { x: frame.x, y: frame.y + 100, width: frame.width, height: 1 } });
    const pixels = decodePngRow(shot);
    assert.deepEqual(pixels[2], [200, 40, 40]);
    assert.deepEqual(pixels[pixels.length - 3], [40, 40, 200]);
  });

  it("cuts long titles and credits after two lines and a long note to one", async () => {
    const long = "A very long title of a Hubble photograph that goes on and on ".repeat(4);
    const d = await openPage({ state: h.makeState({ currentImage: h.makeImage({ title: long, credit: long }) }) });
    await d.page.evaluate((text) => {
      document.getElementById("updateBanner").hidden = false;
      document.getElementById("updateSub").textContent = text;
    }, long);
    const m = await d.page.evaluate(() => {
      const box = (id) => {
        const e = document.getElementById(id);
        const lh = parseFloat(getComputedStyle(e).lineHeight) || parseFloat(getComputedStyle(e).fontSize) * 1.4;
        return { lines: e.clientHeight / lh, cut: e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth };
      };
      return {
        title: box("imageTitle"),
        credit: box("creditRow"),
        note: box("updateSub"),
        ellipsis: getComputedStyle(document.getElementById("updateSub")).textOverflow,
        bannerFits: document.getElementById("updateBanner").scrollWidth <= document.getElementById("updateBanner").clientWidth,
      };
    });
    assert.ok(Math.abs(m.title.lines - 2) < 0.1 && m.title.cut, JSON.stringify(m.title));
    assert.ok(Math.abs(m.credit.lines - 2) < 0.1 && m.credit.cut, JSON.stringify(m.credit));
    assert.ok(Math.abs(m.note.lines - 1) < 0.1 && m.note.cut, JSON.stringify(m.note));
    assert.equal(m.ellipsis, "ellipsis");
    assert.equal(m.bannerFits, true);
  });

  it("scrolls in a window held shorter than its layout instead of squeezing the picture's card away", async () => {
    const long = "A very long title of a Hubble photograph that goes on and on ".repeat(4);
    const d = await openPage({
      state: h.makeState({ currentImage: h.makeImage({ title: long, credit: long }) }),
      viewport: { width: 416, height: 480 },
    });
    await d.page.evaluate(() => {
      document.getElementById("updateBanner").hidden = false;
      document.getElementById("errorBanner").hidden = false;
    });
    const m = await d.page.evaluate(() => {
      const card = document.querySelector(".preview-card").getBoundingClientRect();
      const inCard = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.height > 0 && r.top >= card.top && r.bottom <= card.bottom;
      };
      const doc = document.scrollingElement;
      return {
        scrollHeight: doc.scrollHeight,
        overflow: getComputedStyle(document.documentElement).overflowY,
        preview: document.getElementById("previewFrame").getBoundingClientRect().height,
        facts: ["imageTitle", "metaRow", "creditRow", "openDetailsBtn"].map(inCard),
      };
    });
    assert.equal(m.scrollHeight, 620);
    assert.notEqual(m.overflow, "hidden");
    assert.ok(m.preview >= 56, JSON.stringify(m));
    assert.deepEqual(m.facts, [true, true, true, true]);
  });

  it("turns the spinner once every 0.8 s without end", async () => {
    const d = await openPage({ blockScript: true });
    const spin = await d.page.evaluate(() => {
      const s = getComputedStyle(document.getElementById("placeholderSpinner"));
      const small = getComputedStyle(document.getElementById("nextSpinner"));
      const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
      const frames = rules.find((r) => r.type === CSSRule.KEYFRAMES_RULE && r.name === s.animationName);
      // Chromium paints a 1.75px border 1px wide at scale 1, so read the declared width.
      const smallRule = rules.find((r) => r.selectorText === ".spinner--small");
      return {
        animation: [s.animationDuration, s.animationTimingFunction, s.animationIterationCount],
        size: [s.width, s.height, s.borderTopWidth, s.borderRadius],
        small: [small.width, small.height, smallRule.style.borderWidth],
        last: frames && frames.cssRules[frames.cssRules.length - 1].style.transform,
      };
    });
    assert.deepEqual(spin.animation, ["0.8s", "linear", "infinite"]);
    assert.deepEqual(spin.size, ["16px", "16px", "2px", "50%"]);
    assert.deepEqual(spin.small, ["12px", "12px", "1.75px"]);
    assert.equal(spin.last, "rotate(360deg)");
  });

  it("ships the icon drawn by tools/draw-icon.js: 256 x 256 RGBA", () => {
    const png = fs.readFileSync(path.join(h.UI_DIR, "icon.png"));
    const { width, height, colourType, rows } = readPng(png);
    assert.deepEqual([width, height, colourType], [256, 256, 6]);
    const drawn = drawIcon();
    const pixels = Buffer.alloc(256 * 256 * 4);
    for (let y = 0; y < 256; y++) rows.copy(pixels, y * 1024, y * 1025 + 1, (y + 1) * 1025);
    assert.ok(pixels.equals(drawn.pixels), "icon.png differs from what tools/draw-icon.js draws");
    // Transparent corners, an opaque body in the middle.
    assert.equal(pixels[3], 0);
    assert.equal(pixels[(128 * 256 + 128) * 4 + 3], 255);
  });
});

// Reads an 8-bit PNG written with filter type 0 on every row (as draw-icon.js writes).
function readPng(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const colourType = png[25];
  const idat = [];
  for (let o = 8; o < png.length; ) {
    const len = png.readUInt32BE(o);
    if (png.toString("ascii", o + 4, o + 8) === "IDAT") idat.push(png.subarray(o + 8, o + 8 + len));
    o += 12 + len;
  }
  return { width, height, colourType, rows: zlib.inflateSync(Buffer.concat(idat)) };
}

// One row of Chromium's screenshot PNG as [r, g, b] triples (any filter type).
function decodePngRow(png) {
  const { width, colourType, rows } = readPng(png);
  const bpp = colourType === 6 ? 4 : 3;
  const stride = width * bpp;
  const filter = rows[0];
  const raw = rows.subarray(1, 1 + stride);
  const out = Buffer.alloc(stride);
  for (let i = 0; i < stride; i++) {
    const left = i >= bpp ? out[i - bpp] : 0;
    // First row: "up" and "upper left" are zero, so Up is None and Paeth is Sub.
    const predictor = filter === 1 || filter === 4 ? left : filter === 3 ? left >> 1 : 0;
    out[i] = (raw[i] + predictor) & 0xff;
  }
  const pixels = [];
  for (let x = 0; x < width; x++) pixels.push([out[x * bpp], out[x * bpp + 1], out[x * bpp + 2]]);
  return pixels;
}
