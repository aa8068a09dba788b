// Opening a dossier and reading every view of it, under Node: in browser
// mode on the demo fixture, and through a stub bridge with the desktop
// program's answers (the order of the reads, their required and optional
// failures).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp, installBridge, removeBridge } = require("./load-app");
const { backendAnswers, OPEN_READS, ids } = require("./fixtures/backend");

function quietConsole(t) {
  const saved = [console.error, console.warn];
  console.error = console.warn = () => {};
  t.after(() => ([console.error, console.warn] = saved));
}

test("the demo in browser mode: every view filled from the fixture", async () => {
  const app = loadApp();
  await app.openDossier("");
  const s = app.state;
  assert.equal(s.dossierId, "demo");
  assert.equal(s.dossierOpen, true);
  assert.equal(s.source, "fixture");
  assert.deepEqual([s.org.name, s.org.is_demo], ["Atelier Corlis", true]);
  assert.equal(s.overview.reprise_score, 462);
  assert.equal(s.capabilities.length, 6);
  assert.equal(s.selectedCapabilityId, "cap_publish", "the featured mission");
  const publish = s.capabilities[0];
  assert.deepEqual([publish.proof_status, publish.summary, publish.reprise_score], ["declared", "Reprise non encore démontrée.", 420]);
  assert.equal(s.capabilities[1].takeover, "succeeded");
  assert.equal(s.capabilities[2].takeover, "blocked");
  assert.equal(s.exercises.length, 3);
  assert.deepEqual(s.exercises.map((r) => r.capability_name), ["Restaurer la documentation", "Exécuter corlis check", "Faire reprendre la maintenance"]);
  assert.equal(s.run, null);
  assert.equal(s.entities.length, 16, "ten means and six missions");
  assert.equal(s.means.length, 10);
  assert.equal(s.graph.nodes.length, 10);
  assert.equal(s.graphMaxDepth, 4);
  assert.equal(s.evaluation.outcome, "degraded");
  assert.equal(s.sorbine.claims.length, 4);
  assert.equal(s.pack.recipient_label, "Nalie — développeuse de maintenance");
  assert.equal(s.space, "overview");
  assert.equal(s.live, "Dossier Atelier Corlis ouvert.");
  assert.equal(app.currentScenario(), "current");
});

test("without the bridge only the demo opens", async () => {
  const app = loadApp();
  await assert.rejects(app.openDossier("01J7ZQ8M00000000000000000D"), /Disponible dans l’application Orvane Lumeth/);
  assert.equal(app.state.live, "Disponible dans l’application Orvane Lumeth. Le mode navigateur ne connaît que la démo.");
  assert.equal(app.state.dossierOpen, false);
});

test("a dossier of the desktop program: the reads in order and the page records", async (t) => {
  const app = loadApp();
  t.after(removeBridge);
  const calls = installBridge(backendAnswers());
  await app.openDossier(ids.DOSSIER);
  assert.deepEqual(calls.map((c) => c.cmd), OPEN_READS);
  assert.deepEqual(calls[0].args, { id: ids.DOSSIER });
  assert.deepEqual(calls[5].args, { capability_id: ids.CAP });
  assert.deepEqual(calls[9].args, { id: ids.CAP, scenario: "current" });
  assert.deepEqual(calls[10].args, { subject_id: ids.CAP, act: "explain" });
  const s = app.state;
  assert.equal(s.source, "host");
  assert.deepEqual([s.org.name, s.org.creator_role_id, s.org.is_demo], ["Agence Clos Fendel", ids.ROLE, false]);
  const cap = s.capabilities[0];
  assert.deepEqual([cap.summary, cap.proof_status, cap.takeover, cap.reprise_score], ["Reprise non démontrée.", "none", "", 310]);
  const role = s.entities.find((e) => e.id === ids.ROLE);
  assert.deepEqual([role.name, role.proof_status, role.proof_count], ["Responsable publication", "declared", 1]);
  assert.deepEqual(s.means.map((m) => m.is_creator), [true, false]);
  assert.equal(s.graph.nodes.find((n) => n.id === "and-0").kind, "operator");
  assert.equal(s.pack.recipient_label, "Relais de la publication");
});

test("optional reads fail without stopping the opening; required ones stop it", async (t) => {
  quietConsole(t);
  t.after(removeBridge);

  let app = loadApp();
  let calls = installBridge(backendAnswers(), { means_list: "io : disque plein", mission_sheet: "sqlite : verrou" });
  await app.openDossier(ids.DOSSIER);
  assert.equal(app.state.dossierOpen, true);
  assert.deepEqual(app.state.means, []);
  assert.ok(!calls.some((c) => c.cmd === "takeover_act"), "no act read after a failed sheet");
  assert.equal(app.state.sheet, null);
  assert.equal(app.state.acte, null);
  assert.equal(app.state.live, "Dossier Agence Clos Fendel ouvert.");

  app = loadApp();
  calls = installBridge(backendAnswers(), { graph_for_capability: "capacité introuvable" });
  await assert.rejects(app.openDossier(ids.DOSSIER), (e) => e === "capacité introuvable");
  assert.ok(!calls.some((c) => c.cmd === "eval_capability"));
  assert.equal(app.state.space, "overview");
  assert.equal(app.state.live, "Erreur : capacité introuvable");

  app = loadApp();
  calls = installBridge(backendAnswers(), { dossier_open: "sqlite : fichier illisible" });
  await assert.rejects(app.openDossier(ids.DOSSIER), (e) => e === "sqlite : fichier illisible");
  assert.deepEqual(calls.map((c) => c.cmd), ["dossier_open"]);
  assert.equal(app.state.dossierOpen, false);
});

test("runs of the opening answer stay, unnamed, when the run list fails", async (t) => {
  quietConsole(t);
  t.after(removeBridge);
  const app = loadApp();
  const answers = backendAnswers();
  answers.dossier_open.runs = [{ id: "01J7ZQ8M000000000000000X01", contract_id: "c", state: "Completed", outcome: null }];
  answers.exercise_list = [
    { contract: { id: "c1", capability_id: ids.CAP }, run: { id: "r-old", state: "in_progress" }, events: [] },
    { contract: { id: "c2", capability_id: ids.CAP }, run: { id: "r-first", state: "in_progress" }, events: [] },
  ];
  installBridge(answers);
  await app.openDossier(ids.DOSSIER);
  assert.deepEqual(app.state.exercises.map((r) => [r.run_id, r.capability_name]), [
    ["r-old", "Publier la newsletter du mois"],
    ["r-first", "Publier la newsletter du mois"],
  ]);
  assert.equal(app.state.run.run_id, "r-first", "the last in progress listed, the one started first");
  assert.equal(app.state.contract.id, "c2");

  const again = loadApp();
  installBridge(answers, { exercise_list: "json : réponse illisible" });
  await again.openDossier(ids.DOSSIER);
  assert.deepEqual(again.state.exercises.map((r) => [r.run_id, r.run_state, r.capability_name]), [["01J7ZQ8M000000000000000X01", "completed", ""]]);
});

test("a refresh after a write reopens the dossier and keeps the user's place", async (t) => {
  t.after(removeBridge);
  const app = loadApp();
  const answers = backendAnswers();
  const calls = installBridge(answers);
  await app.openDossier(ids.DOSSIER);
  const s = app.state;
  Object.assign(s, { selectedNodeId: ids.ROLE, scenarioMode: "projected", graphDepth: 1, exportNotice: "Pack exporté.", space: "deps" });
  calls.length = 0;
  await app.refreshDossier();
  assert.deepEqual(calls.map((c) => c.cmd), OPEN_READS);
  assert.deepEqual(calls[0].args, { id: ids.DOSSIER });
  assert.deepEqual(calls[9].args, { id: ids.CAP, scenario: "projected_after_correction" });
  assert.deepEqual(calls[10].args, { subject_id: ids.CAP, act: "explain" }, "the dock speaks of the mission");
  assert.deepEqual(
    [s.selectedCapabilityId, s.selectedNodeId, s.scenarioMode, s.graphDepth, s.space, s.exportNotice],
    [ids.CAP, ids.ROLE, "projected", 1, "deps", ""]
  );

  // The selected mission is gone: the featured one takes its place.
  const other = { ...answers.capability_list[0], id: "01J7ZQ8M000000000000000C02", name: "Clôturer le mois" };
  answers.capability_list = [other];
  answers.overview.capabilities = [{ ...answers.overview.capabilities[0], id: other.id, name: other.name }];
  answers.graph_for_capability = { ...answers.graph_for_capability, capability_id: other.id };
  installBridge(answers);
  await app.refreshDossier();
  assert.equal(s.selectedCapabilityId, other.id);
});
