// What the page costs while it idles: no animation runs in any idle state, the only timers
// are the status refresh and the two update checks, and a refresh or a snapshot that
// changes nothing touches nothing (a write of the same text still costs a layout, a paint
// and a frame).
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

// Runs in the page before its scripts: records every timer and animation frame it asks for.
function recordTimers() {
  const timers = [];
  window.__timers = timers;
  const wrap = (name) => {
    const original = window[name];
    window[name] = function (callback, delay, ...rest) {
      timers.push({ kind: name, delay: Number(delay) || 0 });
      return original.call(window, callback, delay, ...rest);
    };
  };
  wrap("setTimeout");
  wrap("setInterval");
  const frame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    timers.push({ kind: "requestAnimationFrame", delay: 0 });
    return frame.call(window, callback);
  };
}

// Counts the page's DOM changes from now on.
function observeMutations(page) {
  return page.evaluate(() => {
    window.__mutations = [];
    new MutationObserver((records) => {
      for (const r of records) window.__mutations.push(`${r.type} ${r.target.id || r.target.parentNode?.id || ""}`);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

function mutations(page) {
  return page.evaluate(() => window.__mutations.slice());
}

// The animations still running once the finite ones (a button's 120 ms fade) have ended.
function runningAnimations(page) {
  return page.evaluate(async () => {
    const finite = document.getAnimations().filter((a) => a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.race([Promise.all(finite.map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 2000))]);
    return document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => `${a.animationName || a.transitionProperty} on ${a.effect.target.id || a.effect.target.className}`);
  });
}

const IDLE_STATES = [
  ["no picture", () => h.makeState({ settings: { frequency: "manual" } })],
  [
    "a picture",
    () =>
      h.makeState({
        currentImage: h.makeImage(),
        currentLocalFile: "/home/u/.local/share/Orbilux/Wallpapers/heic1509a-1a2b3c4d.jpg",
        previewDataUrl: h.PREVIEW_DATA_URL,
        nextChangeEpochSecs: h.T0_SECS + 86400,
      }),
  ],
  ["an error", () => h.makeState({ errorMessage: "Network error: could not connect", nextChangeEpochSecs: h.T0_SECS + 300 })],
];

describe("an idle page", () => {
  const pages = h.usePages();
  let d;

  async function open(options) {
    d = await pages.reopen(options);
    return d;
  }

  for (const [name, state] of IDLE_STATES) {
    it(`runs no animation with ${name}, and its spinner runs while loading`, async () => {
      await open({ state: state() });
      assert.deepEqual(await runningAnimations(d.page), []);
      // The same check sees the spinner of a rotation in progress.
      await d.render({ ...state(), isLoading: true });
      assert.notDeepEqual(await runningAnimations(d.page), []);
      await d.render(state());
      assert.deepEqual(await runningAnimations(d.page), []);
      assert.deepEqual(d.errors, []);
    });
  }

  it("asks for no timer but the status refresh and the update checks, and no animation frame", async () => {
    await open({ state: IDLE_STATES[1][1](), clock: false, initScript: recordTimers });
    for (const [, state] of IDLE_STATES) await d.render(state());
    await d.render({ ...IDLE_STATES[0][1](), isLoading: true });
    const timers = await d.page.evaluate(() => window.__timers);
    const sorted = timers.map((t) => `${t.kind} ${t.delay}`).sort();
    assert.deepEqual(sorted, ["setInterval 21600000", "setInterval 30000", "setTimeout 4000"]);
    assert.deepEqual(d.errors, []);
  });

  for (const [name, state] of IDLE_STATES) {
    it(`leaves the page untouched when the snapshot with ${name} comes again`, async () => {
      await open({ state: state() });
      await observeMutations(d.page);
      await d.render(state());
      assert.deepEqual(await mutations(d.page), []);
      // The same observer sees a snapshot that does differ.
      await d.render({ ...state(), isLoading: true });
      assert.notDeepEqual(await mutations(d.page), []);
    });
  }

  it("leaves the page untouched when a status refresh changes nothing", async () => {
    await open({ state: IDLE_STATES[1][1]() });
    assert.equal(await d.text("statusText"), "Next change in 24 hr");
    await observeMutations(d.page);
    await d.runFor(90_000);
    assert.deepEqual(await mutations(d.page), []);
    // A refresh whose text differs does write it.
    const now = Math.floor((await d.page.evaluate(() => Date.now())) / 1000);
    await d.render({ ...IDLE_STATES[1][1](), nextChangeEpochSecs: now + 150 });
    assert.equal(await d.text("statusText"), "Next change in 3 min");
    await observeMutations(d.page);
    await d.runFor(30_000);
    assert.equal(await d.text("statusText"), "Next change in 2 min");
    assert.notDeepEqual(await mutations(d.page), []);
  });

  it("while the window is hidden the refresh waits, and showing it brings the line up to date", async () => {
    const state = h.makeState({ nextChangeEpochSecs: h.T0_SECS + 600 });
    await open({ state });
    assert.equal(await d.text("statusText"), "Next change in 10 min");
    const setHidden = (hidden) =>
      d.page.evaluate((value) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden);
    await setHidden(true);
    await observeMutations(d.page);
    await d.runFor(240_000);
    assert.deepEqual(await mutations(d.page), []);
    assert.equal(await d.text("statusText"), "Next change in 10 min");
    await setHidden(false);
    assert.equal(await d.text("statusText"), "Next change in 6 min");
  });
});
