// Steps shared by the dialog tests in Chromium: open the stub dossier of
// fixtures/backend, read what a dialog shows, and the reads that follow a
// successful edit.
"use strict";

const { OPEN_READS, ids } = require("./fixtures/backend");

// The reopening and every read of a dossier, in order, after an edit.
const REFRESH = OPEN_READS;

async function openStubDossier(page) {
  await page.click(`[data-open-dossier="${ids.DOSSIER}"]`);
  await page.waitForFunction(() => state.dossierOpen && document.getElementById("live").textContent.endsWith(" ouvert."));
}

// What a dialog shows: open or not, its error line, the fields marked invalid, the focus.
function dialogState(page, dialogId) {
  return page.evaluate((id) => {
    const dlg = document.getElementById(id);
    const line = dlg.querySelector(".form-error");
    return {
      open: dlg.open,
      error: line ? (line.hidden ? null : line.textContent) : undefined,
      invalid: Array.from(dlg.querySelectorAll('[aria-invalid="true"]')).map((el) => el.id),
      focus: document.activeElement ? document.activeElement.id || document.activeElement.getAttribute("aria-label") || document.activeElement.tagName : null,
    };
  }, dialogId);
}

const bannerText = (page) =>
  page.evaluate(() => {
    const b = document.getElementById("error-banner");
    return b && !b.hidden ? b.querySelector(".error-banner-msg").textContent : null;
  });

// The calls made since `from` (an index into the call log).
async function callsSince(page, from) {
  const calls = await page.evaluate(() => window.__stub.calls);
  return calls.slice(from);
}

const callCount = (page) => page.evaluate(() => window.__stub.calls.length);

const waitClosed = (page, dialogId) => page.waitForFunction((id) => !document.getElementById(id).open, dialogId);

// A dialog closed and the focus given back to the element of that id.
const waitFocusBack = (page, dialogId, focusId) =>
  page.waitForFunction(([d, f]) => !document.getElementById(d).open && document.activeElement && document.activeElement.id === f, [dialogId, focusId]);

const waitLive = (page, text) => page.waitForFunction((t) => document.getElementById("live").textContent === t, text);

module.exports = { REFRESH, openStubDossier, dialogState, bannerText, callsSince, callCount, waitClosed, waitFocusBack, waitLive };
