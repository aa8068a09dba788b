// The page on a dossier too large to draw whole, in Chromium with a stub of
// the desktop program's bridge: only the space on screen is drawn, a hidden
// space is drawn when shown and then shows what a full redraw shows, the
// workspace keeps its scroll across the refresh after a save, and the cards
// of long lists are skipped while off screen.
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

  // Each space, drawn when shown, is what a full redraw draws; so again
  // after a selection, which leaves the Dossier space as it was.
  const drawnAsFull = async (what) => {
    const shown = {};
    for (const [key, root] of Object.entries(SPACE_ROOTS)) {
      await page.keyboard.press(key);
      shown[key] = await page.evaluate((id) => document.getElementById(id).innerHTML, root);
    }
    const full = await page.evaluate((roots) => {
      // Drawn afresh: emptied, no row is left to keep.
      for (const id of Object.values(roots)) document.getElementById(id).replaceChildren();
      renderAll();
      return Object.fromEntries(Object.entries(roots).map(([key, id]) => [key, document.getElementById(id).innerHTML]));
    }, SPACE_ROOTS);
    assert.deepEqual(shown, full, what);
  };
  await drawnAsFull("après l’ajout");
  await page.evaluate((id) => selectCapability(id), ids.CAP);
  await drawnAsFull("après la sélection");
  assert.equal(await page.evaluate(() => document.querySelector("#overview-root .mission-tile.is-selected").dataset.id), ids.CAP);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the Dossier space redrawn after a change replaces only the rows that changed, and shows what a fresh draw shows", async () => {
  const page = await openDossier(largeAnswers(40));
  await page.keyboard.press("2");
  const seen = await page.evaluate((D) => {
    const root = document.getElementById("assets-root");
    const doc = (i) => D + String(i).padStart(17, "0");
    const cases = [
      ["rien", () => {}],
      ["un document renommé", () => (state.entities.find((e) => e.id === doc(7)).name = "Document sept")],
      ["un document ajouté", () => state.entities.push({ ...state.entities.find((e) => e.id === doc(3)), id: doc(99), name: "Nouveau" })],
      ["un document retiré", () => state.entities.splice(state.entities.findIndex((e) => e.id === doc(12)), 1)],
      ["un accès requis en plus", () => state.entities.find((e) => e.kind === "role").required_access.push(doc(30))],
      ["plus aucun actif", () => (state.entities = state.entities.filter((e) => e.kind !== "digital_asset"))],
    ];
    const out = [];
    for (const [what, change] of cases) {
      root.replaceChildren();
      renderAssets();
      const before = Array.from(root.querySelectorAll("tr[data-id], article[data-id], :scope > *"));
      change();
      renderAssets();
      const patched = root.innerHTML;
      const anew = before.filter((el) => !el.isConnected).map((el) => el.dataset.id || el.querySelector("h2").textContent);
      const added = Array.from(root.querySelectorAll("tr[data-id], article[data-id], :scope > *"))
        .filter((el) => !before.includes(el))
        .map((el) => el.dataset.id || el.querySelector("h2").textContent);
      root.replaceChildren();
      renderAssets();
      out.push([what, patched === root.innerHTML, anew, added]);
    }
    return out;
  }, "01J7ZQ8MD");
  const doc = (i) => ulid("D", i);
  // Roles 0 and 2 require documents 0 to 19: the cards from the first to
  // the last that changed are drawn again.
  const roles = [ulid("R", 0), ulid("R", 1), ulid("R", 2)];
  assert.deepEqual(seen, [
    ["rien", true, [], []],
    ["un document renommé", true, [...roles, doc(7)], [...roles, doc(7)]],
    ["un document ajouté", true, [], [doc(99)]],
    ["un document retiré", true, [...roles, doc(12)], roles],
    ["un accès requis en plus", true, [ulid("R", 0)], [ulid("R", 0)]],
    ["plus aucun actif", true, ["Actifs numériques"].concat(Array.from({ length: 20 }, (_, i) => ulid("A", i))), ["Actifs numériques"]],
  ]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the workspace keeps its scroll and the focus its button across the refresh after an edit, a proof, a deletion and a new mission, not across a space switch", async () => {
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
    // The opener was drawn again: the focus is on the same button of the row.
    assert.ok(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), row + " " + button), what + " : " + (await focused(page)));
  }

  // On the Score space, below three hundred tiles that the redraw leaves
  // undrawn above the view, the table stays in place.
  await page.keyboard.press("1");
  const scoreRow = `#overview-root tr[data-id="${ulid("C", 2)}"]`;
  await page.$eval(scoreRow, (r) => r.scrollIntoView({ block: "center" }));
  await page.waitForTimeout(100);
  const place = (sel) =>
    page.evaluate((s) => ({ scroll: document.getElementById("workspace").scrollTop, at: Math.round(document.querySelector(s).getBoundingClientRect().top) }), sel);
  const before = await place(scoreRow);
  await page.click('#overview-root .panel-head [data-act="new-mission"]');
  await page.fill("#mission-name", "Clôturer le mois");
  await page.fill("#mission-result", "Les comptes du mois sont clos.");
  await page.click('#dlg-mission button[type="submit"]');
  await page.waitForFunction(() => document.getElementById("live").textContent === "Mission « Clôturer le mois » ajoutée.");
  await page.waitForTimeout(100);
  // The tiles above, drawn anew, stand at their placeholder: the scroll
  // moves so that the rows in view stay in place.
  assert.equal((await place(scoreRow)).at, before.at, "Score");
  await page.keyboard.press("2");

  // A space switch starts at the top of the space.
  await page.keyboard.press("1");
  await page.keyboard.press("2");
  assert.equal(await page.evaluate(() => document.getElementById("workspace").scrollTop), 0);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("cards of long lists off screen are skipped at their placeholder height and drawn in view", async () => {
  const page = await openDossier(backendAnswers(), { width: 1280, height: 760 });
  const seen = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const missions = [];
    const runs = [];
    const actions = [];
    for (let i = 0; i < 300; i++) {
      const id = "01J7ZQ8M0C" + String(i).padStart(16, "0");
      missions.push({ id, name: "Mission " + i, expected_result: "Résultat " + i, selected_for_dashboard: true, reprise_score: 400 });
      runs.push({ run_id: "01J7ZQ8M0X" + String(i).padStart(16, "0"), capability_id: id, capability_name: "Mission " + i, run_state: "completed", succeeded_mission: true, summary: "La mission a abouti." });
      actions.push({ id: "a" + i, treatment: "blockage", title: "Action " + i, body: "Née de l’exercice", subject_id: id });
    }
    missions[299].name = "Mission longue ".repeat(400);
    runs[299].summary = "Un long constat. ".repeat(400);
    actions[299].body = "Un long correctif. ".repeat(400);
    const entities = missions.map((m, i) => ({ id: "01J7ZQ8M0D" + String(i).padStart(16, "0"), kind: "document", name: "Document " + i }));
    Object.assign(state, { capabilities: missions, exercises: runs, actions, entities, run: null });
    renderAll();
    const out = {};
    for (const [space, selector] of [["overview", ".mission-tile"], ["exercises", ".history > .panel"], ["actions", ".action-item"], ["assets", "#assets-root > .asset-section"]]) {
      goSpace(space);
      document.getElementById("workspace").scrollTop = 0;
      await frame();
      await frame();
      const cards = document.querySelectorAll("#space-" + space + " " + selector);
      const style = getComputedStyle(cards[0]);
      const frameSize = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((s, k) => s + parseFloat(style[k]), 0);
      const drawn = (card) => card.firstElementChild.checkVisibility({ contentVisibilityAuto: true });
      const height = (card) => Math.round(card.getBoundingClientRect().height - frameSize);
      const last = cards[cards.length - 1];
      out[space] = [style.contentVisibility, drawn(last), height(last)];
      last.scrollIntoView();
      await frame();
      await frame();
      out[space].push(drawn(last), height(last) > 400);
    }
    return out;
  });
  assert.deepEqual(seen, {
    overview: ["auto", false, 80, true, true],
    exercises: ["auto", false, 104, true, true],
    actions: ["auto", false, 48, true, true],
    assets: ["auto", false, 600, true, true],
  });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
