// The page on a dossier too large to draw whole, in Chromium with a stub of
// the desktop program's bridge: only the space on screen is drawn, a hidden
// space is drawn when shown and then shows what a full redraw shows, and
// the workspace keeps its scroll across the refresh after a save.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, ids } = require("./fixtures/backend");
const { largeAnswers, ulid } = require("./fixtures/large");

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

const SPACE_ROOTS = {
  1: "overview-root",
  2: "assets-root",
  3: "deps-toolbar",
  4: "exercises-root",
  5: "actions-root",
  6: "transmission-root",
};

async function openDossier(answers, viewport) {
  const page = await h.open({ bridge: { answers }, viewport });
  await page.click(`[data-open-dossier="${ids.DOSSIER}"]`);
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a.id || a.tagName + " " + a.textContent;
  });

test("a hidden space is drawn when shown: after an edit made on the Score space, the Dossier space shows the change", async () => {
  const answers = backendAnswers();
  const page = await openDossier(answers);
  // Opened on the Score space, nothing else is drawn yet.
  assert.deepEqual(
    await page.evaluate((roots) => Object.values(roots).map((id) => document.getElementById(id).childElementCount), SPACE_ROOTS),
    [4, 0, 0, 0, 0, 0]
  );
  await page.keyboard.press("2");
  assert.deepEqual(await page.$$eval("#assets-root .mission-list tbody tr", (rows) => rows.map((r) => r.cells[0].textContent)), ["Publier la newsletter du mois"]);
  await page.keyboard.press("1");

  // A new mission from the Score space; the dossier then answers with it.
  const added = { ...answers.capability_list[0], id: "01J7ZQ8M000000000000000C02", name: "Clôturer le mois", dependency: null };
  await stub.answer(page, "capability_upsert", { id: added.id });
  await stub.answer(page, "capability_list", [answers.capability_list[0], added]);
  await page.click('#overview-root [data-act="new-mission"]');
  await page.fill("#mission-name", "Clôturer le mois");
  await page.fill("#mission-result", "Les comptes du mois sont clos.");
  await page.click('#dlg-mission button[type="submit"]');
  await page.waitForFunction(() => document.getElementById("live").textContent === "Mission « Clôturer le mois » ajoutée.");
  assert.equal(await page.evaluate(() => state.space), "overview");

  await page.keyboard.press("2");
  assert.deepEqual(await page.$$eval("#assets-root .mission-list tbody tr", (rows) => rows.map((r) => r.cells[0].textContent)), [
    "Publier la newsletter du mois",
    "Clôturer le mois",
  ]);
  assert.equal(await focused(page), "H1 Dossier");

  // Each space, drawn when shown, is what a full redraw draws.
  const shown = {};
  for (const [key, root] of Object.entries(SPACE_ROOTS)) {
    await page.keyboard.press(key);
    shown[key] = await page.evaluate((id) => document.getElementById(id).innerHTML, root);
  }
  const full = await page.evaluate((roots) => {
    renderAll();
    return Object.fromEntries(Object.entries(roots).map(([key, id]) => [key, document.getElementById(id).innerHTML]));
  }, SPACE_ROOTS);
  assert.deepEqual(shown, full);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the workspace keeps its scroll across the refresh after an edit, a proof and a deletion, not across a space switch", async () => {
  const answers = largeAnswers(300);
  answers.document_upsert = { id: ulid("D", 200) };
  answers.proof_declare = { id: ulid("P", 999) };
  answers.entity_delete = null;
  const page = await openDossier(answers, { width: 1280, height: 760 });
  await page.keyboard.press("2");
  const row = `#assets-root tr[data-id="${ulid("D", 200)}"]`;

  const cases = [
    ["modification", "[data-edit]", '#dlg-document button[type="submit"]', "Modification enregistrée."],
    ["preuve", "[data-proof]", '#dlg-proof button[type="submit"]', "Preuve « Déclaré » enregistrée. Déclaré n’est pas vérifié."],
    ["suppression", "[data-del]", '#dlg-confirm button[type="submit"]', "« Document 200 » supprimé du dossier."],
  ];
  for (const [what, button, submit, said] of cases) {
    await page.$eval(row, (r) => r.scrollIntoView({ block: "center" }));
    const before = await page.evaluate((sel) => ({
      scroll: document.getElementById("workspace").scrollTop,
      at: Math.round(document.querySelector(sel).getBoundingClientRect().top),
    }), row);
    assert.ok(before.scroll > 20000, what + " : the row lies far down (" + before.scroll + ")");
    await page.click(row + " " + button);
    await page.click(submit);
    await page.waitForFunction((text) => document.getElementById("live").textContent === text, said);
    const after = await page.evaluate((sel) => ({
      scroll: document.getElementById("workspace").scrollTop,
      at: Math.round(document.querySelector(sel).getBoundingClientRect().top),
    }), row);
    assert.deepEqual(after, before, what);
    assert.equal(await focused(page), "H1 Dossier", what);
  }

  // A space switch starts at the top of the space.
  await page.keyboard.press("1");
  await page.keyboard.press("2");
  assert.equal(await page.evaluate(() => document.getElementById("workspace").scrollTop), 0);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
