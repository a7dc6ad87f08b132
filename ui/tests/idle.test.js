// What the page costs while it idles: no animation runs in any idle state, the only timers
// are the update checks and the status line's steps, woken for only where the line changes,
// and a refresh or a snapshot that changes nothing touches nothing (a write of the same text
// still costs a layout, a paint and a frame).
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

// Runs in the page before its scripts: records every timer and animation frame it asks for,
// when it asked (the clock of performance.now()) and when each callback ran.
function recordTimers() {
  const timers = [];
  window.__timers = timers;
  const wrap = (name) => {
    const original = window[name];
    window[name] = function (callback, delay, ...rest) {
      const timer = { kind: name, delay: Number(delay) || 0, at: performance.now(), runs: [] };
      timers.push(timer);
      const recorded = function (...args) {
        timer.runs.push(performance.now());
        return callback.apply(this, args);
      };
      return original.call(window, recorded, delay, ...rest);
    };
  };
  wrap("setTimeout");
  wrap("setInterval");
  const frame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    timers.push({ kind: "requestAnimationFrame", delay: 0, at: performance.now(), runs: [] });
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

// What the window's hiding and showing look like to the page.
function setHidden(page, hidden) {
  return page.evaluate((value) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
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

  it("wakes for the status line only on a 30-second step where its text changes, never while hidden", async () => {
    await open({ state: IDLE_STATES[0][1](), initScript: recordTimers });
    const HOUR = 3600_000;
    // The update checks: once 4 s after load, then every 6 hours. Every other timer is a
    // step of the status line, which must fall on the 30-second steps counted from load.
    const statusRuns = async () => {
      const timers = await d.page.evaluate(() => window.__timers);
      const isUpdateCheck = (t) =>
        (t.kind === "setTimeout" && t.delay === 4000) || (t.kind === "setInterval" && t.delay === 21_600_000);
      const loadedAt = timers.find((t) => t.kind === "setTimeout" && t.delay === 4000).at;
      assert.deepEqual(
        timers.filter((t) => !isUpdateCheck(t) && t.kind !== "setTimeout").map((t) => `${t.kind} ${t.delay}`),
        [],
      );
      const runs = timers.filter((t) => !isUpdateCheck(t)).flatMap((t) => t.runs);
      for (const at of runs) assert.equal((at - loadedAt) % 30_000, 0, `a step at ${at - loadedAt} ms`);
      return runs.length;
    };

    // No picture, manual changes: the line never changes with the time.
    await d.runFor(2 * HOUR);
    assert.equal(await statusRuns(), 0);
    assert.equal(await d.text("statusText"), "Auto-change is off");

    // A daily schedule: the line changes twice in two hours; between changes it is checked
    // every 10 minutes at most.
    const now = Math.floor((await d.page.evaluate(() => Date.now())) / 1000);
    await d.render({ ...IDLE_STATES[1][1](), nextChangeEpochSecs: now + 86400 });
    assert.equal(await d.text("statusText"), "Next change in 24 hr");
    await d.runFor(2 * HOUR);
    assert.equal(await d.text("statusText"), "Next change in 22 hr");
    const daily = await statusRuns();
    assert.ok(daily >= 2 && daily <= 2 + 12, `${daily} wake-ups in two hours`);

    // A retry in 5 minutes: the line moves every minute, so every other step is woken for.
    await d.render({ ...IDLE_STATES[2][1](), nextChangeEpochSecs: now + 7200 + 300 });
    await d.runFor(4 * 60_000);
    assert.equal(await d.text("statusText"), "Next change in 1 min");
    const retry = (await statusRuns()) - daily;
    assert.ok(retry >= 4 && retry <= 5, `${retry} wake-ups in four minutes`);

    // Hidden, the page sleeps; shown again, the line is brought up to date at once.
    await d.render({ ...IDLE_STATES[1][1](), nextChangeEpochSecs: now + 86400 });
    await setHidden(d.page, true);
    const before = await statusRuns();
    await d.runFor(2 * HOUR);
    assert.equal(await statusRuns(), before);
    await setHidden(d.page, false);
    assert.equal(await d.text("statusText"), "Next change in 20 hr");

    const frames = await d.page.evaluate(() => window.__timers.filter((t) => t.kind === "requestAnimationFrame"));
    assert.deepEqual(frames, []);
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
    await setHidden(d.page, true);
    await observeMutations(d.page);
    await d.runFor(240_000);
    assert.deepEqual(await mutations(d.page), []);
    assert.equal(await d.text("statusText"), "Next change in 10 min");
    await setHidden(d.page, false);
    assert.equal(await d.text("statusText"), "Next change in 6 min");
  });
});
