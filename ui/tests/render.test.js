// How the page shows a state snapshot: preview, image details, buttons, selects, error
// banner and the footer's status line (with its rounding and its 30-second steps).
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

describe("rendering a snapshot", () => {
  const pages = h.usePages();
  let d;

  async function open(options) {
    d = await pages.reopen(options);
    return d;
  }

  async function nowSecs() {
    return Math.floor((await d.page.evaluate(() => Date.now())) / 1000);
  }

  it("renders the get_state reply at load", async () => {
    await open({
      state: h.makeState({
        currentImage: h.makeImage(),
        currentLocalFile: "/home/u/.local/share/Orbilux/Wallpapers/heic1509a-1a2b3c4d.jpg",
        previewDataUrl: h.PREVIEW_DATA_URL,
        settings: { frequency: "daily", displayScope: "mainDisplay", isPaused: true },
      }),
    });
    assert.deepEqual(await d.calls(), [{ command: "get_state" }]);
    const s = await d.snapshot(["imageTitle", "metaRow", "creditRow", "metaActions", "revealFileBtn", "pauseBtn", "statusText"]);
    assert.equal(s.imageTitle.text, "The Pillars of Creation");
    assert.equal(s.metaRow.text, "2015 \u00b7 3840 \u00d7 2160");
    assert.equal(s.creditRow.text, "Credit: NASA, ESA and the Hubble Heritage Team (STScI/AURA)");
    assert.equal(await d.page.getAttribute("#creditRow", "title"), "NASA, ESA and the Hubble Heritage Team (STScI/AURA)");
    assert.equal(s.creditRow.hidden, false);
    assert.equal(s.metaActions.hidden, false);
    assert.equal(s.revealFileBtn.hidden, false);
    assert.equal(s.pauseBtn.text, "Resume");
    assert.equal(s.statusText.text, "Auto-change is paused");
    assert.equal(await d.page.inputValue("#frequencySelect"), "daily");
    assert.equal(await d.page.inputValue("#displaySelect"), "mainDisplay");
    assert.equal(await d.page.getAttribute("#previewImg", "src"), h.PREVIEW_DATA_URL);
    assert.deepEqual(d.errors, []);
  });

  it("a rejected get_state leaves the markup texts", async () => {
    await open({ state: null, defaults: { get_state: { reject: "boom" } } });
    const s = await d.snapshot(["imageTitle", "placeholderText", "nextBtnLabel", "statusText", "errorBanner"]);
    assert.equal(s.imageTitle.text, "Hubble Space Telescope");
    assert.equal(s.placeholderText.text, "No wallpaper applied yet");
    assert.equal(s.nextBtnLabel.text, "Next Wallpaper");
    assert.equal(s.statusText.text, "Scheduled every hour");
    assert.equal(s.errorBanner.hidden, true);
    assert.deepEqual(d.errors, []);
  });

  it("shows placeholder, spinner, pill and image by preview and loading", async () => {
    await open();
    const ids = ["previewImg", "previewPlaceholder", "placeholderSpinner", "placeholderText", "updatingPill"];
    const hiddenOf = (s) => Object.fromEntries(ids.filter((i) => i !== "placeholderText").map((i) => [i, s[i].hidden]));

    await d.render(h.makeState({ isLoading: true }));
    let s = await d.snapshot(ids);
    assert.deepEqual(hiddenOf(s), { previewImg: true, previewPlaceholder: false, placeholderSpinner: false, updatingPill: true });
    assert.equal(s.placeholderText.text, "Fetching Hubble image\u2026");

    await d.render(h.makeState({ previewDataUrl: h.PREVIEW_DATA_URL, isLoading: true }));
    s = await d.snapshot(ids);
    assert.deepEqual(hiddenOf(s), { previewImg: false, previewPlaceholder: true, placeholderSpinner: false, updatingPill: false });

    await d.render(h.makeState({ previewDataUrl: h.PREVIEW_DATA_URL }));
    s = await d.snapshot(ids);
    assert.equal(s.updatingPill.hidden, true);
    assert.equal(s.previewImg.hidden, false);

    // An empty preview text counts as none; the old source stays on the hidden image.
    await d.render(h.makeState({ previewDataUrl: "" }));
    s = await d.snapshot(ids);
    assert.deepEqual(hiddenOf(s), { previewImg: true, previewPlaceholder: false, placeholderSpinner: true, updatingPill: true });
    assert.equal(s.placeholderText.text, "No wallpaper applied yet");
    assert.equal(await d.page.getAttribute("#previewImg", "src"), h.PREVIEW_DATA_URL);
  });

  it("builds the meta line from the year and the size", async () => {
    await open();
    const cases = [
      [{ dateCaptured: "2019", width: 3840, height: 2160 }, "2019 \u00b7 3840 \u00d7 2160"],
      [{ dateCaptured: null, width: 3840, height: 2160 }, "3840 \u00d7 2160"],
      [{ dateCaptured: "", width: 1920, height: 1080 }, "1920 \u00d7 1080"],
      [{ dateCaptured: "2019", width: 0, height: 2160 }, "2019"],
      [{ dateCaptured: "2019", width: 3840, height: null }, "2019"],
      [{ dateCaptured: "2019", width: null, height: null }, "2019"],
      [{ dateCaptured: null, width: null, height: null }, ""],
    ];
    for (const [image, expected] of cases) {
      await d.render(h.makeState({ currentImage: h.makeImage(image) }));
      assert.equal(await d.text("metaRow"), expected, JSON.stringify(image));
    }
  });

  it("hides Reveal File without a local file and restores defaults without an image", async () => {
    await open();
    await d.render(h.makeState({ currentImage: h.makeImage(), currentLocalFile: "" }));
    assert.equal(await d.isHidden("revealFileBtn"), true);
    await d.render(h.makeState({ currentImage: h.makeImage(), currentLocalFile: "C:\\x.jpg" }));
    assert.equal(await d.isHidden("revealFileBtn"), false);

    await d.render(h.makeState({ currentImage: null, currentLocalFile: null }));
    const s = await d.snapshot(["imageTitle", "metaRow", "creditRow", "metaActions", "revealFileBtn"]);
    assert.equal(s.imageTitle.text, "Hubble Space Telescope");
    assert.equal(s.metaRow.text, "Real high-resolution photographs from the ESA/Hubble archive.");
    assert.equal(s.creditRow.hidden, true);
    assert.equal(s.metaActions.hidden, true);
    // Left as they were: the credit text and the reveal button's state.
    assert.equal(s.creditRow.text, "Credit: NASA, ESA and the Hubble Heritage Team (STScI/AURA)");
    assert.equal(s.revealFileBtn.hidden, false);
  });

  it("disables the next button and shows its spinner while loading", async () => {
    await open();
    await d.render(h.makeState({ isLoading: true }));
    let s = await d.snapshot(["nextBtn", "nextSpinner", "nextBtnLabel"]);
    assert.deepEqual([s.nextBtn.disabled, s.nextSpinner.hidden, s.nextBtnLabel.text], [true, false, "Fetching\u2026"]);
    await d.render(h.makeState({ isLoading: false }));
    s = await d.snapshot(["nextBtn", "nextSpinner", "nextBtnLabel"]);
    assert.deepEqual([s.nextBtn.disabled, s.nextSpinner.hidden, s.nextBtnLabel.text], [false, true, "Next Wallpaper"]);
  });

  it("hides the pause button on manual and labels it by the pause setting", async () => {
    await open();
    const cases = [
      [{ frequency: "manual", isPaused: false }, true, "Pause"],
      [{ frequency: "manual", isPaused: true }, true, "Resume"],
      [{ frequency: "every5Minutes", isPaused: true }, false, "Resume"],
      [{ frequency: "every15Minutes", isPaused: false }, false, "Pause"],
    ];
    for (const [settings, hidden, label] of cases) {
      await d.render(h.makeState({ settings }));
      const s = await d.snapshot(["pauseBtn"]);
      assert.deepEqual([s.pauseBtn.hidden, s.pauseBtn.text], [hidden, label], JSON.stringify(settings));
      assert.equal(await d.page.inputValue("#frequencySelect"), settings.frequency);
    }
    await d.render(h.makeState({ settings: { displayScope: "mainDisplay" } }));
    assert.equal(await d.page.inputValue("#displaySelect"), "mainDisplay");
    await d.render(h.makeState({ settings: { displayScope: "allDisplays" } }));
    assert.equal(await d.page.inputValue("#displaySelect"), "allDisplays");
  });

  it("shows the error banner with a retry button that is disabled while loading", async () => {
    await open();
    await d.render(h.makeState({ errorMessage: "HTTP status 503 from the archive", isLoading: true }));
    let s = await d.snapshot(["errorBanner", "errorText", "retryBtn"]);
    assert.deepEqual(
      [s.errorBanner.hidden, s.errorText.text, s.retryBtn.disabled],
      [false, "HTTP status 503 from the archive", true],
    );
    await d.render(h.makeState({ errorMessage: "Still failing", isLoading: false }));
    s = await d.snapshot(["errorBanner", "errorText", "retryBtn"]);
    assert.deepEqual([s.errorBanner.hidden, s.errorText.text, s.retryBtn.disabled], [false, "Still failing", false]);

    await d.render(h.makeState({ isLoading: true, errorMessage: "x" }));
    await d.render(h.makeState({ errorMessage: "" }));
    s = await d.snapshot(["errorBanner", "retryBtn"]);
    assert.equal(s.errorBanner.hidden, true);
    // The retry button keeps the state of the last banner.
    assert.equal(s.retryBtn.disabled, true);
  });

  it("formats the status line", async () => {
    await open();
    const now = await nowSecs();
    assert.equal(now, h.T0_SECS);
    const cases = [
      [{ settings: { frequency: "manual", isPaused: true }, nextChangeEpochSecs: now + 600 }, "Auto-change is off"],
      [{ settings: { frequency: "manual" } }, "Auto-change is off"],
      [{ settings: { isPaused: true }, nextChangeEpochSecs: now + 600 }, "Auto-change is paused"],
      [{ nextChangeEpochSecs: null }, "Scheduled"],
      [{ nextChangeEpochSecs: 0 }, "Scheduled"],
      [{ nextChangeEpochSecs: now - 3600 }, "Changing shortly\u2026"],
      [{ nextChangeEpochSecs: now }, "Changing shortly\u2026"],
      [{ nextChangeEpochSecs: now + 45 }, "Changing shortly\u2026"],
      [{ nextChangeEpochSecs: now + 46 }, "Next change in 1 min"],
      [{ nextChangeEpochSecs: now + 89 }, "Next change in 1 min"],
      [{ nextChangeEpochSecs: now + 90 }, "Next change in 2 min"],
      [{ nextChangeEpochSecs: now + 3569 }, "Next change in 59 min"],
      [{ nextChangeEpochSecs: now + 3570 }, "Next change in 1 hr"],
      [{ nextChangeEpochSecs: now + 5369 }, "Next change in 1 hr"],
      [{ nextChangeEpochSecs: now + 5400 }, "Next change in 2 hr"],
      [{ nextChangeEpochSecs: now + 86400 }, "Next change in 24 hr"],
    ];
    for (const [overrides, expected] of cases) {
      await d.render(h.makeState(overrides));
      assert.equal(await d.text("statusText"), expected, JSON.stringify(overrides));
    }
  });

  it("counts the remaining time in whole seconds of the clock", async () => {
    await open();
    const now = await nowSecs();
    // 999 ms into a second still counts as that second: 46 s remain, not 45.001.
    await d.runFor(((now + 1) * 1000 - 1) - (await d.page.evaluate(() => Date.now())));
    await d.render(h.makeState({ nextChangeEpochSecs: now + 46 }));
    assert.equal(await d.text("statusText"), "Next change in 1 min");
    await d.runFor(1);
    await d.render(h.makeState({ nextChangeEpochSecs: now + 46 }));
    assert.equal(await d.text("statusText"), "Changing shortly\u2026");
  });

  it("moves the status line on 30-second steps counted from load", async () => {
    await open();
    const now = await nowSecs();
    await d.render(h.makeState({ nextChangeEpochSecs: now + 120 }));
    assert.equal(await d.text("statusText"), "Next change in 2 min");
    // Between steps the line stays, though 61 s remaining would already read "1 min".
    await d.runFor(59999);
    assert.equal(await d.text("statusText"), "Next change in 2 min");
    await d.runFor(1);
    assert.equal(await d.text("statusText"), "Next change in 1 min");
    // 31 s remaining would read "Changing shortly…"; the line waits for the step at 90 s.
    await d.runFor(29999);
    assert.equal(await d.text("statusText"), "Next change in 1 min");
    await d.runFor(1);
    assert.equal(await d.text("statusText"), "Changing shortly\u2026");
  });

  it("keeps the markup status when no state ever arrived", async () => {
    await open({ state: null });
    await d.runFor(60000);
    assert.equal(await d.text("statusText"), "Scheduled every hour");
  });

  it("keeps the newest state when an older reply is handled after a newer event", async () => {
    await open({ state: null });
    const shown = h.makeState({ currentImage: h.makeImage(), revision: 5 });
    await d.emit("state-changed", shown);
    // The get_state reply, taken while the first picture was still being fetched.
    await d.settle("get_state", { resolve: h.makeState({ isLoading: true, revision: 4 }) });
    let s = await d.snapshot(["imageTitle", "nextBtn", "nextBtnLabel"]);
    assert.equal(s.imageTitle.text, "The Pillars of Creation");
    assert.equal(s.nextBtnLabel.text, "Next Wallpaper");
    assert.equal(s.nextBtn.disabled, false);
    // A newer state is shown again.
    await d.emit("state-changed", { ...shown, isLoading: true, revision: 6 });
    s = await d.snapshot(["nextBtn", "nextBtnLabel"]);
    assert.equal(s.nextBtnLabel.text, "Fetching\u2026");
    assert.equal(s.nextBtn.disabled, true);
    assert.deepEqual(d.errors, []);
  });

  it("ignores a state-changed event without payload", async () => {
    await open({ state: h.makeState({ currentImage: h.makeImage(), errorMessage: "bad" }) });
    const ids = ["imageTitle", "metaRow", "errorBanner", "statusText", "pauseBtn"];
    const before = await d.snapshot(ids);
    await d.emit("state-changed", null);
    await d.page.evaluate(() => window.__bridge.handlers["state-changed"].forEach((f) => f({})));
    assert.deepEqual(await d.snapshot(ids), before);
    assert.deepEqual(d.errors, []);
  });
});
