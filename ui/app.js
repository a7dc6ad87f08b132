// Orbilux main window script: renders every state snapshot the program sends, turns the
// controls and the Ctrl/Cmd+R shortcut into commands, follows the program's three events,
// keeps the footer's status line current and offers signed updates.
//
// It talks to the program only through the bridge that the shell puts into the page:
//   window.orbilux.invoke(command, args) -> Promise of the command's JSON reply
//   window.orbilux.listen(event, handler)   handler receives { payload }
// A classic script, loaded last in the body, so every element already exists.
"use strict";

const STATUS_REFRESH_MS = 30000;
// While the status line's text depends on the time, it is checked at least this often, so
// that a wall clock that jumps (a machine woken from sleep) is caught up with soon.
const STATUS_LONGEST_WAIT_MS = 20 * STATUS_REFRESH_MS;
const FIRST_UPDATE_CHECK_MS = 4000;
const UPDATE_CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

const TEXT_DEFAULT_TITLE = "Hubble Space Telescope";
const TEXT_DEFAULT_META = "Real high-resolution photographs from the ESA/Hubble archive.";
const TEXT_PLACEHOLDER_IDLE = "No wallpaper applied yet";
const TEXT_PLACEHOLDER_LOADING = "Fetching Hubble image\u2026";
const TEXT_NEXT_IDLE = "Next Wallpaper";
const TEXT_NEXT_LOADING = "Fetching\u2026";
const TEXT_INSTALL = "Install & Restart";

const el = {};
for (const id of [
  "previewImg",
  "previewPlaceholder",
  "placeholderSpinner",
  "placeholderText",
  "updatingPill",
  "imageTitle",
  "metaRow",
  "creditRow",
  "metaActions",
  "openDetailsBtn",
  "revealFileBtn",
  "nextBtn",
  "nextSpinner",
  "nextBtnLabel",
  "pauseBtn",
  "frequencySelect",
  "displaySelect",
  "errorBanner",
  "errorText",
  "retryBtn",
  "updateBanner",
  "updateTitle",
  "updateSub",
  "installUpdateBtn",
  "statusText",
]) {
  el[id] = document.getElementById(id);
}

let latestState = null;
// The revision of the newest state shown. The program numbers the states it takes in order,
// but a command's reply can be handled after an event the program sent behind it: a reply
// settles a promise, whose callbacks may run only after the event's script. An older state
// than the one shown is dropped; a state without a revision is always shown.
let shownRevision = 0;
let isInstallingUpdate = false;
// The status line's steps are counted from here; the timer of the next step that is woken for.
const loadedAt = performance.now();
let statusTimer = 0;

function invoke(command, args) {
  return args === undefined ? window.orbilux.invoke(command) : window.orbilux.invoke(command, args);
}

function listen(event, handler) {
  window.orbilux.listen(event, handler);
}

// Failed commands are not reported on the page: the page simply keeps what it shows.
function ignore() {}

function isNonEmptyText(value) {
  return typeof value === "string" && value.length > 0;
}

// The page idles for days in a hidden window: a write that changes nothing still costs
// a style pass, a layout, a paint, a frame sent to the window and garbage for the
// collector, so unchanged texts, flags and pictures are left alone.
function update(element, property, value) {
  if (element[property] !== value) element[property] = value;
}

// For the texts that the style sheet may cut short: the whole text stays in the tooltip.
function setCutText(element, text) {
  update(element, "textContent", text);
  update(element, "title", text);
}

function render(state) {
  const revision = Number.isSafeInteger(state.revision) && state.revision > 0 ? state.revision : 0;
  if (revision !== 0 && revision < shownRevision) return;
  if (revision !== 0) shownRevision = revision;
  latestState = state;
  const loading = Boolean(state.isLoading);
  const settings = state.settings || {};

  if (isNonEmptyText(state.previewDataUrl)) {
    // Assigning the same data URL again decodes the picture again.
    if (el.previewImg.getAttribute("src") !== state.previewDataUrl) el.previewImg.src = state.previewDataUrl;
    update(el.previewImg, "hidden", false);
    update(el.previewPlaceholder, "hidden", true);
    update(el.updatingPill, "hidden", !loading);
  } else {
    // The old source stays on the hidden image; it is replaced by the next preview.
    update(el.previewImg, "hidden", true);
    update(el.previewPlaceholder, "hidden", false);
    update(el.updatingPill, "hidden", true);
    update(el.placeholderSpinner, "hidden", !loading);
    update(el.placeholderText, "textContent", loading ? TEXT_PLACEHOLDER_LOADING : TEXT_PLACEHOLDER_IDLE);
  }

  const image = state.currentImage;
  if (image) {
    setCutText(el.imageTitle, image.title);
    const parts = [];
    if (isNonEmptyText(image.dateCaptured)) parts.push(image.dateCaptured);
    if (image.width && image.height) parts.push(`${image.width} \u00d7 ${image.height}`);
    update(el.metaRow, "textContent", parts.join(" \u00b7 "));
    update(el.creditRow, "textContent", `Credit: ${image.credit}`);
    update(el.creditRow, "title", image.credit);
    update(el.creditRow, "hidden", false);
    update(el.metaActions, "hidden", false);
    update(el.revealFileBtn, "hidden", !isNonEmptyText(state.currentLocalFile));
  } else {
    setCutText(el.imageTitle, TEXT_DEFAULT_TITLE);
    update(el.metaRow, "textContent", TEXT_DEFAULT_META);
    update(el.creditRow, "hidden", true);
    update(el.metaActions, "hidden", true);
  }

  update(el.nextBtn, "disabled", loading);
  update(el.nextSpinner, "hidden", !loading);
  update(el.nextBtnLabel, "textContent", loading ? TEXT_NEXT_LOADING : TEXT_NEXT_IDLE);

  update(el.pauseBtn, "hidden", settings.frequency === "manual");
  update(el.pauseBtn, "textContent", settings.isPaused ? "Resume" : "Pause");

  el.frequencySelect.value = settings.frequency;
  el.displaySelect.value = settings.displayScope;

  if (isNonEmptyText(state.errorMessage)) {
    setCutText(el.errorText, state.errorMessage);
    update(el.errorBanner, "hidden", false);
    update(el.retryBtn, "disabled", loading);
  } else {
    update(el.errorBanner, "hidden", true);
  }

  update(el.statusText, "textContent", formatStatus(state));
  scheduleStatusRefresh();
}

function formatStatus(state, nowMs = Date.now()) {
  if (!state) return "";
  const settings = state.settings || {};
  if (settings.frequency === "manual") return "Auto-change is off";
  if (settings.isPaused) return "Auto-change is paused";
  const next = state.nextChangeEpochSecs;
  if (!next) return "Scheduled";
  const remaining = next - Math.floor(nowMs / 1000);
  if (remaining <= 45) return "Changing shortly\u2026";
  const minutes = Math.round(remaining / 60);
  if (minutes < 60) return `Next change in ${minutes} min`;
  const hours = Math.round(minutes / 60);
  return `Next change in ${hours} hr`;
}

function requestNextWallpaper() {
  invoke("next_wallpaper").then(render, ignore);
}

async function runUpdateCheck(manual = false) {
  if (isInstallingUpdate) return;
  let info;
  try {
    info = await invoke("check_for_update");
  } catch (error) {
    if (manual) showStatusMessage("Unable to check for updates right now");
    return;
  }
  // An install started while this check was waiting owns the banner now.
  if (isInstallingUpdate) return;
  if (info && isNonEmptyText(info.version)) {
    setCutText(el.updateTitle, `Orbilux ${info.version} available`);
    setCutText(el.updateSub, isNonEmptyText(info.notes) ? info.notes : "Signed update ready to install");
    el.installUpdateBtn.disabled = false;
    el.installUpdateBtn.textContent = TEXT_INSTALL;
    el.updateBanner.hidden = false;
  } else {
    // The host no longer offers an update: an offer still shown is withdrawn.
    update(el.updateBanner, "hidden", true);
    if (manual) showStatusMessage("Orbilux is up to date");
  }
}

async function installUpdate() {
  if (isInstallingUpdate) return;
  isInstallingUpdate = true;
  el.installUpdateBtn.disabled = true;
  el.installUpdateBtn.textContent = "Downloading\u2026";
  setCutText(el.updateSub, "Verifying signature and installing update\u2026");
  try {
    await invoke("install_update");
  } catch (error) {
    isInstallingUpdate = false;
    el.installUpdateBtn.disabled = false;
    el.installUpdateBtn.textContent = "Retry";
    setCutText(el.updateSub, typeof error === "string" ? error : "Update failed \u2014 please try again");
    return;
  }
  // A successful install ends the program before it can reply. A reply means the update
  // host no longer offers an update: withdraw the offer and let later checks run again.
  isInstallingUpdate = false;
  el.updateBanner.hidden = true;
  el.installUpdateBtn.disabled = false;
  el.installUpdateBtn.textContent = TEXT_INSTALL;
}

function onUpdateProgress(event) {
  const payload = event ? event.payload : null;
  const downloaded = payload && typeof payload.downloaded === "number" ? payload.downloaded : 0;
  const total = payload ? payload.total : null;
  if (typeof total !== "number" || !(total > 0)) return;
  // downloaded * 100 / total keeps exact halves exact (29 of 200 is 14.5 %, shown as 15 %).
  const percent = Math.min(100, Math.round((downloaded * 100) / total));
  el.installUpdateBtn.textContent = `${percent}%`;
}

function onShortcut(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  if (typeof event.key !== "string" || event.key.toLowerCase() !== "r") return;
  event.preventDefault();
  if (latestState && latestState.isLoading) return;
  requestNextWallpaper();
}

el.nextBtn.addEventListener("click", requestNextWallpaper);
el.retryBtn.addEventListener("click", requestNextWallpaper);
el.pauseBtn.addEventListener("click", () => {
  invoke("toggle_paused").then(render, ignore);
});
el.frequencySelect.addEventListener("change", () => {
  invoke("set_frequency", { frequency: el.frequencySelect.value }).then(render, ignore);
});
el.displaySelect.addEventListener("change", () => {
  invoke("set_display_scope", { scope: el.displaySelect.value }).then(render, ignore);
});
el.openDetailsBtn.addEventListener("click", () => {
  const image = latestState ? latestState.currentImage : null;
  if (image && isNonEmptyText(image.detailsUrl)) {
    invoke("open_external_link", { url: image.detailsUrl }).catch(ignore);
  }
});
el.revealFileBtn.addEventListener("click", () => {
  invoke("reveal_current_file").catch(ignore);
});
window.addEventListener("keydown", onShortcut);

listen("state-changed", (event) => {
  if (event && event.payload != null) render(event.payload);
});
if (el.installUpdateBtn) el.installUpdateBtn.addEventListener("click", installUpdate);
listen("update-progress", onUpdateProgress);
listen("trigger-update-check", () => {
  runUpdateCheck(true);
});

// A message in the status line lasts until the next render or the next step of the line.
function showStatusMessage(text) {
  el.statusText.textContent = text;
  scheduleStatusRefresh();
}

function refreshStatus() {
  if (latestState) update(el.statusText, "textContent", formatStatus(latestState));
}

// The status line is brought up to date on steps 30 seconds apart, counted from load. Each
// time the page wakes, the web process's allocator wakes for seconds after it, so the page
// sleeps through the steps on which the line would not change (a daily schedule's line
// changes once an hour, a manual one's never) and while the window is hidden, where
// nobody reads the line: it is brought up to date when the window shows again.
function scheduleStatusRefresh() {
  clearTimeout(statusTimer);
  statusTimer = 0;
  if (document.hidden || !latestState) return;
  const shown = el.statusText.textContent;
  const firstStep = STATUS_REFRESH_MS - ((performance.now() - loadedAt) % STATUS_REFRESH_MS);
  const now = Date.now();
  let wait = firstStep;
  while (wait < STATUS_LONGEST_WAIT_MS && formatStatus(latestState, now + wait) === shown) {
    wait += STATUS_REFRESH_MS;
  }
  // A line that cannot change with the time needs no wake-up at all.
  if (wait >= STATUS_LONGEST_WAIT_MS && formatStatus(latestState, 0) === formatStatus(latestState, now)) return;
  statusTimer = setTimeout(() => {
    refreshStatus();
    scheduleStatusRefresh();
  }, wait);
}

document.addEventListener("visibilitychange", () => {
  if (!document.hidden) refreshStatus();
  scheduleStatusRefresh();
});
setTimeout(() => {
  runUpdateCheck(false);
}, FIRST_UPDATE_CHECK_MS);
setInterval(() => {
  runUpdateCheck(false);
}, UPDATE_CHECK_INTERVAL_MS);

invoke("get_state").then(render, ignore);
