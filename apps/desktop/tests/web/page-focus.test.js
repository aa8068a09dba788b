// Where the focus and the entries go when a gesture redraws the control it
// came from, on the demo in Chromium without the desktop program's bridge:
// the chair passed with a note being typed, the Épreuve's mission select,
// a resumed run, and the dock closed from inside it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("./harness");

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a.id || a.dataset.actCap || a.tagName + " " + a.textContent;
  });

async function openDemo() {
  const page = await h.open({ viewport: { width: 1400, height: 900 } });
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

test("the Épreuve: a chair passed keeps the note typed, the mission select keeps the focus, a resumed run focuses the heading", async () => {
  const page = await openDemo();
  await page.keyboard.press("4");
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="relay"]');
  await page.waitForSelector("#exercise-lanes");

  // Passing the chair, from the console and from the top bar, leaves the note as typed.
  await page.fill("#signal-note", "la clé de signature");
  await page.click("#btn-pass-chair");
  assert.deepEqual([await page.inputValue("#signal-note"), await focused(page)], ["la clé de signature", "btn-pass-relay"]);
  await page.click("#btn-chair");
  assert.equal(await page.evaluate(() => state.chair), "relay");
  assert.deepEqual([await page.inputValue("#signal-note"), await focused(page)], ["la clé de signature", "btn-chair"]);
  await page.click('[data-signal="cannot_find_info"]');
  await page.waitForFunction(() => document.querySelector("#exercise-lanes .lane-participant .journal-item"));
  assert.match(await page.textContent("#exercise-lanes .lane-participant"), /la clé de signature/);

  // Choosing another mission redraws the space; the select keeps the focus.
  await page.focus("#sel-ex-cap");
  await page.selectOption("#sel-ex-cap", "cap_build");
  await page.waitForFunction(() => state.selectedCapabilityId === "cap_build");
  assert.equal(await focused(page), "sel-ex-cap");
  await page.selectOption("#sel-ex-cap", "cap_publish");
  await page.waitForFunction(() => state.selectedCapabilityId === "cap_publish");

  // Interrupted, then resumed: the resume button is gone, the heading has the focus.
  await page.click("#btn-interrupt");
  await page.click('#dlg-interrupt button[type="submit"]');
  await page.waitForSelector("#btn-resume-ex");
  await page.click("#btn-resume-ex");
  await page.waitForSelector("#exercise-lanes");
  assert.equal(await focused(page), "H1 Exercices");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the dock closed from inside it gives the focus to its toggle", async () => {
  const page = await openDemo();
  const closedOn = async (how) => {
    await page.focus('[data-act-cap="compare"]');
    await how();
    assert.deepEqual([await page.evaluate(() => state.sorbineOpen), await focused(page)], [false, "btn-sorbine"]);
    await page.click("#btn-sorbine");
    assert.equal(await page.evaluate(() => state.sorbineOpen), true);
  };
  await closedOn(() => page.click("#btn-sorbine-close"));
  await closedOn(() => page.keyboard.press("s"));
  await closedOn(() => page.keyboard.press("Escape"));

  // Closed with the focus elsewhere, the focus stays where it was.
  await page.focus("#btn-chair");
  await page.keyboard.press("s");
  assert.deepEqual([await page.evaluate(() => state.sorbineOpen), await focused(page)], [false, "btn-chair"]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
