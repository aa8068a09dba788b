// A takeover exercise rehearsed end to end on the demo in Chromium, without
// the desktop program's bridge: who sits, signals by keyboard and by mouse,
// passing the chair, the verifier's finding, then a second run interrupted,
// resumed, interrupted again and retried in a new situation.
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

const text = (page, selector) => page.evaluate((s) => (document.querySelector(s) ? document.querySelector(s).textContent : null), selector);
const focused = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.dataset.signal || document.activeElement.tagName);
const lanes = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("#exercise-lanes .lane")).map((l) => [
      l.querySelector("h3").textContent,
      Array.from(l.querySelectorAll(".journal-item span")).map((s) => s.textContent),
    ])
  );
const historyHead = (page) =>
  page.evaluate(() => {
    const first = document.querySelector("#exercises-root .history article");
    return [first.querySelector("h3").textContent, first.querySelector(".badge").textContent];
  });
const buttons = (page) => page.evaluate(() => ["btn-start-ex", "btn-resume-ex", "btn-retry-ex", "btn-complete", "btn-interrupt"].filter((id) => document.getElementById(id)));

test("an exercise rehearsed from the chair to the verifier's finding, then interrupted, resumed and retried", async () => {
  const page = await h.open({ viewport: { width: 1400, height: 900 } });
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("4");
  assert.equal(await text(page, "#exercises-root .empty-cta h3"), "Préparez un exercice");
  assert.deepEqual(await buttons(page), ["btn-start-ex"]);
  await page.keyboard.press("i");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#exercise-lanes").length), 0, "no signal without a run");

  // While the chair dialog is open the keys do nothing; Escape closes it and gives the focus back.
  await page.click("#btn-start-ex");
  assert.equal(await page.evaluate(() => document.getElementById("dlg-chair").open), true);
  await page.keyboard.press("2");
  assert.equal(await page.evaluate(() => document.getElementById("space-exercises").hidden), false);
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-chair").open, document.activeElement.id]), [false, "btn-start-ex"]);

  // Who sits: the relay.
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="relay"]');
  await page.waitForSelector("#exercise-lanes");
  assert.equal(await text(page, "#live"), "Le relais s’assoit. Le créateur se tait.");
  assert.equal(await text(page, "#dossier-chip"), "Atelier Corlis · démo · exercice en cours");
  assert.equal(await text(page, ".chair-banner p"), "Vous êtes le relais. Le créateur se tait. Signalez ce qui bloque — I, P, A.");
  assert.deepEqual(await buttons(page), ["btn-interrupt"], "no finding from the relay's chair");
  assert.equal(await text(page, ".contract .panel-head .soft"), "Reprise humaine");
  assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll(".contract .contract-grid > div:first-child li")).map((l) => l.textContent)), ["README.md", "RELEASE.md"]);
  assert.deepEqual(await lanes(page), [["Repreneur", []], ["Technique", ["exercice démarré"]], ["Vérificateur", []]]);

  // Keys typed in the note field type; on a signal button, I signals with the note.
  await page.click("#signal-note");
  await page.keyboard.type("étape 3 introuvable");
  assert.equal(await page.inputValue("#signal-note"), "étape 3 introuvable");
  const console0 = await page.evaluate(() => (document.getElementById("signal-note").dataset.mark = "same"));
  assert.equal(console0, "same");
  await page.focus('[data-signal="procedure_mismatch"]');
  await page.keyboard.press("I");
  await page.waitForFunction(() => document.getElementById("live").textContent === "Je ne trouve pas cette information");
  assert.equal(await page.inputValue("#signal-note"), "");
  assert.equal(await focused(page), "cannot_find_info", "the focus goes back to the signal's button");
  assert.equal(await page.evaluate(() => document.getElementById("signal-note").dataset.mark), "same", "only the journal was redrawn");
  await page.keyboard.press("p");
  await page.keyboard.press("a");
  await page.keyboard.press("A");
  await page.waitForFunction(() => document.querySelectorAll("#exercise-lanes .lane-participant .journal-item").length === 4);
  assert.equal(await focused(page), "must_ask_creator");
  assert.deepEqual((await lanes(page))[0][1], [
    "Je ne trouve pas cette information — étape 3 introuvable",
    "La procédure ne correspond pas — la procédure publiée",
    "Je dois demander une décision au créateur — un accès absent",
    "Je dois demander une décision au créateur — une règle de décision non documentée",
  ]);
  assert.equal(
    await text(page, "#exercise-journal .live-fiche"),
    "Fiche en formationExceptions — étape 3 introuvable · la procédure publiéeDécisions — un accès absent · une règle de décision non documentée"
  );

  // Outside the Épreuve space the letters send nothing.
  await page.keyboard.press("1");
  await page.keyboard.press("a");
  await page.keyboard.press("4");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#exercise-lanes .lane-participant .journal-item").length), 4);

  // Another mission shown: its own contract placeholder, the console of the run in progress.
  await page.selectOption("#sel-ex-cap", "cap_build");
  await page.waitForFunction(() => document.querySelector(".contract .panel-head .soft").textContent.startsWith("Rédigée"));
  assert.equal(await text(page, ".contract p:nth-of-type(2)"), "Le binaire corlis-cli est construit à partir des sources de la version.");
  assert.deepEqual(await page.evaluate(() => [!!document.getElementById("exercise-lanes"), !!document.querySelector(".result-copy, .acte-paper")]), [true, false]);
  await page.selectOption("#sel-ex-cap", "cap_publish");
  await page.waitForFunction(() => document.querySelector(".contract .panel-head .soft").textContent === "Reprise humaine");

  // A click on a signal button sends the note and leaves the focus in the note field.
  await page.fill("#signal-note", "le numéro de tag");
  await page.click('[data-signal="must_ask_creator"]');
  await page.waitForFunction(() => document.querySelectorAll("#exercise-lanes .lane-participant .journal-item").length === 5);
  assert.deepEqual([await page.inputValue("#signal-note"), await focused(page)], ["", "signal-note"]);

  // The verifier takes the chair and records the finding.
  await page.click("#btn-pass-chair");
  assert.equal(await focused(page), "btn-pass-relay");
  assert.equal(await text(page, "#btn-chair"), "Chaise : vérificateur");
  assert.deepEqual(await buttons(page), ["btn-complete", "btn-interrupt"]);
  await page.click("#btn-complete");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-complete").open, document.activeElement.id]), [true, "verifier-note"]);
  await page.fill("#verifier-note", "Version publiée, avec trois questions au créateur.");
  await page.click('#dlg-complete button[type="submit"]');
  await page.waitForFunction(() => !document.getElementById("exercise-lanes") && document.querySelector("#exercises-root .acte-paper"));
  const summary = "La mission a abouti, avec trois interventions du créateur. 1. un accès absent 2. une règle de décision non documentée 3. le numéro de tag";
  assert.equal(await text(page, "#live"), summary);
  assert.equal(await text(page, "#exercises-root .result-copy"), summary);
  assert.deepEqual(await historyHead(page), ["Publier une version de corlis-cli", "Abouti"]);
  assert.equal(await text(page, ".acte-paper h2"), "Publier une version de corlis-cli");
  assert.equal(await text(page, ".acte-paper .muted"), "Atelier Corlis · acte n° 1 · abouti (constat humain, pas un jugement d'IA)");
  assert.equal(await text(page, ".sheet-card .badge"), "v1");
  assert.deepEqual(await buttons(page), ["btn-start-ex", "btn-retry-ex"]);
  assert.equal(await text(page, "#dossier-chip"), "Atelier Corlis · démo · relecture");

  // A second run, the verifier sitting: interrupted, then resumed.
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="verifier"]');
  await page.waitForSelector("#btn-complete");
  assert.equal(await text(page, "#live"), "Le vérificateur observe. L’aide reste interdite.");
  await page.click("#btn-interrupt");
  await page.fill("#interrupt-reason", "le poste est indisponible");
  await page.click('#dlg-interrupt button[type="submit"]');
  await page.waitForFunction(() => document.getElementById("btn-resume-ex"));
  assert.equal(await text(page, "#live"), "L’exercice a été interrompu : le poste est indisponible. Un exercice interrompu n’est pas un succès.");
  assert.deepEqual(await historyHead(page), ["Publier une version de corlis-cli", "Interrompu"]);
  assert.deepEqual(await buttons(page), ["btn-start-ex", "btn-resume-ex", "btn-retry-ex"]);
  await page.click("#btn-resume-ex");
  await page.waitForSelector("#exercise-lanes");
  assert.equal(await text(page, "#live"), "Exercice repris. Ce n’est pas un succès — les constats précédents restent.");

  // Interrupted again, then a new attempt: the act's next situation is offered at each opening.
  await page.click("#btn-interrupt");
  await page.click('#dlg-interrupt button[type="submit"]');
  await page.waitForFunction(() => document.getElementById("btn-retry-ex"));
  await page.click("#btn-retry-ex");
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById("retry-situation").value]), [
    "retry-situation",
    "Reprendre sans le créateur dans la pièce.",
  ]);
  await page.fill("#retry-situation", "texte abandonné");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-retry").open, document.activeElement.id]), [false, "btn-retry-ex"]);
  await page.click("#btn-retry-ex");
  assert.equal(await page.inputValue("#retry-situation"), "Reprendre sans le créateur dans la pièce.");
  await page.fill("#retry-situation", "  ");
  await page.click('#dlg-retry button[type="submit"]');
  await page.waitForSelector("#exercise-lanes");
  assert.equal(await text(page, "#live"), "Nouvelle tentative. Nouvelle autorisation, nouveau contrat.");
  assert.match(await text(page, ".contract"), / Nouvelle situation : transmettre la méthode, pas seulement le premier cas\./);

  // Reopened with the run in progress: the console again, the run listed as not succeeded.
  await page.click("#btn-switch-dossier");
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("4");
  assert.equal(await page.evaluate(() => !!document.getElementById("exercise-lanes")), true);
  assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll(".history article .badge")).pop().textContent), "Non abouti");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
