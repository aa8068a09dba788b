// The page in Chromium against the real back end: lumeth-invoke on a
// temporary data folder behind the desktop program's bridge. A user's first
// session, through the page's own dialogs, clicks and keys: a starter
// dossier, a role, a mission with two groups of means, a proof, an exercise
// run to the verifier's finding, the audit chain checked, the pack exported;
// then the dossier closed and opened again, and what was entered shown again.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("./harness");
const { invokeProgram, startBackend, initScript } = require("./backend-bridge");

const program = invokeProgram();
const skip = program ? false : "lumeth-invoke n’est pas construit (scripts/test le construit et le désigne par LUMETH_INVOKE)";

let backend;
let h;
test.before(async () => {
  if (skip) return;
  backend = startBackend(program);
  h = await launch({ routes: backend.routes });
});
test.after(async () => {
  if (h) await h.close();
  if (backend) await backend.stop();
});

const ROLE = "Comptable suppléante";
const MISSION = "Relancer les impayés";
const PROCEDURE = "Procédure facturation & trésorerie";
const BANK = "Banque en ligne & outil de facturation";
const MAIL = "Messagerie, noms de domaine & sauvegardes";
const MISMATCH = "le modèle de relance n’est pas dans le classeur";
const ASK = "qui accorde un délai de paiement ?";

const text = (page, selector) => page.evaluate((s) => (document.querySelector(s) ? document.querySelector(s).textContent : null), selector);
const texts = async (page, selector) => (await page.locator(selector).allTextContents()).map((t) => t.trim());
const waitLive = (page, t) => page.waitForFunction((x) => document.getElementById("live").textContent === x, t);
const banner = (page) =>
  page.evaluate(() => {
    const b = document.getElementById("error-banner");
    return b && !b.hidden ? b.querySelector(".error-banner-msg").textContent : null;
  });
const notice = async (page, button, start) => {
  await page.click(button);
  await page.waitForFunction((s) => (document.querySelector(".export-path") || {}).textContent?.startsWith(s), start);
  return text(page, ".export-path");
};
// The mission dialog's editor as the user reads it: each group's mode and its rows.
const groupsShown = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("#dep-groups .dep-group")).map((g) => ({
      mode: g.querySelector('[data-field="mode"]').selectedOptions[0].textContent,
      means: Array.from(g.querySelectorAll(".mean-row")).map((r) => [r.querySelector("select").selectedOptions[0].textContent, r.querySelector("input[type=checkbox]").checked]),
    }))
  );
const pick = (page, selector, label) => page.selectOption(selector, { label });
const row = (g, m, field) => `#dep-groups [data-g="${g}"][data-m="${m}"][data-field="${field}"]`;

test("a first session on a starter dossier, closed and opened again", { skip }, async () => {
  const page = await h.open({ initScript, viewport: { width: 1400, height: 900 } });
  page.setDefaultTimeout(15000);

  // A starter dossier, through the new-dossier dialog.
  assert.equal(await text(page, "#home-dossiers .home-empty strong"), "Aucun dossier pour l’instant.");
  await page.click("#btn-new-dossier");
  await page.fill("#dossier-name", "Boulangerie Aubel");
  await page.press("#dossier-name", "Enter");
  await waitLive(page, "Dossier « Boulangerie Aubel » créé et ouvert.");
  assert.equal(await text(page, "#dossier-chip"), "Boulangerie Aubel");

  // A role, through its dialog in the Dossier space.
  await page.keyboard.press("2");
  await page.click('#assets-root [data-add="role"]');
  await page.fill("#role-name", ROLE);
  await page.fill("#role-responsibility", "Émet les factures en l’absence du dirigeant.");
  await pick(page, "#role-relay", "Relais désigné");
  await page.selectOption("#role-access", [{ label: "Dépendance technique — " + BANK }]);
  await page.click("#form-role [type=submit]");
  await waitLive(page, "« " + ROLE + " » ajouté au dossier.");

  // A mission with two groups: all of the role and the procedure, at least one of two services.
  await page.click('#assets-root [data-add="mission"]');
  await page.fill("#mission-name", MISSION);
  await page.fill("#mission-result", "Chaque facture échue depuis 30 jours est relancée.");
  await page.fill("#mission-quality", "Aucun client oublié");
  await page.fill("#mission-delay", "2");
  await pick(page, "#mission-delay-unit", "jours");
  await pick(page, "#mission-validator", ROLE);
  await page.click('#dep-groups [data-g="0"][data-action="add-mean"]');
  await pick(page, row(0, 0, "entity"), "Rôle — " + ROLE);
  await page.click('#dep-groups [data-g="0"][data-action="add-mean"]');
  await pick(page, row(0, 1, "entity"), "Document — " + PROCEDURE);
  await page.click("#btn-add-group");
  await pick(page, '#dep-groups [data-g="1"][data-field="mode"]', "au moins un");
  await page.click('#dep-groups [data-g="1"][data-action="add-mean"]');
  await pick(page, row(1, 0, "entity"), "Dépendance technique — " + BANK);
  await page.click('#dep-groups [data-g="1"][data-action="add-mean"]');
  await pick(page, row(1, 1, "entity"), "Dépendance technique — " + MAIL);
  await page.uncheck(row(1, 1, "required"));
  await page.click("#mission-submit");
  await waitLive(page, "Mission « " + MISSION + " » ajoutée.");

  // A proof on the procedure.
  await page.click(`#assets-root tr:has-text("${PROCEDURE}") [data-proof]`);
  assert.equal(await text(page, "#proof-subject"), "Document « " + PROCEDURE + " » — preuve actuelle : Aucune preuve.");
  await page.check('input[name="proof-status"][value="observed"]');
  await page.fill("#proof-note", "Vue dans le classeur de l’accueil le 3 mars.");
  await page.click("#form-proof [type=submit]");
  await waitLive(page, "Preuve « Observé » enregistrée. Déclaré n’est pas vérifié.");

  // The exercise on the new mission: the relay sits and signals by keyboard
  // from the note field, then passes the chair; the verifier records success.
  await page.keyboard.press("4");
  assert.equal(await page.evaluate(() => document.getElementById("sel-ex-cap").selectedOptions[0].textContent), MISSION);
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="relay"]');
  await waitLive(page, "Le relais s’assoit. Le créateur se tait.");
  for (const [note, key, said] of [
    [MISMATCH, "P", "La procédure ne correspond pas"],
    [ASK, "A", "Je dois demander une décision au créateur"],
  ]) {
    await page.click("#signal-note");
    await page.keyboard.type(note);
    await page.keyboard.press("Tab");
    await page.keyboard.press(key);
    await waitLive(page, said);
  }
  assert.deepEqual(await texts(page, "#exercise-lanes .lane-participant .journal-item span"), [
    "La procédure ne correspond pas — " + MISMATCH,
    "Je dois demander une décision au créateur — " + ASK,
  ]);
  await page.click("#btn-pass-chair");
  await page.click("#btn-complete");
  await page.fill("#verifier-note", "Relances envoyées par la suppléante.");
  await page.click("#form-complete [type=submit]");
  const success = "La mission a abouti, avec une intervention du créateur. Elle concernait " + ASK + ".";
  await waitLive(page, success);
  assert.equal(await text(page, "#exercises-root .result-copy"), success);

  // The audit chain, as the page and the back end count it, then the two exports.
  await page.keyboard.press("6");
  const audit = await notice(page, "#btn-audit-verify", "Chaîne");
  const { events } = await backend.command("audit_verify");
  assert.ok(events > 11, "the starter's events and the session's");
  assert.equal(audit, "Chaîne d’audit intègre : " + events + " événement(s) vérifié(s) par empreinte SHA-256 chaînée.");
  const md = await notice(page, "#btn-export-pack", "Pack");
  const html = await notice(page, "#btn-export-html", "Rapport");
  const folder = (await backend.command("dossier_status")).path;
  const written = path.join(folder, "transmission-pack.md");
  assert.equal(md, "Pack Markdown écrit : " + written + " — lisible sans Lumeth, secrets exclus.");
  assert.equal(html, "Rapport HTML / PDF écrit : " + path.join(folder, "transmission-pack.html") + " — ouvrez-le dans votre navigateur puis Imprimer → PDF.");
  assert.match(fs.readFileSync(written, "utf8"), /Relancer les impayés/);
  assert.match(fs.readFileSync(path.join(folder, "acte-de-reprise.md"), "utf8"), /Relances envoyées par la suppléante\./);
  assert.match(fs.readFileSync(path.join(folder, "transmission-pack.html"), "utf8"), /Relancer les impayés/);
  assert.equal(await banner(page), null, "nothing was refused on the way");

  // Closed, then opened again from its card.
  await page.click("#btn-switch-dossier");
  await waitLive(page, "Dossier fermé. Choisissez un dossier.");
  assert.match(await text(page, "#home-dossiers .dossier-card:not(.is-demo)"), /^Boulangerie Aubel4 missions · modifié le \d+ \S+ \d{4}Ouvrir$/);
  await page.click("#home-dossiers .dossier-card:not(.is-demo) [data-open-dossier]");
  await waitLive(page, "Dossier Boulangerie Aubel ouvert.");

  // The Dossier space: the mission, the role, the proof.
  await page.keyboard.press("2");
  const missionRow = await texts(page, `#assets-root .mission-list tr:has-text("${MISSION}") td`);
  assert.deepEqual(missionRow.slice(0, 5), [MISSION, "Chaque facture échue depuis 30 jours est relancée.", "4 moyens", "Testé", "oui"]);
  const roleCard = await texts(page, `#assets-root .role-card:has-text("${ROLE}") p`);
  assert.deepEqual(roleCard.slice(0, 7), ["Aucune preuve Disponible", "Responsabilité", "Émet les factures en l’absence du dirigeant.", "Relais", "Relais désigné", "Accès requis", BANK]);
  assert.deepEqual((await texts(page, `#assets-root tr:has-text("${PROCEDURE}") td`)).slice(3, 4), ["Observé"]);

  // The mission dialog gives back every field and both groups.
  await page.click(`#assets-root tr:has-text("${MISSION}") [data-edit-mission]`);
  await page.waitForFunction(() => document.getElementById("dlg-mission").open && document.querySelector("#dep-groups .dep-group"));
  assert.deepEqual(
    await page.evaluate(() => ["mission-name", "mission-result", "mission-quality", "mission-delay"].map((id) => document.getElementById(id).value)),
    [MISSION, "Chaque facture échue depuis 30 jours est relancée.", "Aucun client oublié", "2"]
  );
  assert.equal(await page.evaluate(() => document.getElementById("mission-delay-unit").selectedOptions[0].textContent), "jours");
  assert.equal(await page.evaluate(() => document.getElementById("mission-validator").selectedOptions[0].textContent), ROLE);
  assert.equal(await page.evaluate(() => document.getElementById("mission-lossy").hidden), true);
  assert.deepEqual(await groupsShown(page), [
    { mode: "tous les moyens", means: [["Rôle — " + ROLE, true], ["Document — " + PROCEDURE, true]] },
    { mode: "au moins un", means: [["Dépendance technique — " + BANK, true], ["Dépendance technique — " + MAIL, false]] },
  ]);
  // Saved again unchanged: the groups read back are groups the dossier takes.
  await page.click("#mission-submit");
  await waitLive(page, "Mission enregistrée.");

  // The role dialog too.
  await page.click(`#assets-root .role-card:has-text("${ROLE}") [data-edit]`);
  assert.deepEqual(
    await page.evaluate(() => [
      document.getElementById("role-name").value,
      document.getElementById("role-responsibility").value,
      document.getElementById("role-availability").value,
      document.getElementById("role-relay").selectedOptions[0].textContent,
      Array.from(document.getElementById("role-access").selectedOptions).map((o) => o.textContent),
      document.getElementById("role-creator").checked,
    ]),
    [ROLE, "Émet les factures en l’absence du dirigeant.", "available", "Relais désigné", ["Dépendance technique — " + BANK], false]
  );
  await page.keyboard.press("Escape");

  // A mean still used by the mission: the dossier's refusal, in the dialog and the banner.
  await page.click(`#assets-root tr:has-text("${PROCEDURE}") [data-del]`);
  await page.click("#confirm-submit");
  await page.waitForFunction(() => !document.getElementById("confirm-error").hidden);
  const refusal = await text(page, "#confirm-error");
  assert.match(refusal, /Relancer les impayés/);
  assert.equal(await banner(page), "Action « entity_delete » refusée par le dossier : " + refusal);
  await page.click('[data-close-dlg="dlg-confirm"]');

  // The Épreuve space: the finished run, its act and the mission sheet.
  await page.keyboard.press("4");
  await page.selectOption("#sel-ex-cap", { label: MISSION });
  await page.waitForSelector("#exercises-root .acte-paper");
  assert.deepEqual(await texts(page, "#exercises-root .history article .panel-head > *"), [MISSION, "Abouti"]);
  assert.deepEqual(await texts(page, "#exercises-root .acte-paper li"), [MISMATCH, ASK]);
  assert.equal(await text(page, "#exercises-root .acte-paper .muted"), "Boulangerie Aubel · acte n° 1 · abouti (constat humain, pas un jugement d'IA)");
  assert.deepEqual(await texts(page, "#exercises-root .sheet-card li"), [MISMATCH, ASK]);
  assert.equal(await text(page, "#exercises-root .sheet-card .badge"), "v1");

  // The Pack space, by its tab (the focus is in the mission select, where keys type).
  await page.click('.spaces [data-space="transmission"]');
  assert.deepEqual(
    (await texts(page, "#transmission-root .check-list li")).filter((t) => t.includes(MISSION)).slice(1, 3),
    ["Fiche de mission « " + MISSION + " » v1", "Acte de reprise n° 1 — " + MISSION + " — abouti (constat humain, pas un jugement d'IA)"]
  );
  // One audit event per export and one for the mission saved again; none for closing and reopening.
  const after = await notice(page, "#btn-audit-verify", "Chaîne");
  assert.equal((await backend.command("audit_verify")).events, events + 3);
  assert.equal(after, "Chaîne d’audit intègre : " + (events + 3) + " événement(s) vérifié(s) par empreinte SHA-256 chaînée.");

  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
  const end = await backend.stop();
  assert.deepEqual([end.code, end.stderr], [0, ""], "lumeth-invoke ends cleanly");
});
