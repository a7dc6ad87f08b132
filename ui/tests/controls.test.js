// The page's controls and the Ctrl/Cmd+R shortcut: which command each one invokes, with which
// arguments, and that the reply is rendered (or, when rejected, changes nothing).
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

describe("controls", () => {
  const pages = h.usePages();
  let d;

  async function open(options) {
    d = await pages.reopen(options);
    await d.clearCalls();
    return d;
  }

  const withImage = () =>
    h.makeState({
      currentImage: h.makeImage(),
      currentLocalFile: "/tmp/Wallpapers/heic1509a-0badcafe.jpg",
      previewDataUrl: h.PREVIEW_DATA_URL,
      errorMessage: "Image download was incomplete",
    });

  it("next and retry invoke next_wallpaper and render the reply", async () => {
    for (const button of ["nextBtn", "retryBtn"]) {
      await open({ state: withImage() });
      await d.click(button);
      assert.deepEqual(await d.calls(), [{ command: "next_wallpaper" }], button);
      await d.settle("next_wallpaper", { resolve: h.makeState({ currentImage: h.makeImage({ title: "Arp 273" }) }) });
      assert.equal(await d.text("imageTitle"), "Arp 273", button);
      assert.equal(await d.isHidden("errorBanner"), true, button);
    }
  });

  it("the pause button invokes toggle_paused and renders the reply", async () => {
    await open();
    await d.click("pauseBtn");
    assert.deepEqual(await d.calls(), [{ command: "toggle_paused" }]);
    await d.settle("toggle_paused", { resolve: h.makeState({ settings: { isPaused: true } }) });
    assert.equal(await d.text("pauseBtn"), "Resume");
    assert.equal(await d.text("statusText"), "Auto-change is paused");
  });

  it("the selects invoke set_frequency and set_display_scope with the chosen value", async () => {
    await open();
    await d.page.selectOption("#frequencySelect", "every15Minutes");
    await h.settle(d.page);
    assert.deepEqual(await d.calls(), [{ command: "set_frequency", args: { frequency: "every15Minutes" } }]);
    await d.settle("set_frequency", { resolve: h.makeState({ settings: { frequency: "manual" } }) });
    // The reply, not the selection, decides what the page shows.
    assert.equal(await d.page.inputValue("#frequencySelect"), "manual");
    assert.equal(await d.isHidden("pauseBtn"), true);

    await d.clearCalls();
    await d.page.selectOption("#displaySelect", "mainDisplay");
    await h.settle(d.page);
    assert.deepEqual(await d.calls(), [{ command: "set_display_scope", args: { scope: "mainDisplay" } }]);
    await d.settle("set_display_scope", {
      resolve: h.makeState({ settings: { displayScope: "mainDisplay" }, errorMessage: "Wallpaper file could not be found at /x" }),
    });
    assert.equal(await d.page.inputValue("#displaySelect"), "mainDisplay");
    assert.equal(await d.text("errorText"), "Wallpaper file could not be found at /x");
  });

  it("a rejected command leaves the page as it was", async () => {
    await open({ state: withImage() });
    const ids = ["imageTitle", "metaRow", "errorBanner", "errorText", "pauseBtn", "nextBtn", "statusText"];
    const before = await d.snapshot(ids);
    await d.click("nextBtn");
    await d.settle("next_wallpaper", { reject: "boom" });
    await d.click("pauseBtn");
    await d.settle("toggle_paused", { reject: "boom" });
    await d.page.selectOption("#frequencySelect", "daily");
    await d.settle("set_frequency", { reject: "invalid args `frequency` for command `set_frequency`" });
    assert.deepEqual(await d.snapshot(ids), before);
    assert.equal(await d.page.inputValue("#frequencySelect"), "daily");
    assert.deepEqual(d.errors, []);
  });

  it("ESA/Hubble opens the current image's details page", async () => {
    await open({ state: withImage() });
    await d.click("openDetailsBtn");
    assert.deepEqual(await d.calls(), [
      { command: "open_external_link", args: { url: "https://esahubble.org/images/heic1509a/" } },
    ]);
    await d.settle("open_external_link", { reject: "Only HTTPS links are allowed" });
    assert.deepEqual(d.errors, []);

    // Without a details address nothing is invoked.
    await d.render(h.makeState({ currentImage: h.makeImage({ detailsUrl: "" }) }));
    await d.clearCalls();
    await d.click("openDetailsBtn");
    assert.deepEqual(await d.calls(), []);
  });

  it("Reveal File invokes reveal_current_file and ignores the reply", async () => {
    await open({ state: withImage() });
    const before = await d.snapshot(["imageTitle", "statusText"]);
    await d.click("revealFileBtn");
    assert.deepEqual(await d.calls(), [{ command: "reveal_current_file" }]);
    await d.settle("reveal_current_file", { resolve: null });
    assert.deepEqual(await d.snapshot(["imageTitle", "statusText"]), before);
  });

  it("Ctrl+R and Cmd+R (also with Shift) ask for the next wallpaper and never reload", async () => {
    await open();
    await d.page.evaluate(() => {
      window.__keys = [];
      window.__sameDocument = true;
      window.addEventListener("keydown", (e) => window.__keys.push([e.key, e.defaultPrevented]));
    });
    const presses = ["Control+r", "Meta+r", "Control+Shift+KeyR", "Meta+Shift+KeyR", "r", "Shift+KeyR", "Alt+r", "Control+t"];
    for (const press of presses) await d.page.keyboard.press(press);
    await h.settle(d.page);
    const keys = await d.page.evaluate(() => window.__keys.filter(([k]) => k.toLowerCase() === "r" || k === "t"));
    assert.deepEqual(keys, [
      ["r", true],
      ["r", true],
      ["R", true],
      ["R", true],
      ["r", false],
      ["R", false],
      ["r", false],
      ["t", false],
    ]);
    assert.equal((await d.calls("next_wallpaper")).length, 4);
    assert.equal(await d.page.evaluate(() => window.__sameDocument), true);
  });

  it("the shortcut does nothing but prevent the reload while a rotation runs", async () => {
    await open({ state: h.makeState({ isLoading: true }) });
    await d.page.evaluate(() => {
      window.__keys = [];
      window.addEventListener("keydown", (e) => {
        if (e.key.toLowerCase() === "r") window.__keys.push(e.defaultPrevented);
      });
    });
    await d.page.keyboard.press("Control+r");
    await d.page.keyboard.press("Meta+Shift+KeyR");
    await h.settle(d.page);
    assert.deepEqual(await d.page.evaluate(() => window.__keys), [true, true]);
    assert.deepEqual(await d.calls(), []);

    // Once the last snapshot says the rotation ended, the shortcut works again.
    await d.render(h.makeState({ isLoading: false }));
    await d.page.keyboard.press("Control+r");
    await h.settle(d.page);
    assert.deepEqual(await d.calls(), [{ command: "next_wallpaper" }]);
  });

  it("renders next_wallpaper's loading event, result event and reply in arrival order", async () => {
    await open();
    await d.click("nextBtn");
    await d.emit("state-changed", h.makeState({ isLoading: true }));
    assert.equal(await d.text("nextBtnLabel"), "Fetching\u2026");
    assert.equal(await d.isDisabled("nextBtn"), true);
    const result = h.makeState({ currentImage: h.makeImage(), previewDataUrl: h.PREVIEW_DATA_URL });
    await d.emit("state-changed", result);
    assert.equal(await d.text("nextBtnLabel"), "Next Wallpaper");
    // A late reply replaces a newer event's state until the next one corrects it.
    await d.emit("state-changed", h.makeState({ settings: { frequency: "daily" } }));
    await d.settle("next_wallpaper", { resolve: result });
    assert.equal(await d.page.inputValue("#frequencySelect"), "hourly");
    assert.equal(await d.text("imageTitle"), "The Pillars of Creation");
  });
});
