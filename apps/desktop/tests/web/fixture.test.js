// The demo fixture of browser mode, under Node: its answers and the
// exercises rehearsed in memory.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

test("the dashboard: mean 462, one mission of six taken over, open points", () => {
  const app = loadApp();
  const ov = app.fixtureInvoke("overview");
  assert.equal(ov.reprise_score, 462);
  assert.equal(ov.reprise_score_max, 1000);
  assert.equal(ov.taken_over_label, "1 mission sur 6 reprise avec succès");
  assert.deepEqual(
    ov.capabilities.map((r) => [r.id, r.outcome, r.reprise_score, r.reprise_axes.reduce((s, a) => s + a.points, 0)]),
    [
      ["cap_publish", "degraded", 420, 370],
      ["cap_docs", "maintained", 780, 780],
      ["cap_maintain", "blocked", 310, 370],
      ["cap_build", "indeterminate", 420, 370],
      ["cap_check", "indeterminate", 420, 370],
      ["cap_relay", "indeterminate", 420, 370],
    ]
  );
  assert.equal(ov.capabilities[0].reprise_label, "reprise non encore démontrée");
  assert.equal(ov.capabilities[2].reprise_label, "blocage sur un accès (compte GitHub personnel)");
  assert.deepEqual(ov.unverified_critical.map((i) => i.entity_id), ["dep_github"]);
  assert.deepEqual(ov.to_renew, []);
  assert.equal(ov.open_blocks[0].detail, "Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.");

  const page = app.normalizeOverview(ov);
  assert.deepEqual(page.decisions, [{ capability_id: "cap_publish", primary: true }]);
  assert.equal(page.actions.length, 5);
  assert.equal(page.entities.length, 10);
  assert.equal(page.exercises.length, 3);
});

test("the opening answer and the graphs", () => {
  const app = loadApp();
  const view = app.fixtureInvoke("demo_open");
  assert.equal(view.organization.name, "Atelier Corlis");
  assert.equal(view.demo, true);
  assert.equal(view.capabilities.length, 6);
  assert.deepEqual(
    [view.roles, view.know_hows, view.digital_assets, view.documents, view.technical_dependencies].map((l) => l.length),
    [2, 2, 1, 2, 3]
  );
  assert.deepEqual(view.contracts.map((c) => c.id), ["ctr_publish"]);

  const sizes = {};
  for (const id of ["cap_publish", "cap_docs", "cap_maintain", "cap_build", "cap_check", "cap_relay"]) {
    const g = app.fixtureInvoke("graph_for_capability", { id });
    sizes[id] = [g.nodes.length, g.edges.length];
  }
  assert.deepEqual(sizes, {
    cap_publish: [10, 10],
    cap_docs: [5, 4],
    cap_maintain: [7, 7],
    cap_build: [4, 3],
    cap_check: [2, 1],
    cap_relay: [5, 4],
  });
  const publish = app.fixtureInvoke("graph_for_capability", { id: "nope" });
  assert.equal(publish.capability_id, "cap_publish");
  const or = publish.nodes.find((n) => n.id === "or_roles");
  assert.deepEqual([or.kind, or.entity_id, or.label], ["or", null, "Un des relais"]);
  assert.equal(publish.nodes.find((n) => n.id === "dep_machine").required, false);
  assert.deepEqual(publish.edges.find((e) => e.from === "role_oriel"), { from: "role_oriel", to: "dep_github", rel: "depends", op: "depends" });
  const page = app.normalizeGraph(publish, "cap_publish");
  assert.equal(page.maxDepth, 4);
  assert.equal(page.nodes.find((n) => n.id === "or_roles").kind, "operator");
});

test("the scripted evaluation", () => {
  const app = loadApp();
  app.fixtureInvoke("overview");
  const FA = ["dep_github"];
  // mission, scenario, outcome, path entities, false alternatives' shared leaves, unknown leaves
  const cases = [
    ["cap_publish", undefined, "degraded", ["dep_github"], FA, []],
    ["cap_publish", "MissingRole", "blocked", ["role_oriel", "dep_github"], FA, []],
    ["cap_publish", "lost_machine", "degraded", ["dep_machine"], FA, []],
    ["cap_maintain", "lost_machine", "blocked", ["dep_machine"], FA, []],
    ["cap_publish", "vendor_down", "blocked", ["dep_github"], FA, []],
    ["cap_publish", "missing_document", "degraded", ["doc_release"], FA, []],
    ["cap_publish", "projected_after_correction", "maintained", ["dep_org_github"], [], []],
    ["cap_relay", "projected", "maintained", ["dep_org_github"], [], []],
    ["cap_relay", "current", "degraded", ["dep_github"], FA, ["dep_org_github"]],
    ["cap_publish", "replace_ai", "indeterminate", [], FA, []],
    ["cap_docs", "missing_document", "blocked", ["doc_release"], [], []],
    ["cap_check", "vendor_down", "maintained", [], [], []],
    ["cap_build", "lost_machine", "blocked", ["dep_machine"], [], []],
    ["cap_build", "current", "maintained", [], [], []],
    ["cap_build", "vendor_down", "degraded", [], [], []],
    ["unknown", "current", "maintained", [], [], []],
    ["unknown", "missing_role", "blocked", ["role_oriel", "dep_github"], [], []],
    [undefined, undefined, "degraded", ["dep_github"], FA, []],
  ];
  for (const [id, scenario, outcome, path, shared, unknown] of cases) {
    const ev = app.fixtureInvoke("eval_capability", { id, scenario });
    const label = id + " / " + scenario;
    assert.equal(ev.outcome, outcome, label);
    assert.deepEqual(ev.explaining_path.map((s) => s.entity_id), path, label);
    assert.deepEqual(ev.false_alternatives.map((f) => f.shared_leaf), shared, label);
    assert.deepEqual(ev.unknown_leaves, unknown, label);
    assert.equal(ev.exploration_limit_hit, false);
  }
  const missingRole = app.fixtureEval("cap_publish", "missing_role");
  assert.deepEqual(missingRole.explaining_path[1], {
    entity_id: "dep_github",
    label: "Compte GitHub personnel",
    reason: "accès unique, partagé, hors document",
  });
});

test("the assistant's answers by subject and act", () => {
  const app = loadApp();
  const ask = (args) => app.fixtureInvoke("sorbine_explain", args);
  const kinds = (answer) => answer.claims.map((c) => [c.tag.kind, c.tag.pointing_to]);

  const publish = ask({ subject_id: "cap_publish" });
  assert.equal(publish.markdown, "La publication tient encore par le créateur. Elle n’est pas reprise.");
  assert.deepEqual(kinds(publish), [
    ["established", "doc_release"],
    ["established", "dep_github"],
    ["assumed", "dep_machine"],
    ["verify", "dep_org_github"],
  ]);
  assert.deepEqual(kinds(ask({ subject_id: "cap_maintain" })), [
    ["established", "run_maintain_interrupt"],
    ["established", "dep_github"],
    ["verify", "doc_release"],
  ]);
  assert.deepEqual(kinds(ask({ subject_id: "dep_github", act: "Compare" })), [
    ["established", "dep_github"],
    ["established", "role_oriel"],
    ["assumed", "dep_org_github"],
  ]);
  assert.deepEqual(kinds(ask({ subject_id: "cap_docs", act: "interview" })), [
    ["verify", "dep_github"],
    ["verify", "kh_release"],
    ["verify", "doc_release"],
  ]);
  const propose = ask({ subject_id: "kh_release", act: "propose" });
  assert.deepEqual(propose.claims.map((c) => [c.tag.kind, c.text, c.tag.pointing_to]), [
    ["assumed", "Exercice proposé : reprise humaine de la mission sélectionnée, avec les seuls documents préparés.", "kh_release"],
    ["established", "L’IA peut critiquer les documents. Elle ne juge pas le succès.", "kh_release"],
  ]);

  // Any other subject: who it is, then a question pointing at the selected mission.
  app.state.selectedCapabilityId = "cap_build";
  const role = ask({ subject_id: "role_nalie" });
  assert.equal(role.markdown, "");
  assert.deepEqual(role.claims.map((c) => [c.tag.kind, c.text, c.tag.pointing_to]), [
    ["established", "Nalie figure dans le dossier Atelier Corlis.", "role_nalie"],
    ["verify", "Ce que cet élément permet réellement de reprendre n’est établi que par un exercice.", "cap_build"],
  ]);
  assert.equal(ask({ subject_id: "zz9" }).claims[0].text, "L’élément zz9 est cité dans le dossier.");
  app.state.selectedCapabilityId = null;
  assert.equal(ask({}).markdown, publish.markdown, "the subject defaults to cap_publish");
  assert.equal(app.normalizeClaims(publish).claims[0].kind, "established_in_dossier");
});

test("the Markdown export and the other readings", () => {
  const app = loadApp();
  const exp = app.fixtureInvoke("transmission_export");
  assert.equal(exp.path, "(relecture navigateur) transmission-pack.md");
  const lines = exp.markdown.split("\n");
  assert.deepEqual(lines.slice(0, 9), [
    "# Pack de transmission — Atelier Corlis",
    "",
    "Destinataire : Nalie — développeuse de maintenance",
    "",
    "Ce fichier est lisible sans Orvane Lumeth. Les secrets n’y figurent pas.",
    "",
    lines[6],
    "",
    "## Inclus",
  ]);
  assert.match(lines[6], /^\*\*Rappel\*\* : ./);
  assert.deepEqual(lines.slice(9, 16), [
    "",
    "- Fiches de mission versionnées",
    "- README.md et RELEASE.md",
    "- Graphe de la capacité de publication",
    "- Rapports d’exercices",
    "- Liste des inconnus et fausses alternatives",
    "",
  ]);
  assert.deepEqual(lines.slice(16), [
    "## Exclus",
    "",
    "- Jetons et comptes GitHub",
    "- La base SQLite du dossier (reste sur la machine)",
    "- Toute note ressemblant à un secret (export refusé)",
    "",
  ]);
  assert.equal(app.fixtureInvoke("mission_sheet", { capability_id: "cap_publish" }), null);
  assert.equal(app.fixtureInvoke("takeover_act", { capability_id: "cap_publish" }), null);
  assert.equal(app.fixtureInvoke("capability_list").length, 6);
  assert.equal(app.fixtureInvoke("transmission_preview").export_available, true);
  assert.throws(() => app.fixtureInvoke("dossier_rename", {}), /Commande inconnue: dossier_rename/);
});

test("an exercise on cap_docs keeps its own contract; notes of signals without one", () => {
  const app = loadApp();
  assert.throws(() => app.fixtureInvoke("exercise_signal", {}), /^Error: Aucun exercice en cours$/);
  const started = app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_docs" });
  assert.equal(started.contract.id, "ctr_cap_docs");
  assert.equal(started.contract.capability_id, "cap_docs");
  assert.equal(started.run.contract_id, "ctr_cap_docs");
  assert.equal(started.run.state, "in_progress");
  assert.equal(started.creator_role_id, "role_oriel");
  assert.match(started.run.id, /^run_cap_docs_[0-9a-z]+$/);
  assert.deepEqual(started.events.map((e) => [e.lane, e.payload.message]), [["technical", "exercice démarré"]]);
  assert.equal(app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_docs" }).run.id, started.run.id, "the same run again");

  const notes = [];
  for (let i = 0; i < 3; i++) notes.push(app.fixtureInvoke("exercise_signal", { kind: "must_ask_creator", note: "  " }));
  const last = notes[2];
  assert.deepEqual(
    last.run.outcome.participant_signals.map((s) => s.note),
    ["un accès absent", "une règle de décision non documentée", "une décision du créateur"]
  );
  assert.equal(last.run.outcome.creator_interventions.length, 3);
  const other = app.fixtureInvoke("exercise_signal", { kind: "ProcedureMismatch" });
  assert.equal(other.run.outcome.participant_signals[3].note, "la procédure publiée");
  assert.equal(app.fixtureInvoke("exercise_signal", { note: " écrit " }).run.outcome.participant_signals[4].note, "écrit");
  assert.equal(other.contract.id, "ctr_cap_docs");

  const listed = app.fixtureInvoke("exercise_list");
  const live = listed[listed.length - 1];
  assert.equal(live.run.id, started.run.id);
  assert.equal(live.contract.capability_id, "cap_docs");
  assert.equal(app.normalizeRun(live).capability_id, "cap_docs");
  assert.ok(live.events.some((e) => e.lane === "participant"));
});

test("completing after one creator intervention: degraded, one action, the sentence names it", () => {
  const app = loadApp();
  app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_publish" });
  app.fixtureInvoke("exercise_signal", { kind: "must_ask_creator", note: "la règle du tag" });
  app.fixtureInvoke("exercise_signal", { kind: "cannot_find_info" });
  const out = app.fixtureInvoke("exercise_complete", { succeeded: "true", verifier_note: "Publié." });
  assert.equal(out.run_state, "completed");
  assert.equal(out.capability_outcome, "degraded");
  assert.equal(out.succeeded_mission, true);
  assert.deepEqual(out.corrective_actions, [{ id: "act_from_run_0", description: "la règle du tag", origin: "exercice" }]);
  assert.equal(out.summary, "La mission a abouti, avec une intervention du créateur. Elle concernait la règle du tag.");
  assert.deepEqual(out.verifier_findings.map((f) => f.note), ["Publié."]);
  const run = app.normalizeRun(out);
  assert.deepEqual([run.run_id, run.capability_id, run.run_state], [out.exercise_id, "cap_publish", "completed"]);

  const sheet = app.fixtureInvoke("mission_sheet", { capability_id: "cap_publish" });
  assert.deepEqual([sheet.version, sheet.title, sheet.exceptions, sheet.decisions], [1, "Publier une version de corlis-cli", ["cette information"], ["la règle du tag"]]);
  assert.equal(sheet.run_state_label, "Exercice abouti (constat humain, pas un jugement d’IA).");
  const act = app.fixtureInvoke("takeover_act", { capability_id: "cap_publish" });
  assert.equal(act.verdict, "abouti (constat humain, pas un jugement d'IA)");
  assert.equal(act.markdown, "# Acte de reprise\n\nAtelier Corlis");
  assert.equal(app.fixtureInvoke("exercise_list")[0].run.id, out.exercise_id, "put first in the past runs");
  assert.throws(() => app.fixtureInvoke("exercise_complete", {}), /Aucun exercice en cours/);

  app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_build" });
  assert.equal(app.fixtureInvoke("exercise_complete", { succeeded: true }).capability_outcome, "maintained");
  app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_build" });
  const failed = app.fixtureInvoke("exercise_complete", { succeeded: "yes" });
  assert.deepEqual([failed.capability_outcome, failed.succeeded_mission], ["blocked", false]);
});

test("interrupting, resuming from the history and retrying", () => {
  const app = loadApp();
  const resumed = app.fixtureInvoke("exercise_resume", { run_id: "run_maintain_interrupt" });
  assert.equal(resumed.run.id, "run_maintain_interrupt");
  assert.equal(resumed.contract.capability_id, "cap_maintain");
  assert.equal(resumed.run.outcome.participant_signals.length, 1);
  assert.equal(resumed.run.outcome.creator_interventions[0].reason, "un accès absent");
  assert.equal(resumed.run.outcome.provenance.note, "repris ; l'IA n'est pas juge");
  assert.deepEqual(resumed.events, []);
  const listed = app.fixtureInvoke("exercise_list");
  assert.deepEqual(listed.map((s) => s.run.id), ["run_docs_ok", "run_check_ok", "run_maintain_interrupt"]);
  assert.equal(app.normalizeRun(listed[2]).run_state, "in_progress");
  assert.throws(() => app.fixtureInvoke("exercise_resume", { run_id: "run_docs_ok" }), /Aucun exercice interrompu à reprendre/);

  const out = app.fixtureInvoke("exercise_interrupt", { reason: "poste indisponible" });
  assert.equal(out.run_state, "interrupted");
  assert.equal(out.capability_outcome, null);
  assert.deepEqual(out.partial_results.map((p) => p.description), ["Interrompu : poste indisponible"]);
  assert.equal(out.summary, "L’exercice a été interrompu : poste indisponible. Un exercice interrompu n’est pas un succès.");
  assert.equal(app.fixtureInvoke("takeover_act", { capability_id: "cap_maintain" }).next_situation, "Reprendre sans le créateur dans la pièce.");
  assert.equal(app.fixtureInvoke("mission_sheet", { capability_id: "cap_maintain" }).run_state_label, "Exercice interrompu — ce n’est pas un succès.");

  const retried = app.fixtureInvoke("exercise_retry", { run_id: "run_maintain_interrupt", situation: "depuis un autre poste" });
  assert.equal(retried.contract.plan_version, 2);
  assert.match(retried.contract.objective, / Nouvelle situation : depuis un autre poste\.$/);
  assert.match(retried.run.id, /^run_cap_maintain_/);
  const byDefault = app.fixtureInvoke("exercise_retry", { run_id: "nothing" });
  assert.match(byDefault.contract.objective, / Nouvelle situation : transmettre la méthode, pas seulement le premier cas\.$/);
});

test("a new fixture forgets every rehearsed exercise", () => {
  let app = loadApp();
  app.fixtureInvoke("exercise_draft_start", { capability_id: "cap_docs" });
  app.fixtureInvoke("exercise_complete", { succeeded: true });
  assert.equal(app.fixtureInvoke("exercise_list").length, 4);
  app = loadApp();
  assert.equal(app.fixtureInvoke("exercise_list").length, 3);
  assert.equal(app.fixtureInvoke("mission_sheet", { capability_id: "cap_docs" }), null);

  const fix = app.buildFixture();
  assert.equal(fix.open, false);
  assert.equal(fix.run, null);
  assert.equal(fix.askCount, 0);
});
