// Update offers on the page: the background checks (4 s after load, then every 6 hours), the
// tray's manual check, and the install button with its progress and failure handling.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

const SIX_HOURS = 6 * 60 * 60 * 1000;
const OFFER = { version: "1.2.0", notes: "Faster previews and a new schedule." };

describe("update offers", () => {
  const pages = h.usePages();
  let d;

  // check_for_update stays pending unless the test queues a reply.
  async function open(options = {}) {
    d = await pages.reopen({ defaults: { check_for_update: null }, ...options });
    return d;
  }

  const banner = () => d.snapshot(["updateBanner", "updateTitle", "updateSub", "installUpdateBtn", "statusText"]);

  async function showOffer(offer = OFFER) {
    await d.queue("check_for_update", { resolve: offer });
    await d.emit("trigger-update-check", null);
  }

  it("checks quietly 4 seconds after load and then every 6 hours", async () => {
    await open();
    await d.queue("check_for_update", { resolve: null }, { reject: "network down" }, { resolve: OFFER });
    await d.runFor(3999);
    assert.deepEqual(await d.calls("check_for_update"), []);
    await d.runFor(1);
    assert.deepEqual(await d.calls("check_for_update"), [{ command: "check_for_update" }]);
    // Nothing is shown for "no update" or a failure of a background check.
    let s = await banner();
    assert.equal(s.updateBanner.hidden, true);
    assert.equal(s.statusText.text, "Scheduled");

    await d.runFor(SIX_HOURS - 4001);
    assert.equal((await d.calls("check_for_update")).length, 1);
    await d.runFor(1);
    assert.equal((await d.calls("check_for_update")).length, 2);
    s = await banner();
    assert.equal(s.updateBanner.hidden, true);
    assert.equal(s.statusText.text, "Scheduled");

    await d.runFor(SIX_HOURS);
    assert.equal((await d.calls("check_for_update")).length, 3);
    s = await banner();
    assert.equal(s.updateBanner.hidden, false);
    assert.equal(s.updateTitle.text, "Orbilux 1.2.0 available");
    assert.equal(s.updateSub.text, "Faster previews and a new schedule.");
    assert.equal(s.installUpdateBtn.text, "Install & Restart");
    assert.equal(s.installUpdateBtn.disabled, false);
    assert.deepEqual(d.errors, []);
  });

  it("the tray's manual check reports up to date and failures in the footer", async () => {
    await open({ state: h.makeState({ nextChangeEpochSecs: h.T0_SECS + 600 }) });
    await d.queue("check_for_update", { resolve: null }, { reject: "error sending request" });
    await d.emit("trigger-update-check", null);
    assert.equal(await d.text("statusText"), "Orbilux is up to date");
    assert.equal(await d.isHidden("updateBanner"), true);

    await d.emit("trigger-update-check", null);
    assert.equal(await d.text("statusText"), "Unable to check for updates right now");
    // The message lasts until the next refresh of the status line.
    await d.runFor(29999);
    assert.equal(await d.text("statusText"), "Unable to check for updates right now");
    await d.runFor(1);
    assert.match(await d.text("statusText"), /^Next change in \d+ min$/);
  });

  it("a manual check's message also ends with the next render", async () => {
    await open();
    await d.queue("check_for_update", { resolve: null });
    await d.emit("trigger-update-check", null);
    assert.equal(await d.text("statusText"), "Orbilux is up to date");
    await d.render(h.makeState({ settings: { frequency: "manual" } }));
    assert.equal(await d.text("statusText"), "Auto-change is off");
  });

  it("an offer without notes says the signed update is ready; a later 'no update' withdraws it", async () => {
    await open();
    await showOffer({ version: "1.0.1-beta.1", notes: null });
    let s = await banner();
    assert.equal(s.updateTitle.text, "Orbilux 1.0.1-beta.1 available");
    assert.equal(s.updateSub.text, "Signed update ready to install");
    await showOffer({ version: "1.0.2", notes: "" });
    assert.equal(await d.text("updateSub"), "Signed update ready to install");

    await d.queue("check_for_update", { resolve: null });
    await d.emit("trigger-update-check", null);
    s = await banner();
    assert.equal(s.updateBanner.hidden, true);
    assert.equal(s.statusText.text, "Orbilux is up to date");

    // A reply without a version is no offer either, and a quiet check withdraws an offer too.
    for (const reply of [{ version: "", notes: "x" }, null]) {
      await showOffer({ version: "1.0.3", notes: null });
      assert.equal(await d.isHidden("updateBanner"), false);
      await d.queue("check_for_update", { resolve: reply });
      await d.runFor(SIX_HOURS);
      assert.equal(await d.isHidden("updateBanner"), true, JSON.stringify(reply));
    }
    // A check that fails withdraws nothing.
    await showOffer({ version: "1.0.4", notes: null });
    await d.queue("check_for_update", { reject: "error sending request" });
    await d.emit("trigger-update-check", null);
    assert.equal(await d.isHidden("updateBanner"), false);
    assert.equal(await d.text("updateTitle"), "Orbilux 1.0.4 available");
  });

  it("installs with progress percentages", async () => {
    await open();
    await showOffer();
    await d.click("installUpdateBtn");
    assert.deepEqual(await d.calls("install_update"), [{ command: "install_update" }]);
    let s = await banner();
    assert.equal(s.installUpdateBtn.text, "Downloading\u2026");
    assert.equal(s.installUpdateBtn.disabled, true);
    assert.equal(s.updateSub.text, "Verifying signature and installing update\u2026");

    const progress = [
      [{ downloaded: 100, total: null }, "Downloading\u2026"],
      [{ downloaded: 100, total: 0 }, "Downloading\u2026"],
      [null, "Downloading\u2026"],
      [{ downloaded: 0, total: 1000 }, "0%"],
      [{ downloaded: 4, total: 1000 }, "0%"],
      [{ downloaded: 5, total: 1000 }, "1%"],
      [{ downloaded: 29, total: 200 }, "15%"],
      [{ downloaded: 994, total: 1000 }, "99%"],
      [{ downloaded: 995, total: 1000 }, "100%"],
      [{ downloaded: 52428800, total: 104857600 }, "50%"],
      [{ downloaded: 1500, total: 1000 }, "100%"],
    ];
    for (const [payload, text] of progress) {
      await d.emit("update-progress", payload);
      assert.equal(await d.text("installUpdateBtn"), text, JSON.stringify(payload));
    }
    // A second click while the install runs does nothing.
    await d.page.evaluate(() => document.getElementById("installUpdateBtn").click());
    assert.equal((await d.calls("install_update")).length, 1);
  });

  it("a failed install offers Retry with the error, and a retry starts over", async () => {
    await open();
    await showOffer();
    await d.click("installUpdateBtn");
    await d.emit("update-progress", { downloaded: 10, total: 20 });
    await d.settle("install_update", { reject: "`Download request failed with status: 404 Not Found`" });
    let s = await banner();
    assert.equal(s.installUpdateBtn.text, "Retry");
    assert.equal(s.installUpdateBtn.disabled, false);
    assert.equal(s.updateSub.text, "`Download request failed with status: 404 Not Found`");

    await d.click("installUpdateBtn");
    assert.equal((await d.calls("install_update")).length, 2);
    s = await banner();
    assert.equal(s.installUpdateBtn.text, "Downloading\u2026");
    assert.equal(s.updateSub.text, "Verifying signature and installing update\u2026");
    // A rejection that is not a text gets the generic message.
    await d.settle("install_update", { reject: { message: "x" } });
    assert.equal(await d.text("updateSub"), "Update failed \u2014 please try again");
    assert.deepEqual(d.errors, []);
  });

  it("after a failed install the next background check resets the button", async () => {
    await open();
    await d.queue("check_for_update", { resolve: OFFER }, { resolve: OFFER });
    await d.runFor(4000);
    await d.click("installUpdateBtn");
    await d.settle("install_update", { reject: "The signature verification failed" });
    assert.equal(await d.text("installUpdateBtn"), "Retry");
    await d.runFor(SIX_HOURS - 4000);
    const s = await banner();
    assert.equal(s.installUpdateBtn.text, "Install & Restart");
    assert.equal(s.installUpdateBtn.disabled, false);
    assert.equal(s.updateSub.text, "Faster previews and a new schedule.");
  });

  it("skips every check while an install runs", async () => {
    await open();
    await showOffer();
    await d.click("installUpdateBtn");
    await d.clearCalls();
    await d.emit("trigger-update-check", null);
    await d.runFor(SIX_HOURS);
    assert.deepEqual(await d.calls("check_for_update"), []);
    assert.equal(await d.text("installUpdateBtn"), "Downloading\u2026");
    assert.equal(await d.text("statusText"), "Scheduled");
  });

  it("a check that was already waiting when the install began leaves the banner alone", async () => {
    await open();
    await showOffer();
    await d.emit("trigger-update-check", null);
    await d.click("installUpdateBtn");
    await d.settle("check_for_update", { resolve: { version: "1.3.0", notes: "other" } });
    const s = await banner();
    assert.equal(s.installUpdateBtn.text, "Downloading\u2026");
    assert.equal(s.installUpdateBtn.disabled, true);
    assert.equal(s.updateTitle.text, "Orbilux 1.2.0 available");
    assert.equal(s.updateSub.text, "Verifying signature and installing update\u2026");
  });

  it("an install that finds no update any more withdraws the offer", async () => {
    await open();
    await showOffer();
    await d.click("installUpdateBtn");
    await d.settle("install_update", { resolve: null });
    const s = await banner();
    assert.equal(s.updateBanner.hidden, true);
    assert.equal(s.installUpdateBtn.disabled, false);
    assert.equal(s.installUpdateBtn.text, "Install & Restart");
    // Checks run again afterwards.
    await d.clearCalls();
    await showOffer({ version: "1.2.1", notes: null });
    assert.equal((await d.calls("check_for_update")).length, 1);
    assert.equal(await d.isHidden("updateBanner"), false);
  });
});
