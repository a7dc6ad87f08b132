// Shared fixtures of the page tests: a static server for ui/ on 127.0.0.1 that sends the
// window's content-security policy with the page, Debian's Chromium driven by playwright-core,
// and a fake of the shell's page bridge (window.orbilux) that records every command call,
// answers with chosen replies and fires events.
"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { before, after } = require("node:test");
const { chromium } = require("playwright-core");
const { encodePng } = require("../tools/draw-icon.js");

const UI_DIR = path.resolve(__dirname, "..");
const CHROMIUM = process.env.ORBILUX_CHROMIUM || "/usr/bin/chromium";

// Fixed wall-clock start of every page's fake clock: 2026-01-01T00:00:00Z.
const T0 = Date.UTC(2026, 0, 1);
const T0_SECS = T0 / 1000;

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".png": "image/png",
};

function scriptHash(file) {
  const text = fs.readFileSync(file, "utf8").replace(/\r\n/g, "\n");
  return `'sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

// The policy the shell sends with HTML pages: the configured three directives, extended with
// a script-src of the app's own origin and the hash of app.js.
function contentSecurityPolicy() {
  return [
    "default-src 'self'",
    "img-src 'self' asset: http://asset.localhost https://asset.localhost data:",
    "style-src 'self' 'unsafe-inline'",
    `script-src 'self' ${scriptHash(path.join(UI_DIR, "app.js"))}`,
  ].join("; ");
}

// Serves the four page files, as the shell does: "/" means index.html and an unknown path
// gets index.html too.
function startServer() {
  const files = new Set(["index.html", "styles.css", "app.js", "icon.png"]);
  const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+|\/+$/g, "");
    if (!files.has(name)) name = "index.html";
    const ext = path.extname(name);
    const headers = { "Content-Type": CONTENT_TYPES[ext], "Cache-Control": "no-store" };
    if (ext === ".html") headers["Content-Security-Policy"] = contentSecurityPolicy();
    res.writeHead(200, headers);
    res.end(fs.readFileSync(path.join(UI_DIR, name)));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/index.html`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// playwright-core gives the browser an empty temporary profile of its own and removes it
// when the browser closes.
async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
    },
  };
}

// Runs in the page before any of its scripts: the fake bridge and the CSP-violation log.
// A reply spec is { resolve: value } or { reject: value }; a command without a queued or
// default reply stays pending until the test settles it.
function installFakeBridge(initial) {
  const bridge = {
    calls: [],
    pending: [],
    handlers: {},
    queued: {},
    defaults: initial.defaults || {},
    violations: [],
  };
  document.addEventListener("securitypolicyviolation", (e) => {
    bridge.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  bridge.emit = (event, payload) => {
    for (const handler of bridge.handlers[event] || []) handler({ event, id: 1, payload });
  };
  bridge.settle = (command, spec) => {
    const index = bridge.pending.findIndex((p) => p.command === command);
    if (index < 0) throw new Error(`no pending call of ${command}`);
    const [call] = bridge.pending.splice(index, 1);
    if ("reject" in spec) call.reject(spec.reject);
    else call.resolve(spec.resolve);
  };
  window.__bridge = bridge;
  window.orbilux = {
    invoke(command, args) {
      bridge.calls.push(arguments.length > 1 ? { command, args: JSON.parse(JSON.stringify(args)) } : { command });
      const queue = bridge.queued[command];
      const spec = queue && queue.length ? queue.shift() : bridge.defaults[command];
      if (spec) return "reject" in spec ? Promise.reject(spec.reject) : Promise.resolve(spec.resolve);
      return new Promise((resolve, reject) => bridge.pending.push({ command, resolve, reject }));
    },
    listen(event, handler) {
      (bridge.handlers[event] = bridge.handlers[event] || []).push(handler);
      return Promise.resolve(() => {});
    },
  };
}

function makeImage(overrides = {}) {
  return {
    id: "heic1509a",
    title: "The Pillars of Creation",
    credit: "NASA, ESA and the Hubble Heritage Team (STScI/AURA)",
    dateCaptured: "2015",
    imageUrl: "https://cdn.esahubble.org/archives/images/large/heic1509a.jpg",
    fallbackImageUrl: null,
    detailsUrl: "https://esahubble.org/images/heic1509a/",
    width: 3840,
    height: 2160,
    ...overrides,
  };
}

function makeState(overrides = {}) {
  const { settings, ...rest } = overrides;
  return {
    settings: { frequency: "hourly", displayScope: "allDisplays", isPaused: false, ...settings },
    currentImage: null,
    currentLocalFile: null,
    previewDataUrl: null,
    isLoading: false,
    errorMessage: null,
    nextChangeEpochSecs: null,
    ...rest,
  };
}

// A small preview picture: a 64 x 36 PNG in two halves, red on the left, blue on the right.
const PREVIEW_DATA_URL = (() => {
  const width = 64;
  const height = 36;
  const pixels = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const left = i % width < width / 2;
    pixels.set(left ? [200, 40, 40, 255] : [40, 40, 200, 255], i * 4);
  }
  return `data:image/png;base64,${encodePng({ width, height, pixels }).toString("base64")}`;
})();

// Opens the page on a fresh context with the fake bridge and a paused fake clock at T0.
// Options: state (the get_state reply; null keeps get_state pending), defaults (replies by
// command), colorScheme, viewport, blockScript (the page without app.js), clock (false: real),
// initScript (a function run in the page after the fake bridge and clock, before the page's
// scripts).
async function openPage(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 416, height: 620 },
    colorScheme: options.colorScheme || "light",
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  const defaults = { ...(options.defaults || {}) };
  const state = options.state === undefined ? makeState() : options.state;
  if (state !== null && !defaults.get_state) defaults.get_state = { resolve: state };
  // The background update check finds nothing unless a test says otherwise.
  if (!("check_for_update" in defaults)) defaults.check_for_update = { resolve: null };
  await page.addInitScript(installFakeBridge, { defaults });
  if (options.blockScript) await page.route("**/app.js", (route) => route.abort());
  if (options.clock !== false) {
    // Installed an hour early so that pausing at T0 is always a step forward, however
    // slowly the browser starts.
    await page.clock.install({ time: T0 - 3600 * 1000 });
    await page.clock.pauseAt(T0);
  }
  // After the clock, so that it sees the fake timers the page's scripts will call.
  if (options.initScript) await page.addInitScript(options.initScript);
  await page.goto(server.url);
  await settle(page);
  return new PageDriver(context, page, errors);
}

// Lets the page's pending promise callbacks run.
async function settle(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

class PageDriver {
  constructor(context, page, errors) {
    this.context = context;
    this.page = page;
    this.errors = errors;
  }

  async close() {
    await this.context.close();
  }

  calls(command) {
    return this.page.evaluate((c) => window.__bridge.calls.filter((x) => !c || x.command === c), command);
  }

  async clearCalls() {
    await this.page.evaluate(() => {
      window.__bridge.calls.length = 0;
    });
  }

  async emit(event, payload) {
    await this.page.evaluate(([e, p]) => window.__bridge.emit(e, p), [event, payload]);
    await settle(this.page);
  }

  async settle(command, spec) {
    await this.page.evaluate(([c, s]) => window.__bridge.settle(c, s), [command, spec]);
    await settle(this.page);
  }

  // Sets the reply of the next calls of a command ({ resolve } or { reject }), in order.
  async queue(command, ...specs) {
    await this.page.evaluate(
      ([c, s]) => {
        (window.__bridge.queued[c] = window.__bridge.queued[c] || []).push(...s);
      },
      [command, specs],
    );
  }

  pendingCommands() {
    return this.page.evaluate(() => window.__bridge.pending.map((p) => p.command));
  }

  async render(state) {
    await this.emit("state-changed", state);
  }

  violations() {
    return this.page.evaluate(() => window.__bridge.violations);
  }

  async runFor(ms) {
    await this.page.clock.runFor(ms);
    await settle(this.page);
  }

  text(id) {
    return this.page.evaluate((i) => document.getElementById(i).textContent, id);
  }

  isHidden(id) {
    return this.page.evaluate((i) => document.getElementById(i).hidden, id);
  }

  isDisabled(id) {
    return this.page.evaluate((i) => document.getElementById(i).disabled, id);
  }

  // Text, hidden and disabled of several elements at once.
  snapshot(ids) {
    return this.page.evaluate(
      (list) =>
        Object.fromEntries(
          list.map((i) => {
            const e = document.getElementById(i);
            return [i, { text: e.textContent.trim(), hidden: e.hidden, disabled: Boolean(e.disabled) }];
          }),
        ),
      ids,
    );
  }

  async click(id) {
    await this.page.click(`#${id}`);
    await settle(this.page);
  }
}

// The set-up every page-test file shares; call it inside the file's describe(). One server of
// ui/ and one Chromium serve all the file's tests and are closed after them, with every page
// still open. open(options) opens one more page (options as for openPage); reopen(options)
// closes the pages opened before it first.
function usePages() {
  let server;
  let chrome;
  const pages = [];
  before(async () => {
    server = await startServer();
    chrome = await launchBrowser();
  });
  after(async () => {
    for (const d of pages.splice(0)) await d.close();
    await chrome.close();
    await server.close();
  });
  const open = async (options) => {
    const d = await openPage(chrome.browser, server, options);
    pages.push(d);
    return d;
  };
  const reopen = async (options) => {
    for (const d of pages.splice(0)) await d.close();
    return open(options);
  };
  return { open, reopen };
}

module.exports = {
  T0,
  T0_SECS,
  UI_DIR,
  PREVIEW_DATA_URL,
  contentSecurityPolicy,
  startServer,
  launchBrowser,
  openPage,
  usePages,
  makeState,
  makeImage,
  settle,
};
