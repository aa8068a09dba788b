// The means, proof, deletion and exercise dialogs and the dashboard switch
// in Chromium: with a stub bridge, the fields filled from the dossier, the
// validation texts, the input objects sent, refusals in the error line and
// the banner, the reads after a change, the focus given back; in browser
// mode, every write refused with the read-only notice and no dialog.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, ids } = require("./fixtures/backend");
const { REFRESH, openStubDossier, dialogState, bannerText, callsSince, callCount, waitClosed, waitFocusBack, waitLive } = require("./dialogs-steps");

const ASSET = "01J7ZQ8M000000000000000A01";
const CAP2 = "01J7ZQ8M000000000000000C02";
const READ_ONLY = "Disponible dans l’application Orvane Lumeth. Le mode navigateur est en lecture seule.";

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

function dossierAnswers() {
  const answers = backendAnswers();
  answers.dossier_open.digital_assets = [
    { id: ASSET, organization_id: ids.ORG, name: "Site vitrine", kind: "dépôt", locator: "https://exemple.test", version: "2.3", availability: "unknown" },
  ];
  answers.means_list.splice(1, 0, { id: ASSET, kind: "digital_asset", name: "Site vitrine", availability: "unavailable", is_creator: false });
  return answers;
}

const opener = "document.getElementById('btn-chair')";
const run = (page, code) => page.evaluate(code);

const options = (page, id) => page.evaluate((s) => Array.from(document.getElementById(s).options).map((o) => [o.value, o.textContent, o.selected]), id);

test("a role: filled from the dossier, relay and access choices, the name required, the input sent", async () => {
  const answers = dossierAnswers();
  answers.role_upsert = { id: ids.ROLE, display_name: "Responsable publication" };
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);

  await run(page, `openEntityDialog("role", null, ${opener})`);
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById("role-title").textContent, document.getElementById("role-creator").checked, document.activeElement.id]),
    ["Nouveau rôle", false, "role-name"]
  );
  assert.deepEqual(await options(page, "role-relay"), [["", "— aucun relais identifié —", true], [ids.ROLE, "Responsable publication (créateur)", false]]);
  await page.click('#dlg-role [data-close-dlg="dlg-role"]');
  await waitFocusBack(page, "dlg-role", "btn-chair");

  await run(page, `openEntityDialog("role", "${ids.ROLE}", ${opener})`);
  const opened = await page.evaluate(() => ({
    title: document.getElementById("role-title").textContent,
    fields: ["role-name", "role-responsibility", "role-availability"].map((id) => document.getElementById(id).value),
    creator: document.getElementById("role-creator").checked,
  }));
  assert.deepEqual(opened, {
    title: "Modifier le rôle",
    fields: ["Responsable publication", "Valide et envoie la newsletter.", "available"],
    creator: true,
  });
  assert.deepEqual(await options(page, "role-relay"), [["", "— aucun relais identifié —", true]], "never the role itself");
  assert.deepEqual(await options(page, "role-access"), [
    [ASSET, "Actif numérique — Site vitrine (indisponible)", false],
    [ids.DOC, "Document — Procédure d’envoi", false],
  ], "never a role");

  await page.fill("#role-name", "  ");
  await page.click("#form-role [type=submit]");
  assert.deepEqual(await dialogState(page, "dlg-role"), { open: true, error: "Le nom est obligatoire.", invalid: ["role-name"], focus: "role-name" });

  await page.fill("#role-name", " Responsable publication ");
  await page.selectOption("#role-access", [ids.DOC, ASSET]);
  await page.selectOption("#role-availability", "unknown");
  const before = await callCount(page);
  await page.click("#form-role [type=submit]");
  await waitLive(page, "Modification enregistrée.");
  const calls = await callsSince(page, before);
  assert.equal(
    JSON.stringify(calls[0]),
    JSON.stringify({
      cmd: "role_upsert",
      args: {
        input: {
          id: ids.ROLE,
          display_name: "Responsable publication",
          responsibility: "Valide et envoie la newsletter.",
          required_access: [ASSET, ids.DOC],
          identified_relay: null,
          availability: "unknown",
          is_creator: true,
        },
      },
    })
  );
  assert.deepEqual(calls.map((c) => c.cmd), ["role_upsert"].concat(REFRESH));
  assert.equal(await page.evaluate(() => state.selectedNodeId), ids.ROLE, "the saved element is the assistant's next subject");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a technical dependency: a secret refused in the note only, a refusal under the lock, nulls for empty options", async () => {
  const answers = dossierAnswers();
  answers.technical_dependency_upsert = { id: "01J7ZQ8M000000000000000T01", name: "Brevo" };
  const page = await h.open({ bridge: { answers, delays: { technical_dependency_upsert: 1500 }, rejects: { technical_dependency_upsert: "nom de la dépendance : champ obligatoire" } } });
  await openStubDossier(page);
  await run(page, `openEntityDialog("technical_dependency", null, ${opener})`);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("tech-dep-title").textContent, document.getElementById("tech-dep-availability").value, document.activeElement.id]), [
    "Nouvelle dépendance technique",
    "available",
    "tech-dep-name",
  ]);
  await page.fill("#tech-dep-name", "Brevo");
  await page.fill("#tech-dep-authorization", "Le PASSWORD est chez la gérante");
  await page.click("#form-tech-dep [type=submit]");
  assert.deepEqual(await dialogState(page, "dlg-tech-dep"), {
    open: true,
    error: "La note d’autorisation ressemble à un secret. Les secrets ne se saisissent pas dans le dossier : ils voyagent hors bande.",
    invalid: ["tech-dep-authorization"],
    focus: "tech-dep-authorization",
  });

  await page.fill("#tech-dep-authorization", "");
  await page.fill("#tech-dep-licence", "Le PASSWORD est chez la gérante");
  const before = await callCount(page);
  await page.click("#form-tech-dep [type=submit]");
  assert.equal(await page.evaluate(() => document.querySelector("#form-tech-dep [type=submit]").disabled), true);
  await page.press("#tech-dep-name", "Enter");
  await page.waitForFunction(() => !document.getElementById("tech-dep-error").hidden && document.getElementById("tech-dep-error").textContent.startsWith("nom"));
  assert.equal((await dialogState(page, "dlg-tech-dep")).error, "nom de la dépendance : champ obligatoire");
  assert.equal(await bannerText(page), "Action « technical_dependency_upsert » refusée par le dossier : nom de la dépendance : champ obligatoire");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("tech-dep-name").value, document.querySelector("#form-tech-dep [type=submit]").disabled]), ["Brevo", false]);

  await stub.accept(page, "technical_dependency_upsert");
  await page.click("#form-tech-dep [type=submit]");
  await waitLive(page, "« Brevo » ajouté au dossier.");
  const calls = await callsSince(page, before);
  assert.deepEqual(calls.map((c) => c.cmd), ["technical_dependency_upsert", "technical_dependency_upsert"].concat(REFRESH), "one call per submission");
  assert.equal(
    JSON.stringify(calls[1].args),
    JSON.stringify({
      input: {
        id: null,
        name: "Brevo",
        service_or_machine_or_vendor: "",
        licence: "Le PASSWORD est chez la gérante",
        authorization_note: null,
        critical: false,
        availability: "available",
      },
    })
  );
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("know-how, digital asset and document: their fields and the keys sent, trimmed", async () => {
  const answers = dossierAnswers();
  answers.know_how_upsert = { id: "01J7ZQ8M000000000000000K01" };
  answers.digital_asset_upsert = { id: ASSET };
  answers.document_upsert = { id: "01J7ZQ8M000000000000000D02" };
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);
  const lastInput = async (cmd) => (await page.evaluate(() => window.__stub.calls)).filter((c) => c.cmd === cmd).pop().args;

  await run(page, `openEntityDialog("know_how", null, ${opener})`);
  await page.fill("#know-how-name", " Relance des impayés ");
  await page.fill("#know-how-exceptions", " Client en litige ");
  await page.selectOption("#know-how-availability", "unavailable");
  await page.click("#form-know-how [type=submit]");
  await waitLive(page, "« Relance des impayés » ajouté au dossier.");
  assert.equal(
    JSON.stringify(await lastInput("know_how_upsert")),
    '{"input":{"id":null,"name":"Relance des impayés","method":"","decisions":"","exceptions":"Client en litige","examples":"","conditions_of_use":"","availability":"unavailable"}}'
  );

  await run(page, `openEntityDialog("digital_asset", "${ASSET}", ${opener})`);
  assert.deepEqual(
    await page.evaluate(() => ["digital-asset-title", "digital-asset-name", "digital-asset-kind", "digital-asset-version", "digital-asset-locator", "digital-asset-availability"].map((id) => {
      const el = document.getElementById(id);
      return el.value === undefined ? el.textContent : el.value;
    })),
    ["Modifier l’actif numérique", "Site vitrine", "dépôt", "2.3", "https://exemple.test", "unknown"]
  );
  await page.fill("#digital-asset-version", "2.4 ");
  await page.click("#form-digital-asset [type=submit]");
  await waitLive(page, "Modification enregistrée.");
  assert.equal(
    JSON.stringify(await lastInput("digital_asset_upsert")),
    `{"input":{"id":"${ASSET}","name":"Site vitrine","kind":"dépôt","locator":"https://exemple.test","version":"2.4","availability":"unknown"}}`
  );

  await run(page, `openEntityDialog("document", "${ids.DOC}", ${opener})`);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("document-title").textContent, document.getElementById("document-locator").value]), [
    "Modifier le document",
    "\\\\serveur\\procedures\\envoi.md",
  ]);
  await page.click('#dlg-document [data-close-dlg="dlg-document"]');
  await run(page, `openEntityDialog("document", null, ${opener})`);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("document-title").textContent, document.getElementById("document-name").value, document.getElementById("document-locator").value]), [
    "Nouveau document",
    "",
    "",
  ]);
  await page.fill("#document-name", "  Procédure de clôture  ");
  await page.click("#form-document [type=submit]");
  await waitLive(page, "« Procédure de clôture » ajouté au dossier.");
  assert.equal(JSON.stringify(await lastInput("document_upsert")), '{"input":{"id":null,"name":"Procédure de clôture","locator":"","availability":"available"}}');

  // A stale row (an element no longer in the dossier) opens nothing.
  await run(page, `openEntityDialog("document", "01J7ZQ8M000000000000000D99", ${opener})`);
  assert.equal(await page.evaluate(() => document.querySelectorAll("dialog[open]").length), 0);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a proof: the subject line, three statuses to choose from, the declaration sent", async () => {
  const answers = dossierAnswers();
  answers.proof_declare = { id: "01J7ZQ8M000000000000000P02", subject_id: ids.ROLE, status: "observed" };
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);
  await run(page, `openProofDialog("${ids.ROLE}", ${opener})`);
  const opened = await page.evaluate(() => ({
    subject: document.getElementById("proof-subject").textContent,
    statuses: Array.from(document.querySelectorAll('input[name="proof-status"]')).map((r) => [r.value, r.checked]),
    focus: document.activeElement.value,
  }));
  assert.deepEqual(opened, {
    subject: "Rôle « Responsable publication » — preuve actuelle : Déclaré.",
    statuses: [["declared", true], ["observed", false], ["reviewed", false]],
    focus: "declared",
  });

  await page.evaluate(() => document.querySelectorAll('input[name="proof-status"]').forEach((r) => (r.checked = false)));
  await page.click("#form-proof [type=submit]");
  assert.deepEqual(await dialogState(page, "dlg-proof"), {
    open: true,
    error: "Seuls Déclaré, Observé et Relu peuvent être saisis. « Testé » vient d’un exercice réussi.",
    invalid: [],
    focus: "BUTTON",
  });

  await page.check('input[name="proof-status"][value="observed"]');
  await page.fill("#proof-note", "  vu dans le registre  ");
  answers.dossier_open.proofs.push({ id: "01J7ZQ8M000000000000000P02", subject_id: ids.ROLE, status: "observed", note: "", created_at: 1 });
  await stub.answer(page, "dossier_open", answers.dossier_open);
  const before = await callCount(page);
  await page.click("#form-proof [type=submit]");
  await waitLive(page, "Preuve « Observé » enregistrée. Déclaré n’est pas vérifié.");
  const calls = await callsSince(page, before);
  assert.deepEqual(calls[0], { cmd: "proof_declare", args: { subject_id: ids.ROLE, status: "observed", note: "vu dans le registre" } });
  assert.deepEqual(calls.map((c) => c.cmd), ["proof_declare"].concat(REFRESH));

  // After the reload: the best proof and the count, a fresh form.
  await run(page, `openProofDialog("${ids.ROLE}", ${opener})`);
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById("proof-subject").textContent, document.querySelector('input[name="proof-status"]:checked').value, document.getElementById("proof-note").value]),
    ["Rôle « Responsable publication » — preuve actuelle : Observé (2 preuves).", "declared", ""]
  );
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("deleting: the question asked, a refusal kept in the dialog and tried again, the selection cleared", async () => {
  const answers = dossierAnswers();
  answers.capability_delete = null;
  const busy = "suppression refusée : un exercice est en cours sur « Publier la newsletter du mois ». Terminez-le ou interrompez-le d'abord.";
  const cited =
    "suppression refusée : « Procédure d’envoi » est encore référencé(e) par la mission « Publier la newsletter du mois » (moyen). Retirez ces références d'abord.";
  const page = await h.open({ bridge: { answers, rejects: { capability_delete: busy, entity_delete: cited } } });
  await openStubDossier(page);

  await run(page, `askDelete("entity", "${ids.DOC}", ${opener})`);
  const asked = await page.evaluate(() => [
    document.getElementById("confirm-title").textContent,
    document.getElementById("confirm-text").textContent,
    document.activeElement.textContent,
  ]);
  assert.deepEqual(asked, [
    "Supprimer « Procédure d’envoi » ?",
    "Ce moyen sera retiré du dossier. Le dossier refusera s’il est encore cité par une mission ou un rôle, et vous dira lesquels.",
    "Annuler",
  ]);
  await page.click("#confirm-submit");
  await page.waitForFunction(() => !document.getElementById("confirm-error").hidden);
  assert.deepEqual(await dialogState(page, "dlg-confirm"), { open: true, error: cited, invalid: [], focus: "confirm-submit" });
  await page.keyboard.press("Escape");
  await waitFocusBack(page, "dlg-confirm", "btn-chair");

  await run(page, `askDelete("mission", "${ids.CAP}", ${opener})`);
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById("confirm-title").textContent, document.getElementById("confirm-text").textContent, document.getElementById("confirm-error").hidden]),
    [
      "Supprimer « Publier la newsletter du mois » ?",
      "La mission et sa carte de dépendances seront retirées du dossier. Les exercices passés restent dans l’historique. Le dossier refusera si un exercice est en cours sur cette mission.",
      true,
    ]
  );
  const before = await callCount(page);
  await page.click("#confirm-submit");
  await page.waitForFunction(() => !document.getElementById("confirm-error").hidden);
  assert.equal((await dialogState(page, "dlg-confirm")).error, busy);
  assert.equal(await bannerText(page), "Action « capability_delete » refusée par le dossier : " + busy);

  // The exercise is over meanwhile: "Supprimer" tries again, and the reload picks another mission.
  await stub.accept(page, "capability_delete");
  await stub.answer(page, "capability_list", [{ ...answers.capability_list[0], id: CAP2, name: "Facturer" }]);
  await page.evaluate((cap) => (state.selectedNodeId = cap), ids.CAP);
  await page.click("#confirm-submit");
  await waitLive(page, "« Publier la newsletter du mois » supprimé du dossier.");
  const calls = await callsSince(page, before);
  assert.deepEqual(calls.slice(0, 2), [
    { cmd: "capability_delete", args: { id: ids.CAP } },
    { cmd: "capability_delete", args: { id: ids.CAP } },
  ]);
  assert.deepEqual(calls.slice(1).map((c) => c.cmd), ["capability_delete"].concat(REFRESH));
  assert.deepEqual(await page.evaluate(() => [state.selectedCapabilityId, state.selectedNodeId, document.getElementById("dlg-confirm").open]), [CAP2, null, false]);

  // Nothing pending any more: a stray submission sends nothing.
  const after = await callCount(page);
  await page.evaluate(() => document.getElementById("form-confirm").requestSubmit());
  assert.equal(await callCount(page), after);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the dashboard switch: set, then the dossier read again; a refusal reloads nothing", async () => {
  const answers = dossierAnswers();
  answers.capability_set_selected = { ...answers.capability_list[0], selected_for_dashboard: false };
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);
  let before = await callCount(page);
  await run(page, `toggleDashboard("${ids.CAP}", false)`);
  const calls = await callsSince(page, before);
  assert.deepEqual(calls[0], { cmd: "capability_set_selected", args: { id: ids.CAP, selected: false } });
  assert.deepEqual(calls.map((c) => c.cmd), ["capability_set_selected"].concat(REFRESH));
  assert.equal(await page.textContent("#live"), "Mission retirée du tableau de bord.");

  await stub.reject(page, "capability_set_selected", "mission introuvable : " + ids.CAP);
  before = await callCount(page);
  await page.evaluate((cap) => toggleDashboard(cap, true).catch(() => {}), ids.CAP);
  assert.deepEqual((await callsSince(page, before)).map((c) => c.cmd), ["capability_set_selected"]);
  assert.equal(await bannerText(page), "Action « capability_set_selected » refusée par le dossier : mission introuvable : " + ids.CAP);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the exercise dialogs: reset at each opening, closed before their action starts, one action per submission", async () => {
  const page = await h.open({ bridge: { answers: dossierAnswers() } });
  await openStubDossier(page);
  // The exercise operations are the Épreuve space's; here they only record what they are given.
  await page.evaluate(() => {
    window.__actions = [];
    const record = (name) => (...args) => {
      window.__actions.push([name, document.querySelectorAll("dialog[open]").length].concat(args));
      return Promise.resolve();
    };
    window.startExercise = record("start");
    window.completeExercise = record("complete");
    window.retryExercise = record("retry");
    window.interruptExercise = record("interrupt");
    // The run that the retry dialog retries is chosen by the Épreuve space when it opens the dialog.
    if (typeof pendingRetryId === "undefined") window.pendingRetryId = "01J7ZQ8M000000000000000X01";
  });
  const actions = () => page.evaluate(() => window.__actions.splice(0));

  await run(page, `openCompleteDialog(${opener})`);
  await page.check('input[name="succeeded"][value="false"]');
  await page.fill("#verifier-note", "reste d’avant");
  await page.keyboard.press("Escape");
  await waitFocusBack(page, "dlg-complete", "btn-chair");
  await run(page, `openCompleteDialog(${opener})`);
  assert.deepEqual(
    await page.evaluate(() => [document.querySelector('input[name="succeeded"]:checked').value, document.getElementById("verifier-note").value, document.activeElement.id]),
    ["true", "", "verifier-note"]
  );
  await page.check('input[name="succeeded"][value="false"]');
  await page.click("#form-complete [type=submit]");
  await waitFocusBack(page, "dlg-complete", "btn-chair");
  assert.deepEqual(await actions(), [["complete", 0, false, ""]]);

  await run(page, `openInterruptDialog(${opener})`);
  assert.equal(await page.evaluate(() => document.activeElement.id), "interrupt-reason");
  await page.fill("#interrupt-reason", "  panne du poste  ");
  await page.click("#form-interrupt [type=submit]");
  await waitClosed(page, "dlg-interrupt");
  assert.deepEqual(await actions(), [["interrupt", 0, "panne du poste"]]);

  await run(page, `openDialog("dlg-chair", ${opener})`);
  await page.click(".chair-pick.alt");
  await waitClosed(page, "dlg-chair");
  assert.deepEqual([await actions(), await page.evaluate(() => [state.chair, document.getElementById("dlg-chair").returnValue])], [[["start", 0]], ["verifier", "verifier"]]);
  await run(page, `openDialog("dlg-chair", ${opener})`);
  await page.click(".chair-pick:not(.alt)");
  await waitClosed(page, "dlg-chair");
  assert.deepEqual([await actions(), await page.evaluate(() => state.chair)], [[["start", 0]], "relay"]);

  await run(page, `openDialog("dlg-retry", ${opener})`);
  await page.fill("#retry-situation", "  depuis un autre poste ");
  await page.click("#form-retry [type=submit]");
  await waitClosed(page, "dlg-retry");
  const retried = await actions();
  assert.deepEqual(retried.map((a) => [a[0], a[1], a[3]]), [["retry", 0, "depuis un autre poste"]]);
  assert.equal(retried[0][2], await page.evaluate(() => pendingRetryId));
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("browser mode: every write refused with the read-only notice, and no dialog", async () => {
  const page = await h.open();
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
  const attempts = [
    'openDossierDialog(document.getElementById("btn-chair"))',
    "openMissionDialog()",
    'openMissionDialog("cap_publish")',
    'openEntityDialog("mission", "cap_publish")',
    'openEntityDialog("role", null)',
    'openEntityDialog("role", "role_oriel")',
    'openEntityDialog("know_how", null)',
    'openEntityDialog("digital_asset", null)',
    'openEntityDialog("technical_dependency", null)',
    'openEntityDialog("document", null)',
    'openProofDialog("role_oriel")',
    'askDelete("mission", "cap_publish")',
    'askDelete("entity", "role_oriel")',
    'toggleDashboard("cap_publish", false)',
  ];
  for (const code of attempts) {
    await page.evaluate(() => {
      const b = document.getElementById("error-banner");
      if (b) b.hidden = true;
      document.getElementById("live").textContent = "";
    });
    await page.evaluate(`Promise.resolve(${code}).catch(() => {})`);
    const seen = await page.evaluate(() => {
      const b = document.getElementById("error-banner");
      return [b && !b.hidden ? b.className + " " + b.querySelector(".error-banner-msg").textContent : null, document.querySelectorAll("dialog[open]").length];
    });
    assert.deepEqual(seen, ["error-banner is-info " + READ_ONLY, 0], code);
  }
  // The demo is never renamed: nothing opens, nothing is said.
  await page.evaluate(() => {
    document.getElementById("error-banner").hidden = true;
    openRenameDossier(document.getElementById("btn-rename-dossier"));
  });
  assert.deepEqual(await page.evaluate(() => [document.getElementById("error-banner").hidden, document.querySelectorAll("dialog[open]").length]), [true, 0]);
  assert.equal(await page.evaluate(() => state.capabilities.find((c) => c.id === "cap_publish").selected_for_dashboard), true, "nothing changed");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
