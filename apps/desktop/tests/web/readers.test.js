// The tolerant readers of command answers, under Node.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

const app = loadApp();

test("mission records from several spellings, bare ids and missing members", () => {
  assert.equal(app.normalizeCapability(null), null);
  const bare = app.normalizeCapability("01HZZ");
  assert.equal(bare.id, "01HZZ");
  assert.equal(bare.name, "01HZZ");
  assert.equal(bare.proof_status, "none");
  assert.equal(bare.selected_for_dashboard, true);
  assert.equal(bare.kind, "capability");

  const cap = app.normalizeCapability({
    capability_id: { id: "C1" },
    title: "Publier",
    expectedResult: "publié",
    selected: false,
    max_delay_secs: 3600,
    proofStatus: "Observed",
    takeoverStatus: "Blocked",
    expr: { Leaf: { entity_id: "E1", required: true } },
  });
  assert.equal(cap.id, "C1");
  assert.equal(cap.name, "Publier");
  assert.equal(cap.expected_result, "publié");
  assert.equal(cap.selected_for_dashboard, false);
  assert.equal(cap.max_delay_secs, 3600);
  assert.equal(cap.proof_status, "observed");
  assert.equal(cap.takeover, "blocked");
  assert.deepEqual(cap.dependency, { Leaf: { entity_id: "E1", required: true } });

  const empty = app.normalizeCapability({ id: "C2", name: "", max_delay_secs: null, selected_for_dashboard: true });
  assert.equal(empty.name, "Mission");
  assert.equal(empty.max_delay_secs, null);
  assert.equal(empty.dependency, null);
});

test("element records: the family given wins over business kinds, never over families", () => {
  const cases = [
    [{ id: "A", kind: "dépôt", name: "Site" }, "digital_asset", "digital_asset"],
    [{ id: "A", kind: "document", name: "Site" }, "digital_asset", "document"],
    [{ id: "S", kind: "git", locator: "/srv/x" }, "source", "source"],
    [{ id: "S", kind: "Git" }, "source", "source"],
    [{ id: "X" }, undefined, "digital_asset"],
    [{ id: "X" }, "role", "role"],
    [{ id: "X", entity_kind: "TechnicalDependency" }, undefined, "technical_dependency"],
  ];
  for (const [raw, family, kind] of cases) assert.equal(app.normalizeEntity(raw, family).kind, kind, JSON.stringify([raw, family]));

  const role = app.normalizeEntity({ id: "R", display_name: "Oriel", required_access: ["D"], identified_relay: { id: "N" }, relay_name: "Nalie" }, "role");
  assert.equal(role.name, "Oriel");
  assert.equal(role.display_name, "Oriel");
  assert.equal(role.summary, "");
  assert.deepEqual(role.required_access, ["D"]);
  assert.equal(role.identified_relay, "N");
  assert.equal(role.identified_relay_name, "Nalie");
  assert.equal(role.proof_status, "none");
  assert.equal(role.proof_count, 0);

  const withNote = { id: "T", name: "Forge", authorization_note: "via l’admin", service_or_machine_or_vendor: "GitHub", critical: true };
  assert.equal(app.normalizeEntity(withNote, "technical_dependency").summary, "via l’admin");
  assert.equal(app.normalizeEntity({ ...withNote, authorization_note: "" }, "technical_dependency").summary, "GitHub");
  assert.equal(app.normalizeEntity(withNote, "technical_dependency").critical, true);
  assert.equal(app.normalizeEntity({ ...withNote, critical: "true" }).critical, false);
  assert.equal(app.normalizeEntity({ id: "K", method: "", exceptions: "sauf le lundi" }, "know_how").summary, "sauf le lundi");
  assert.equal(app.normalizeEntity({}).name, "Élément");
  assert.equal(app.normalizeEntity("x"), null);
});

test("list items from texts and records", () => {
  assert.deepEqual(app.normalizeItem("dep"), { entity_id: "dep", name: "dep", detail: "" });
  assert.deepEqual(app.normalizeItem({ id: "d1", title: "Forge", message: "unique" }), { entity_id: "d1", name: "Forge", detail: "unique" });
  assert.equal(app.normalizeItem(null), null);
});

test("dashboard with neither actions nor rows derives actions and reads defaults", () => {
  const ov = app.normalizeOverview({
    open_blocks: [{ entity_id: "C1", name: "Bloc", detail: "accès" }],
    toRenew: ["R1"],
    taken_over_n: 1,
    taken_over_m: 3,
  });
  assert.deepEqual(ov.actions, [
    { id: "block_0", treatment: "blockage", title: "Bloc", body: "accès", subject_id: "C1" },
    { id: "ren_0", treatment: "renewal", title: "R1", body: "", subject_id: "R1" },
  ]);
  assert.equal(ov.taken_over_label, "1 mission sur 3 reprise avec succès");
  assert.equal(ov.reprise_score, 0);
  assert.equal(ov.reprise_score_max, 1000);
  assert.deepEqual(ov.decisions, []);
  assert.equal(ov.organization, null);
  assert.equal(ov.in_progress, null);

  const empty = app.normalizeOverview(undefined);
  assert.deepEqual(empty.missions, []);
  assert.equal(empty.taken_over_label, "");
});

test("dashboard rows, featured mission, actions and organisation", () => {
  const rows = [
    { id: "A", name: "Alpha", taken_over: true, reprise_score: "780", best_proof: "Tested", reprise_axes: [{ key: "carte" }] },
    { capability_id: "B", title: "Bêta", outcome: "Blocked", summary: "bloquée" },
  ];
  const ov = app.normalizeOverview({ capabilities: rows, organization_name: "Atelier", corrective_actions: [{ id: "x", description: "Faire" }] });
  assert.equal(ov.missions[0].reprise_score, 780);
  assert.equal(ov.missions[0].best_proof, "tested");
  assert.equal(ov.missions[1].id, "B");
  assert.equal(ov.missions[1].name, "Bêta");
  assert.equal(ov.missions[1].outcome, "blocked");
  assert.equal(ov.missions[1].best_proof, "none");
  assert.equal(ov.missions[1].reprise_label, "bloquée");
  assert.deepEqual(ov.decisions, [{ capability_id: "B", primary: true }], "the first row not taken over is featured");
  assert.deepEqual(ov.untested, ["B"]);
  assert.deepEqual(ov.organization, { name: "Atelier" });
  assert.deepEqual(ov.actions, [{ id: "x", treatment: "secondary", title: "Faire", body: "Faire", subject_id: "" }]);

  const allTaken = app.normalizeOverview({ missions: [{ id: "A", taken_over: true }, { id: "B", taken_over: true }] });
  assert.deepEqual(allTaken.decisions, [{ capability_id: "A", primary: true }]);
  const given = app.normalizeOverview({ capabilities: rows, featured: [{ id: "A" }, { capability_id: "B", primary: true }] });
  assert.deepEqual(given.decisions, [{ capability_id: "A", primary: false }, { capability_id: "B", primary: true }]);
});

test("dashboard elements are read with the family of their list", () => {
  const ov = app.normalizeOverview({
    assets: { roles: [{ id: "r", display_name: "Oriel" }], knowHow: [{ id: "k", name: "Méthode" }] },
    digital_assets: [{ id: "d", kind: "base" }],
    documents: [{ id: "doc" }, { name: "sans id" }],
    entities: [{ id: "e", kind: "source" }],
  });
  assert.deepEqual(
    ov.entities.map((e) => [e.id, e.kind]),
    [["r", "role"], ["k", "know_how"], ["d", "digital_asset"], ["doc", "document"], ["e", "source"]]
  );
});

test("graph depths: shortest distance from the mission node", () => {
  // role_b is a direct means and, deeper, the access of role_a: level 1.
  const g = app.normalizeGraph(
    {
      capability_id: "cap",
      nodes: [
        { id: "cap", kind: "capability", depth: 0 },
        { id: "and1", kind: "and", depth: 1 },
        { id: "role_a", kind: "role", depth: 2 },
        { id: "role_b", kind: "Role", depth: 3, entity_id: "role_b" },
        { id: "or1", kind: "operator", op: "Or" },
      ],
      edges: [
        { from: "cap", to: "role_b" },
        { src: "cap", dst: "and1" },
        { source: "and1", target: "role_a" },
        { from: "role_a", to: "role_b" },
        { from: "and1", to: "ghost" },
      ],
      names: { or1: "Un des relais" },
    },
    "cap"
  );
  const depth = Object.fromEntries(g.nodes.map((n) => [n.id, n.depth]));
  assert.deepEqual(depth, { cap: 0, and1: 1, role_a: 2, role_b: 1, or1: 1 });
  assert.equal(g.maxDepth, 2);
  const and1 = g.nodes.find((n) => n.id === "and1");
  assert.equal(and1.kind, "operator");
  assert.equal(and1.op, "and");
  assert.equal(and1.entity_id, "");
  const or1 = g.nodes.find((n) => n.id === "or1");
  assert.equal(or1.op, "or");
  assert.equal(or1.label, "Un des relais");
  assert.equal(g.nodes.find((n) => n.id === "role_a").entity_id, "role_a");
  assert.equal(g.nodes.find((n) => n.id === "role_a").label, "role_a");
});

test("graph without edges keeps the answer's depths but for the mission node", () => {
  const g = app.normalizeGraph({ nodes: [{ id: "m", depth: 5 }, { id: "x", depth: 3 }, { id: "y" }] }, "m");
  assert.deepEqual(g.nodes.map((n) => n.depth), [0, 3, 1]);
  assert.equal(g.maxDepth, 3);
  assert.equal(g.nodes[0].kind, "digital_asset");
  assert.deepEqual(app.normalizeGraph(null, "m"), { id: "m", nodes: [], edges: [], maxDepth: 0 });
});

test("graph from a dependency expression", () => {
  const expr = {
    And: [
      { Leaf: { entity_id: "doc", required: true } },
      { Or: [{ Leaf: { entity_id: "r1", required: false } }, { Leaf: { entity_id: "r2" } }] },
      { KOfN: { k: 2, of: [{ Leaf: { entity_id: "m1" } }, { Leaf: { entity_id: "m2" } }, { Leaf: { entity_id: "doc" } }] } },
      { Bogus: [] },
    ],
  };
  const g = app.normalizeGraph({ capability_id: "cap", name: "Publier", expr, names: { doc: "RELEASE.md" } }, "cap");
  const ids = g.nodes.map((n) => n.id);
  assert.deepEqual(ids, ["cap", "cap_and_0", "doc", "cap_and_0_or_1", "r1", "r2", "cap_and_0_kofn_2", "m1", "m2"]);
  const byId = Object.fromEntries(g.nodes.map((n) => [n.id, n]));
  assert.equal(byId.cap.label, "Publier");
  assert.equal(byId.cap.kind, "capability");
  assert.equal(byId.cap_and_0.label, "Toutes les conditions");
  assert.equal(byId.cap_and_0_or_1.label, "Au moins un");
  assert.equal(byId.cap_and_0_kofn_2.label, "2 parmi 3");
  assert.equal(byId.cap_and_0_kofn_2.op, "kofn");
  assert.equal(byId.doc.label, "RELEASE.md");
  assert.equal(byId.r1.required, false);
  assert.equal(byId.r2.required, true);
  // "doc" is added once, its second edge stays; depths are edge distances.
  assert.equal(g.edges.filter((e) => e.to === "doc").length, 2);
  assert.deepEqual([byId.doc.depth, byId.r1.depth, byId.m1.depth], [2, 3, 3]);
  assert.equal(g.maxDepth, 3);
});

test("graph from a tree under root", () => {
  const g = app.normalizeGraph(
    { root: { id: "cap", kind: "capability", label: "M", children: [{ label: "feuille", required: false, children: [{ id: "z" }] }] } },
    "cap"
  );
  assert.deepEqual(g.nodes.map((n) => [n.id, n.depth, n.required]), [["cap", 0, true], ["feuille", 1, false], ["z", 2, true]]);
  assert.deepEqual(g.edges, [{ from: "cap", to: "feuille" }, { from: "feuille", to: "z" }]);
});

test("evaluation steps find their label at reading time", () => {
  const a = loadApp();
  a.state.entities = [{ id: "dep", name: "Compte GitHub" }];
  const ev = a.normalizeEval({
    outcome: "Blocked",
    explainingPath: ["brut", { id: "dep", note: "coupe", outcome: "Blocked" }, { entity_id: "zz", label: "Zed", why: "w" }, { entity_id: "nn" }],
    false_alternatives: [{ sharedLeaf: "dep" }, { shared_leaf: "x", text: "message" }],
    unknownLeaves: [{ id: "u1" }, "u2"],
    explorationLimitHit: 1,
  });
  assert.equal(ev.outcome, "blocked");
  assert.deepEqual(ev.explaining_path[0], { entity_id: "brut", label: "brut", reason: "" });
  assert.deepEqual(ev.explaining_path[1], { entity_id: "dep", label: "Compte GitHub", reason: "coupe", outcome: "blocked" });
  assert.equal(ev.explaining_path[2].label, "Zed");
  assert.equal(ev.explaining_path[2].reason, "w");
  assert.equal(ev.explaining_path[3].label, "nn");
  assert.deepEqual(ev.false_alternatives, [
    { shared_leaf: "dep", message: "Fausse alternative : deux relais partagent le même moyen." },
    { shared_leaf: "x", message: "message" },
  ]);
  assert.deepEqual(ev.unknown_leaves, ["u1", "u2"]);
  assert.equal(ev.exploration_limit_hit, true);
  assert.deepEqual(a.normalizeEval(null), {
    outcome: "indeterminate",
    explaining_path: [],
    false_alternatives: [],
    unknown_leaves: [],
    exploration_limit_hit: false,
  });
});

test("contract for display names its documents", () => {
  const a = loadApp();
  a.state.entities = [{ id: "doc1", name: "README.md" }, { id: "role1", display_name: "Oriel", name: "" }];
  const c = a.decorateContract({
    capability_id: "cap",
    objective: "Publier",
    environment: { locality: "local" },
    allowed_documents: ["doc1", { id: "doc2", label: "Guide" }, "role1", "inconnu"],
  });
  assert.equal(c.environment, "local");
  assert.deepEqual(c.allowed_documents, [
    { id: "doc1", name: "README.md" },
    { id: "doc2", name: "Guide" },
    { id: "role1", name: "Oriel" },
    { id: "inconnu", name: "inconnu" },
  ]);
  assert.deepEqual(c.success_criteria, []);
  assert.equal(c.allowed_assistance, null);
  assert.equal(a.decorateContract({ environment: "Poste relais" }).environment, "Poste relais");
  assert.equal(a.decorateContract(null), null);
});

test("runs from sessions, bare runs and outcomes", () => {
  assert.equal(app.normalizeRun(null), null);
  const session = {
    contract: { id: "ctr", capability_id: "cap" },
    run: { id: "run1", state: "InProgress", outcome: { participant_signals: [{ kind: "cannot_find_info" }] } },
    events: [{ lane: "technical" }],
  };
  const listed = app.normalizeRun(session);
  assert.equal(listed.run_id, "run1");
  assert.equal(listed.capability_id, "cap");
  assert.equal(listed.run_state, "in_progress");
  assert.equal(listed.summary, "La mission n’a pas abouti.");
  assert.equal(listed.participant_signals.length, 1);
  assert.equal(listed.events.length, 1);
  assert.equal(listed.contract.capability_id, "cap");

  const outcome = app.normalizeRun({
    exercise_id: "run2",
    capability_id: "cap2",
    run_state: "completed",
    succeeded_mission: true,
    creator_interventions: [{ reason: "le jeton" }],
    verifier_findings: [{ note: "vu" }, { note: "" }, { note: "relu" }],
    corrective_actions: [{ id: "a0" }],
    summary: "Phrase du dossier.",
  });
  assert.equal(outcome.run_id, "run2");
  assert.equal(outcome.capability_id, "cap2");
  assert.equal(outcome.run_state, "completed");
  assert.equal(outcome.succeeded_mission, true);
  assert.equal(outcome.verifier_note, "vu relu");
  assert.equal(outcome.corrective_actions.length, 1);
  assert.equal(outcome.summary, "Phrase du dossier.");
  assert.equal(outcome.contract, null);

  const withoutSummary = app.normalizeRun({ ...outcome, summary: undefined, exercise_id: "r", creator_interventions: [{ reason: "le jeton" }] });
  assert.equal(withoutSummary.summary, "La mission a abouti, avec une intervention du créateur. Elle concernait le jeton.");

  const interrupted = app.normalizeRun({ run: { id: "r3", state: "interrupted", outcome: { reason: "panne" } } });
  assert.equal(interrupted.reason, "panne");
  assert.equal(interrupted.summary, "L’exercice a été interrompu : panne. Un exercice interrompu n’est pas un succès.");
});

test("assistant claims: kinds, texts from paragraphs, sources", () => {
  const answer = app.normalizeClaims({
    markdown: "Premier.\n\nSecond.",
    claims: [
      { tag: { kind: "Established", pointing_to: "dep" } },
      { kind: "to_verify", source_id: { id: "doc" } },
      { text: "propre", tag: { kind: "verify" }, pointingTo: "x" },
      { tag: { kind: "opinion" } },
    ],
  });
  assert.deepEqual(answer.claims, [
    { kind: "established_in_dossier", text: "Premier.", source_id: "dep" },
    { kind: "recommended_to_verify", text: "Second.", source_id: "doc" },
    { kind: "recommended_to_verify", text: "propre", source_id: "x" },
    { kind: "opinion", text: "", source_id: "" },
  ]);
  assert.equal(answer.markdown, "Premier.\n\nSecond.");
  assert.deepEqual(app.normalizeClaims({ text: "Seul texte", subject_id: "cap" }).claims, [
    { kind: "assumed", text: "Seul texte", source_id: "cap" },
  ]);
  assert.deepEqual(app.normalizeClaims(null), { subject_id: "", markdown: "", claims: [] });
});

test("dossier cards and means", () => {
  assert.deepEqual(app.normalizeDossier({ id: "demo", name: "Démo" }), {
    id: "demo",
    organization_name: "Démo",
    is_demo: true,
    updated_at: 0,
    capabilities: 0,
    in_progress: false,
  });
  const d = app.normalizeDossier({ id: "01J", organization_name: "Agence", is_demo: "yes", updated_at: 1726297500, capabilities: 3, in_progress: true });
  assert.equal(d.is_demo, false);
  assert.equal(d.capabilities, 3);
  assert.equal(d.in_progress, true);
  assert.equal(app.normalizeDossier({}).organization_name, "Dossier");
  assert.deepEqual(app.normalizeMeans({ not: "a list" }), []);
  assert.deepEqual(app.normalizeMeans([{ id: "r", kind: "Role", availability: "Available", is_creator: true }, null]), [
    { id: "r", kind: "role", name: "", availability: "available", is_creator: true },
  ]);
});

test("sentenceFr", () => {
  assert.equal(app.sentenceFr("reprise non démontrée"), "Reprise non démontrée.");
  assert.equal(app.sentenceFr("Déjà ?"), "Déjà ?");
  assert.equal(app.sentenceFr("fini."), "Fini.");
  assert.equal(app.sentenceFr(""), "");
  assert.equal(app.sentenceFr(null), "");
});
