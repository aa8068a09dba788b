// The page in Chromium with a stub of the desktop program's bridge: the
// home cards from the dossier list and status, the probes' failures, a
// refused opening and the banner, an opening in the application, and the
// new-dossier dialog's focus.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, OPEN_READS, ids } = require("./fixtures/backend");

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

const homeCards = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("#home-dossiers .dossier-card")).map((c) => ({
      title: c.querySelector("h3").textContent,
      line: c.querySelector("p").textContent,
      button: [c.querySelector("button").textContent, c.querySelector("button").className, c.querySelector("button").dataset.openDossier],
    }))
  );

test("the home cards from the list and the status", async () => {
  const answers = backendAnswers();
  const busy = { ...answers.dossier_list[0], id: "01J7ZQ8M00000000000000000E", organization_name: "Cabinet <Tessandre>", capabilities: 0, updated_at: 0, in_progress: true };
  answers.dossier_list.push(busy, { ...busy, id: "01J7ZQ8M00000000000000000F", organization_name: "Trois", capabilities: 3, in_progress: false });
  answers.dossier_list.push({ id: "demo", organization_name: "Atelier Corlis", is_demo: true, updated_at: 0, capabilities: 6, in_progress: true });
  const page = await h.open({ bridge: { answers } });
  assert.deepEqual(await homeCards(page), [
    { title: "Agence Clos Fendel", line: "1 mission · modifié le 14 septembre 2024", button: ["Ouvrir", "btn btn-primary", ids.DOSSIER] },
    { title: "Cabinet <Tessandre>", line: "aucune mission · exercice en cours", button: ["Reprendre l’exercice en cours", "btn btn-primary", busy.id] },
    { title: "Trois", line: "3 missions", button: ["Ouvrir", "btn btn-primary", "01J7ZQ8M00000000000000000F"] },
    {
      title: "Atelier Corlis démo",
      line: "Dossier fictif de démonstration : un CLI imaginaire, aucune donnée client. Pour découvrir Lumeth sans rien saisir. Un exercice y est en cours.",
      button: ["Ouvrir la démo", "btn btn-ghost", "demo"],
    },
  ]);
  const extra = await page.evaluate(() => ({
    readonly: document.querySelectorAll(".home-readonly").length,
    empty: document.querySelectorAll(".home-empty").length,
    hint: [document.getElementById("welcome-hint").hidden, document.getElementById("welcome-hint").textContent],
    banner: !!document.getElementById("error-banner"),
  }));
  assert.deepEqual(extra, {
    readonly: 0,
    empty: 0,
    hint: [false, "Windows · C:\\Users\\lisenne\\AppData\\Roaming\\Orvane\\Lumeth\\demo"],
    banner: false,
  });
  assert.deepEqual(await stub.commands(page), ["dossier_list", "dossier_status"]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("no dossier of one's own, or a list that cannot be read: the empty state, no banner", async () => {
  const answers = backendAnswers();
  answers.dossier_list = [];
  answers.dossier_status = { ...answers.dossier_status, path: "", in_progress: true, platform: "linux" };
  let page = await h.open({ bridge: { answers } });
  assert.equal(
    await page.textContent(".home-empty"),
    "Aucun dossier pour l’instant. Créez le vôtre : le nom de votre organisation suffit pour commencer. Vous pouvez aussi ouvrir la démonstration pour voir à quoi ressemble un dossier complet."
  );
  const cards = await homeCards(page);
  assert.equal(cards.length, 1);
  assert.match(cards[0].line, / Un exercice y est en cours\.$/, "the status speaks for the demo when the list has no demo entry");
  assert.equal(await page.evaluate(() => document.getElementById("welcome-hint").hidden), true);
  await page.context().close();

  page = await h.open({ bridge: { answers: backendAnswers(), rejects: { dossier_list: { message: "io : accès refusé" }, dossier_status: "io : x" } } });
  assert.equal(await page.textContent(".home-readonly"), "La liste des dossiers n’a pas pu être lue : io : accès refusé");
  assert.equal(await page.evaluate(() => document.querySelectorAll(".home-empty").length), 1);
  assert.equal((await homeCards(page)).length, 1);
  assert.equal(await page.evaluate(() => !!document.getElementById("error-banner")), false);
  assert.equal(await page.evaluate(() => document.getElementById("welcome-hint").hidden), true);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a refused opening: the banner with the dossier's text, the card usable again", async () => {
  const page = await h.open({ bridge: { answers: backendAnswers(), rejects: { dossier_open: "sqlite : fichier illisible" }, delays: { dossier_open: 300 } } });
  const button = `[data-open-dossier="${ids.DOSSIER}"]`;
  await page.click(button);
  assert.equal(await page.evaluate((b) => document.querySelector(b).disabled, button), true, "disabled while it opens");
  await page.click(button, { force: true });
  await page.waitForSelector("#error-banner:not([hidden])");
  const after = await page.evaluate((b) => ({
    banner: [document.getElementById("error-banner").className, document.querySelector(".error-banner-msg").textContent],
    live: document.getElementById("live").textContent,
    home: !document.getElementById("welcome").hidden,
    enabled: !document.querySelector(b).disabled,
  }), button);
  assert.deepEqual(after, {
    banner: ["error-banner", "Action « dossier_open » refusée par le dossier : sqlite : fichier illisible"],
    live: "Erreur : sqlite : fichier illisible",
    home: true,
    enabled: true,
  });
  assert.deepEqual((await stub.commands(page)).filter((c) => c === "dossier_open"), ["dossier_open"], "one call only");

  // The same banner turns neutral for a notice and back to an error for a refusal.
  await page.evaluate(() => showInfo("Pack exporté."));
  assert.deepEqual(await page.evaluate(() => [document.querySelectorAll("#error-banner").length, document.getElementById("error-banner").className]), [1, "error-banner is-info"]);
  await stub.reject(page, "dossier_open", { code: 7 });
  await stub.delay(page, "dossier_open", 0);
  await page.click(button);
  await page.waitForFunction(() => !document.getElementById("error-banner").classList.contains("is-info"));
  assert.equal(await page.textContent(".error-banner-msg"), 'Action « dossier_open » refusée par le dossier : {"code":7}');
  await page.click(".error-banner-close");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("error-banner")).display), "none");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a dossier of the application: the chip, the rename button and the status bar", async () => {
  const page = await h.open({ bridge: { answers: backendAnswers() } });
  await page.click(`[data-open-dossier="${ids.DOSSIER}"]`);
  await page.waitForSelector("#app:not([hidden])");
  const frame = await page.evaluate(() => ({
    chip: [document.getElementById("dossier-chip").textContent, document.getElementById("dossier-chip").title],
    rename: document.getElementById("btn-rename-dossier").hidden,
    status: document.getElementById("status-left").textContent,
    total: document.querySelector(".score-total").textContent,
    caption: document.querySelectorAll(".score-caption")[1].textContent,
    rows: document.querySelectorAll("#overview-root .mission-list tbody tr").length,
    badge: document.querySelector("#overview-root .mission-list .badge").className,
    onboarding: Array.from(document.querySelectorAll(".onboarding-step")).map((s) => [s.className, s.querySelector("button") && s.querySelector("button").dataset.onboard]),
    live: document.getElementById("live").textContent,
  }));
  assert.deepEqual(frame, {
    chip: ["Agence Clos Fendel", "Dossier courant"],
    rename: false,
    status: "Agence Clos Fendel · 310/1000",
    total: "310/1000",
    caption: "0 mission sur 1 reprise avec succès",
    rows: 1,
    badge: "badge badge-none",
    onboarding: [
      ["onboarding-step is-done", "assets"],
      ["onboarding-step", "exercises"],
      ["onboarding-step", null],
    ],
    live: "Dossier Agence Clos Fendel ouvert.",
  });
  const calls = await stub.calls(page);
  assert.deepEqual(calls.slice(2).map((c) => c.cmd), OPEN_READS);

  // Closing tells the application, then lists the dossiers again.
  await stub.clearCalls(page);
  await page.click("#btn-switch-dossier");
  await page.waitForSelector("#welcome:not([hidden])");
  await page.waitForFunction(() => document.getElementById("live").textContent === "Dossier fermé. Choisissez un dossier.");
  assert.deepEqual(await stub.commands(page), ["dossier_close", "dossier_list", "dossier_status"]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the new-dossier dialog opens in the application and gives the focus back", async () => {
  const page = await h.open({ bridge: { answers: backendAnswers() } });
  await page.evaluate(() => (document.getElementById("dossier-name").value = "reste d’avant"));
  await page.click("#btn-new-dossier");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-dossier-new").open, document.activeElement.id, document.getElementById("dossier-name").value]), [
    true,
    "dossier-name",
    "",
  ]);
  await page.click('#dlg-dossier-new [data-close-dlg="dlg-dossier-new"]');
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-dossier-new").open, document.activeElement.id]), [false, "btn-new-dossier"]);
  await page.click("#btn-new-dossier");
  await page.keyboard.press("Escape");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-dossier-new").open, document.activeElement.id]), [false, "btn-new-dossier"]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
