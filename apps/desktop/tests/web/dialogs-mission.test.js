// The dossier and mission dialogs in Chromium with a stub bridge: the new
// dossier (validation, submit lock, refusal, kept starting point), the
// rename, the mission dialog new and edited with its group editor (texts,
// focus, the input object sent, the reads after saving, the fallback when
// the dossier's groups cannot be read) and the focus given back.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, ids } = require("./fixtures/backend");
const { REFRESH, openStubDossier, dialogState, bannerText, callsSince, callCount, waitClosed, waitFocusBack, waitLive } = require("./dialogs-steps");

const NEW_CAP = "01J7ZQ8M000000000000000C02";

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

function summary(name) {
  return { id: ids.DOSSIER, organization_name: name, path: "C:\\x", is_demo: false, updated_at: 0, capabilities: 0, in_progress: false };
}

test("new dossier: the name required, one creation under the lock, a refusal kept in the dialog", async () => {
  const answers = backendAnswers();
  answers.dossier_create_tpe_starter = summary("Cabinet Tessandre");
  const page = await h.open({ bridge: { answers, delays: { dossier_create_tpe_starter: 1500 } } });

  await page.click("#btn-new-dossier");
  await page.fill("#dossier-name", "   ");
  await page.press("#dossier-name", "Enter");
  assert.deepEqual(await dialogState(page, "dlg-dossier-new"), {
    open: true,
    error: "Le nom de l’organisation est obligatoire.",
    invalid: ["dossier-name"],
    focus: "dossier-name",
  });

  await page.fill("#dossier-name", "  Cabinet Tessandre ");
  const before = await callCount(page);
  await page.press("#dossier-name", "Enter");
  assert.equal(await page.evaluate(() => document.querySelector("#form-dossier-new [type=submit]").disabled), true, "locked while it runs");
  await page.press("#dossier-name", "Enter");
  await page.evaluate(() => document.getElementById("form-dossier-new").requestSubmit());
  await waitClosed(page, "dlg-dossier-new");
  await waitLive(page, "Dossier « Cabinet Tessandre » créé et ouvert.");
  const calls = await callsSince(page, before);
  assert.deepEqual(calls[0], { cmd: "dossier_create_tpe_starter", args: { organization_name: "Cabinet Tessandre" } });
  assert.deepEqual(calls.map((c) => c.cmd), ["dossier_create_tpe_starter"].concat(REFRESH), "one creation, then the opening");
  assert.equal(await page.evaluate(() => document.querySelector("#form-dossier-new [type=submit]").disabled), false);

  // Back home: the dialog opens clean, a blank dossier refused by the dossier.
  await page.click("#btn-switch-dossier");
  await page.waitForSelector("#welcome:not([hidden])");
  await stub.reject(page, "dossier_create", "le nom de l'organisation est obligatoire");
  await page.click("#btn-new-dossier");
  assert.deepEqual(await dialogState(page, "dlg-dossier-new"), { open: true, error: null, invalid: [], focus: "dossier-name" });
  assert.equal(await page.inputValue("#dossier-name"), "");
  await page.check('input[name="dossier-template"][value="empty"]');
  await page.fill("#dossier-name", "Atelier");
  await page.click("#form-dossier-new [type=submit]");
  await page.waitForFunction(() => !document.getElementById("dossier-error").hidden);
  assert.deepEqual(await dialogState(page, "dlg-dossier-new"), {
    open: true,
    error: "le nom de l'organisation est obligatoire",
    invalid: [],
    focus: "BUTTON",
  });
  assert.equal(await bannerText(page), "Action « dossier_create » refusée par le dossier : le nom de l'organisation est obligatoire");
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById("dossier-name").value, document.querySelector("#form-dossier-new [type=submit]").disabled]),
    ["Atelier", false],
    "the entry stays and the button can be pressed again"
  );

  // Escape gives the focus back; the starting point keeps its last choice.
  await page.keyboard.press("Escape");
  await waitFocusBack(page, "dlg-dossier-new", "btn-new-dossier");
  await page.click("#btn-new-dossier");
  assert.equal(await page.evaluate(() => document.querySelector('input[name="dossier-template"]:checked').value), "empty");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("rename: the current name, the name required, the top bar redrawn without reading the dossier", async () => {
  const answers = backendAnswers();
  answers.dossier_rename = summary("Cabinet Tessandre SARL");
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);
  await page.evaluate(() => openRenameDossier(document.getElementById("btn-rename-dossier")));
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dossier-rename-input").value, document.activeElement.id]), [
    "Agence Clos Fendel",
    "dossier-rename-input",
  ]);
  await page.fill("#dossier-rename-input", " ");
  await page.press("#dossier-rename-input", "Enter");
  assert.deepEqual(await dialogState(page, "dlg-dossier-rename"), {
    open: true,
    error: "Le nom de l’organisation est obligatoire.",
    invalid: ["dossier-rename-input"],
    focus: "dossier-rename-input",
  });
  const before = await callCount(page);
  await page.fill("#dossier-rename-input", " Cabinet Tessandre ");
  await page.press("#dossier-rename-input", "Enter");
  await waitLive(page, "Dossier renommé en « Cabinet Tessandre SARL ».");
  assert.deepEqual(await callsSince(page, before), [{ cmd: "dossier_rename", args: { organization_name: "Cabinet Tessandre" } }]);
  await waitFocusBack(page, "dlg-dossier-rename", "btn-rename-dossier");
  assert.equal(await page.textContent("#dossier-chip"), "Cabinet Tessandre SARL");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

const editorView = (page) =>
  page.evaluate(() => {
    const root = document.getElementById("dep-groups");
    return Array.from(root.children).map((el) => {
      if (!el.classList.contains("dep-group")) return [el.className, el.textContent, el.getAttribute("aria-hidden")];
      const mode = el.querySelector('[data-field="mode"]');
      const k = el.querySelector('[data-field="k"]');
      return {
        mode: [mode.getAttribute("aria-label"), mode.value, Array.from(mode.options).map((o) => o.value + " " + o.textContent)],
        k: k ? [k.getAttribute("aria-label"), k.value] : null,
        rows: Array.from(el.querySelectorAll(".mean-row")).map((r) => {
          const s = r.querySelector("select");
          return [s.getAttribute("aria-label"), s.value, r.querySelector("input[type=checkbox]").checked, r.querySelector("button").textContent];
        }),
        empty: el.querySelector("p") ? el.querySelector("p").textContent : null,
        buttons: Array.from(el.querySelectorAll(".dep-group-head button")).map((b) => b.textContent),
      };
    });
  });

const MODES = ["all tous les moyens", "any au moins un", "k_of_n k parmi n"];

test("a new mission: the field faults in order, the group editor, one save and the reads after it", async () => {
  const answers = backendAnswers();
  const page = await h.open({ bridge: { answers, delays: { capability_upsert: 1500 } } });
  await openStubDossier(page);
  await page.evaluate(() => openMissionDialog(null, document.getElementById("btn-chair")));
  const opened = await page.evaluate(() => ({
    title: document.getElementById("mission-title").textContent,
    fields: ["mission-name", "mission-result", "mission-quality", "mission-delay", "mission-delay-unit", "mission-validator"].map((id) => document.getElementById(id).value),
    validator: Array.from(document.getElementById("mission-validator").options).map((o) => [o.value, o.textContent]),
    dashboard: document.getElementById("mission-dashboard").checked,
    lossy: document.getElementById("mission-lossy").hidden,
    focus: document.activeElement.id,
  }));
  assert.deepEqual(opened, {
    title: "Nouvelle mission",
    fields: ["", "", "", "", "3600", ""],
    validator: [["", "— aucun rôle désigné —"], [ids.ROLE, "Responsable publication (créateur)"]],
    dashboard: true,
    lossy: true,
    focus: "mission-name",
  });
  assert.deepEqual(await editorView(page), [{ mode: ["Mode du groupe 1", "all", MODES], k: null, rows: [], empty: "Aucun moyen dans ce groupe.", buttons: ["Ajouter un moyen", "Supprimer le groupe"] }]);

  const submit = () => page.click("#mission-submit");
  const faults = [];
  await submit();
  faults.push(await dialogState(page, "dlg-mission"));
  await page.fill("#mission-name", "  Relancer les impayés ");
  await submit();
  faults.push(await dialogState(page, "dlg-mission"));
  await page.fill("#mission-result", "Chaque facture échue est relancée.");
  await page.fill("#mission-delay", "-1");
  await submit();
  faults.push(await dialogState(page, "dlg-mission"));
  assert.deepEqual(faults, [
    { open: true, error: "Le nom de la mission est obligatoire.", invalid: ["mission-name"], focus: "mission-name" },
    { open: true, error: "Le résultat attendu est obligatoire : c’est ce que le vérificateur constatera.", invalid: ["mission-name", "mission-result"], focus: "mission-result" },
    { open: true, error: "Le délai doit être un nombre positif.", invalid: ["mission-name", "mission-result", "mission-delay"], focus: "mission-delay" },
  ]);

  // The editor: a row without a mean, then two groups.
  await page.fill("#mission-delay", "1.5");
  await page.click('#dep-groups [data-g="0"][data-action="add-mean"]');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Moyen 1 du groupe 1");
  await submit();
  assert.equal((await dialogState(page, "dlg-mission")).error, "Groupe 1 : chaque ligne doit désigner un moyen (ou retirez-la).");
  await page.selectOption('#dep-groups [data-g="0"][data-m="0"][data-field="entity"]', ids.ROLE);
  await page.click("#btn-add-group");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Mode du groupe 2");
  await page.selectOption('#dep-groups [data-g="1"][data-field="mode"]', "k_of_n");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Mode du groupe 2", "the focus stays on the redrawn mode");
  for (const id of [ids.DOC, ids.ROLE, ids.DOC]) {
    await page.click('#dep-groups [data-g="1"][data-action="add-mean"]');
    await page.selectOption(`#dep-groups [data-g="1"][data-m="${await page.evaluate(() => depGroups[1].means.length - 1)}"][data-field="entity"]`, id);
  }
  await page.uncheck('#dep-groups [data-g="1"][data-m="0"][data-field="required"]');
  await page.fill('#dep-groups [data-g="1"][data-field="k"]', "4");
  await page.dispatchEvent('#dep-groups [data-g="1"][data-field="k"]', "change");
  await submit();
  assert.equal((await dialogState(page, "dlg-mission")).error, "Groupe 2 : un même moyen apparaît deux fois.");
  await page.click('#dep-groups [data-g="1"][data-m="2"][data-action="remove-mean"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action + " " + document.activeElement.dataset.g), "add-mean 1");
  await submit();
  assert.equal((await dialogState(page, "dlg-mission")).error, "Groupe 2 : k doit être compris entre 1 et 2.");
  await page.fill('#dep-groups [data-g="1"][data-field="k"]', "2.7");
  await page.dispatchEvent('#dep-groups [data-g="1"][data-field="k"]', "change");
  // Switching the mode away and back keeps k.
  await page.selectOption('#dep-groups [data-g="1"][data-field="mode"]', "any");
  await page.selectOption('#dep-groups [data-g="1"][data-field="mode"]', "k_of_n");
  // A third group, empty, removed again: the focus goes to "Ajouter un groupe".
  await page.click("#btn-add-group");
  await page.click('#dep-groups [data-g="2"][data-action="remove-group"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), "btn-add-group");
  assert.deepEqual(await editorView(page), [
    { mode: ["Mode du groupe 1", "all", MODES], k: null, rows: [["Moyen 1 du groupe 1", ids.ROLE, true, "Retirer"]], empty: null, buttons: ["Ajouter un moyen", "Supprimer le groupe"] },
    ["group-sep", "ET", "true"],
    {
      mode: ["Mode du groupe 2", "k_of_n", MODES],
      k: ["k pour le groupe 2", "2.7"],
      rows: [
        ["Moyen 1 du groupe 2", ids.DOC, false, "Retirer"],
        ["Moyen 2 du groupe 2", ids.ROLE, true, "Retirer"],
      ],
      empty: null,
      buttons: ["Ajouter un moyen", "Supprimer le groupe"],
    },
  ]);

  await page.selectOption("#mission-validator", ids.ROLE);
  await page.uncheck("#mission-dashboard");
  await stub.answer(page, "capability_upsert", { id: NEW_CAP, name: "Relancer les impayés" });
  await stub.answer(page, "capability_list", answers.capability_list.concat([{ ...answers.capability_list[0], id: NEW_CAP, name: "Relancer les impayés" }]));
  const before = await callCount(page);
  await submit();
  assert.equal(await page.evaluate(() => document.getElementById("mission-submit").disabled), true);
  await page.click("#mission-submit", { force: true });
  await waitLive(page, "Mission « Relancer les impayés » ajoutée.");
  const calls = await callsSince(page, before);
  assert.equal(
    JSON.stringify(calls[0]),
    JSON.stringify({
      cmd: "capability_upsert",
      args: {
        input: {
          id: null,
          name: "Relancer les impayés",
          expected_result: "Chaque facture échue est relancée.",
          quality_level: "",
          max_delay_secs: 5400,
          validation_owner_role_id: ids.ROLE,
          selected_for_dashboard: false,
          dependency: {
            groups: [
              { mode: "all", k: null, means: [{ entity_id: ids.ROLE, required: true }] },
              { mode: "k_of_n", k: 2, means: [{ entity_id: ids.DOC, required: false }, { entity_id: ids.ROLE, required: true }] },
            ],
          },
        },
      },
    })
  );
  assert.deepEqual(calls.map((c) => c.cmd), ["capability_upsert"].concat(REFRESH), "one save, then the dossier read again");
  assert.deepEqual(calls[9].args, { id: NEW_CAP }, "the saved mission is the selected one");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("dlg-mission").open, state.selectedCapabilityId, state.selectedNodeId]), [false, NEW_CAP, NEW_CAP]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("editing a mission: its fields and groups shown again, a refusal in the error line, saved unchanged", async () => {
  const answers = backendAnswers();
  answers.dependency_view = {
    groups: [
      { mode: "all", k: null, means: [{ entity_id: ids.ROLE, required: true }, { entity_id: ids.DOC, required: false }] },
      { mode: "k_of_n", k: 1, nominal_k: 2, means: [{ entity_id: ids.DOC, required: true }, { entity_id: ids.ROLE, required: true }] },
    ],
    lossy: false,
  };
  answers.capability_upsert = answers.capability_list[0];
  const page = await h.open({ bridge: { answers, rejects: { capability_upsert: "groupe 2 : k doit être compris entre 1 et 2" } } });
  await openStubDossier(page);
  await page.evaluate(() => openMissionDialog(state.selectedCapabilityId, document.getElementById("btn-chair")));
  await page.waitForFunction(() => document.querySelectorAll("#dep-groups .dep-group").length === 2);
  const opened = await page.evaluate(() => ({
    title: document.getElementById("mission-title").textContent,
    fields: ["mission-name", "mission-result", "mission-quality", "mission-delay", "mission-delay-unit", "mission-validator"].map((id) => document.getElementById(id).value),
    dashboard: document.getElementById("mission-dashboard").checked,
    lossy: document.getElementById("mission-lossy").hidden,
    focus: document.activeElement.id,
  }));
  assert.deepEqual(opened, {
    title: "Modifier la mission",
    fields: ["Publier la newsletter du mois", "La newsletter part le premier lundi du mois.", "relue par une seconde personne", "1", "86400", ids.ROLE],
    dashboard: true,
    lossy: true,
    focus: "mission-name",
  });
  const groups = await editorView(page);
  assert.deepEqual(groups[2].k, ["k pour le groupe 2", "1"]);
  assert.deepEqual(groups[0].rows.map((r) => [r[1], r[2]]), [[ids.ROLE, true], [ids.DOC, false]]);

  const before = await callCount(page);
  await page.click("#mission-submit");
  await page.waitForFunction(() => !document.getElementById("mission-error").hidden);
  assert.deepEqual(await dialogState(page, "dlg-mission"), { open: true, error: "groupe 2 : k doit être compris entre 1 et 2", invalid: [], focus: "mission-submit" });
  assert.equal(await bannerText(page), "Action « capability_upsert » refusée par le dossier : groupe 2 : k doit être compris entre 1 et 2");
  assert.equal(await page.evaluate(() => document.getElementById("mission-submit").disabled), false);

  await stub.accept(page, "capability_upsert");
  await page.click("#mission-submit");
  await waitLive(page, "Mission enregistrée.");
  const calls = await callsSince(page, before);
  assert.deepEqual(calls.map((c) => c.cmd), ["capability_upsert", "capability_upsert"].concat(REFRESH));
  assert.equal(
    JSON.stringify(calls[1].args.input),
    JSON.stringify({
      id: ids.CAP,
      name: "Publier la newsletter du mois",
      expected_result: "La newsletter part le premier lundi du mois.",
      quality_level: "relue par une seconde personne",
      max_delay_secs: 86400,
      validation_owner_role_id: ids.ROLE,
      selected_for_dashboard: true,
      dependency: {
        groups: [
          { mode: "all", k: null, means: [{ entity_id: ids.ROLE, required: true }, { entity_id: ids.DOC, required: false }] },
          { mode: "k_of_n", k: 1, means: [{ entity_id: ids.DOC, required: true }, { entity_id: ids.ROLE, required: true }], nominal_k: 2 },
        ],
      },
    })
  );
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a mission whose groups cannot be read: the stored structure simplified, a stale validator dropped, the focus given back", async () => {
  const answers = backendAnswers();
  const leaf = (id) => ({ Leaf: { entity_id: id, required: true } });
  answers.capability_list[0] = {
    ...answers.capability_list[0],
    max_delay_secs: 5400,
    validation_owner_role_id: "01J7ZQ8M000000000000000R99",
    dependency: { And: [leaf(ids.ROLE), { And: [leaf(ids.DOC), { Or: [leaf(ids.ROLE), leaf(ids.DOC)] }] }] },
  };
  answers.capability_upsert = answers.capability_list[0];
  const page = await h.open({ bridge: { answers, rejects: { dependency_view: "mission introuvable : x" } } });
  await openStubDossier(page);
  await page.evaluate(() => openMissionDialog(state.selectedCapabilityId, document.getElementById("btn-chair")));
  await page.waitForFunction(() => !document.getElementById("mission-lossy").hidden);
  assert.equal(await bannerText(page), "Action « dependency_view » refusée par le dossier : mission introuvable : x");
  assert.deepEqual(
    (await editorView(page)).map((g) => [g.mode[1], g.rows.map((r) => r[1])]),
    [["all", [ids.ROLE, ids.DOC, ids.ROLE, ids.DOC]]]
  );
  assert.deepEqual(await page.evaluate(() => [document.getElementById("mission-delay").value, document.getElementById("mission-delay-unit").value, document.getElementById("mission-validator").selectedOptions[0].textContent]), [
    "2",
    "3600",
    "— aucun rôle désigné —",
  ]);

  // Cancel and Escape both give the focus back to the opener.
  await page.click('#dlg-mission [data-close-dlg="dlg-mission"]');
  await waitFocusBack(page, "dlg-mission", "btn-chair");
  await page.evaluate(() => openMissionDialog(state.selectedCapabilityId, document.getElementById("btn-chair")));
  await page.waitForFunction(() => document.querySelectorAll("#dep-groups .dep-group").length === 1);
  await page.keyboard.press("Escape");
  await waitFocusBack(page, "dlg-mission", "btn-chair");

  // Saved as it stands: one group of every leaf, the delay in whole hours, no validator.
  await page.evaluate(() => openMissionDialog(state.selectedCapabilityId));
  await page.waitForFunction(() => document.querySelectorAll("#dep-groups .dep-group").length === 1);
  await page.click('#dep-groups [data-g="0"][data-m="3"][data-action="remove-mean"]');
  await page.click('#dep-groups [data-g="0"][data-m="2"][data-action="remove-mean"]');
  const before = await callCount(page);
  await page.click("#mission-submit");
  await waitLive(page, "Mission enregistrée.");
  const [save] = await callsSince(page, before);
  assert.deepEqual([save.args.input.max_delay_secs, save.args.input.validation_owner_role_id, save.args.input.dependency], [
    7200,
    null,
    { groups: [{ mode: "all", k: null, means: [{ entity_id: ids.ROLE, required: true }, { entity_id: ids.DOC, required: true }] }] },
  ]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a dossier without means: the editor says so and adds no group", async () => {
  const answers = backendAnswers();
  answers.means_list = [];
  const page = await h.open({ bridge: { answers } });
  await openStubDossier(page);
  await page.evaluate(() => openMissionDialog(null, document.getElementById("btn-chair")));
  assert.equal(
    await page.textContent("#dep-groups"),
    "Le dossier ne contient encore aucun moyen. Enregistrez la mission, puis ajoutez rôles, savoir-faire, actifs, dépendances et documents dans l’espace Dossier ; vous reviendrez lier les moyens ensuite."
  );
  await page.click("#btn-add-group");
  assert.deepEqual(await dialogState(page, "dlg-mission"), {
    open: true,
    error: "Aucun moyen dans le dossier : ajoutez d’abord des rôles, savoir-faire, actifs, dépendances ou documents dans l’espace Dossier.",
    invalid: [],
    focus: "btn-add-group",
  });
  assert.deepEqual(await page.evaluate(() => depGroups), []);
  // The next opening clears the error line.
  await page.keyboard.press("Escape");
  await page.evaluate(() => openMissionDialog(null, document.getElementById("btn-chair")));
  assert.equal((await dialogState(page, "dlg-mission")).error, null);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
