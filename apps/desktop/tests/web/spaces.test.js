// The pure parts of the spaces under Node: the graph's layout numbers and
// label cutting, the path and unavailable sets of the Carte, the journal
// of a run, the policy and envelope lines, the sheet and act cards, the
// claim kinds, the assistant's subject of a node, and the run taken from
// an exercise answer.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

const app = loadApp();

test("graph layout: columns by level, rows by order, node heights and the drawing's size", () => {
  const node = (id, depth, extra = {}) => ({ id, kind: "role", depth, proof_status: "", ...extra });
  const graph = {
    nodes: [
      node("m", 0, { kind: "capability" }),
      node("and", 1, { kind: "operator" }),
      node("a", 2, { proof_status: "declared" }),
      node("b", 2),
      node("c", 2),
      node("deep", 3),
    ],
    edges: [
      { from: "m", to: "and" },
      { from: "and", to: "a" },
      { from: "and", to: "b" },
      { from: "and", to: "c" },
      { from: "c", to: "deep" },
      { from: "and", to: "ghost" },
    ],
  };
  const layout = app.graphLayout(graph, 2);
  assert.deepEqual(
    layout.nodes.map((n) => [n.node.id, n.x, n.y, n.height]),
    [
      ["m", 28, 32, 54],
      ["and", 238, 32, 40],
      ["a", 448, 32, 64],
      ["b", 448, 110, 54],
      ["c", 448, 188, 54],
    ]
  );
  assert.deepEqual([layout.width, layout.height], [660, 278], "28 + 420 + 176 + 36 wide; 188 + 54 + 36 high");
  assert.deepEqual(layout.edges.map((e) => e.to), ["and", "a", "b", "c"], "only edges between shown nodes");
  assert.equal(layout.edges[0].d, "M204 59 C221 59 221 52 238 52", "from the right middle to the left middle, control points on the mid vertical");
  assert.deepEqual([app.graphLayout({ nodes: [node("m", 0)] }, 2).width, app.graphLayout({ nodes: [] }, 2).height], [400, 200], "the drawing starts at 400 by 200");
});

test("labels are cut after 26 characters; identifiers read as unnamed leaves", () => {
  const cases = [
    ["", ""],
    ["a".repeat(26), "a".repeat(26)],
    ["a".repeat(27), "a".repeat(24) + "…"],
    ["Compte GitHub d’organisation (projeté)", "Compte GitHub d’organisa…"],
    ["é".repeat(30), "é".repeat(24) + "…"],
    ["🔑".repeat(27), "🔑".repeat(24) + "…"],
    [null, ""],
  ];
  for (const [label, cut] of cases) assert.equal(app.cutLabel(label), cut, String(label));
  assert.equal(app.isIdLike("01J7ZQ8M000000000000000D01"), true);
  assert.equal(app.isIdLike("01j7zq8m000000000000000d01"), true);
  assert.equal(app.isIdLike("01J7ZQ8M00000000000000OD01"), false, "O is not in the alphabet");
  assert.equal(app.isIdLike("01J7ZQ8M00000000000000D01"), false, "25 characters");
});

test("path and unavailable sets by reading", () => {
  app.state.evaluation = {
    explaining_path: [{ entity_id: "role" }, { entity_id: "dep" }],
    false_alternatives: [{ shared_leaf: "shared" }],
  };
  const cases = [
    ["current", "missing_role", ["role", "dep", "shared"], []],
    ["rupture", "lost_machine", ["role", "dep", "shared"], ["role", "dep"]],
    ["projected", "missing_role", ["role", "dep", "shared"], []],
  ];
  for (const [mode, rupture, path, unavailable] of cases) {
    app.state.scenarioMode = mode;
    app.state.ruptureKind = rupture;
    assert.deepEqual([[...app.pathIds()], [...app.unavailableIds()]], [path, unavailable], mode);
  }
  app.state.evaluation = null;
  app.state.scenarioMode = "current";
  assert.equal(app.pathIds().size, 0);
});

test("journal items: the text of each payload, and the signals when no participant event exists", () => {
  const cases = [
    [{ kind: "procedure_mismatch", note: "étape 3" }, "La procédure ne correspond pas — étape 3"],
    [{ kind: "odd_kind", note: "x" }, "odd_kind — x"],
    [{ succeeded: true, note: "partie" }, "Constat : la mission a abouti — partie"],
    [{ succeeded: true, note: "" }, "Constat : la mission a abouti"],
    [{ succeeded: false }, "Constat : la mission n’a pas abouti"],
    [{ note: "libre" }, "libre"],
    [{ message: "interrompu", reason: "coupure" }, "interrompu : coupure"],
    [{ message: "exercice démarré" }, "exercice démarré"],
    [{ kind: "must_ask_creator", note: "" }, "Je dois demander une décision au créateur"],
    [{}, ""],
    [null, ""],
  ];
  for (const [payload, text] of cases) assert.equal(app.eventText({ payload }), text, JSON.stringify(payload));

  const run = {
    events: [{ lane: "", at: 1, payload: { message: "exercice démarré" } }, { lane: "Verifier", at: 2, payload: { succeeded: true } }],
    participant_signals: [{ kind: "cannot_find_info", note: "", at: 3 }, { kind: "must_ask_creator", note: "un accès", at: 4 }],
  };
  assert.deepEqual(app.collectJournal(run).map((i) => [i.lane, i.text]), [
    ["technical", "exercice démarré"],
    ["verifier", "Constat : la mission a abouti"],
    ["participant", "Je ne trouve pas cette information"],
    ["participant", "Je dois demander une décision au créateur — un accès"],
  ]);
  run.events.push({ lane: "participant", at: 5, payload: { kind: "cannot_find_info", note: "seul" } });
  assert.equal(app.collectJournal(run).filter((i) => i.lane === "participant").length, 1, "the journal's own signals win");
  const lanes = app.renderLanes({ events: [], participant_signals: [] });
  assert.equal((lanes.match(/Rien sur cette voie\./g) || []).length, 3);
  assert.doesNotMatch(app.renderLanes({ events: [{ lane: "other", payload: { note: "ailleurs" } }] }), /ailleurs/, "another lane is not shown");
});

test("the sheet in formation keeps empty notes; nothing without signals", () => {
  assert.equal(app.liveFicheFromRun({ participant_signals: [] }), "");
  const html = app.liveFicheFromRun({
    participant_signals: [
      { kind: "cannot_find_info", note: "" },
      { kind: "procedure_mismatch", note: "<b>étape</b>" },
      { kind: "must_ask_creator", note: "le tag" },
    ],
  });
  assert.match(html, /<strong>Exceptions<\/strong> — {2}· &lt;b&gt;étape&lt;\/b&gt;/);
  assert.match(html, /<strong>Décisions<\/strong> — le tag/);
});

test("policy lines, the envelope by chair, claim kinds", () => {
  const lines = (policy) => app.assistanceHtml(policy).replace(/<[^>]+>/g, "|").split("|").filter(Boolean);
  assert.deepEqual(lines(null), [
    "Critique documentaire par l’IA : ",
    "autorisée",
    "Juge de succès par l’IA : non, jamais",
    "Aide du créateur pendant l’exercice : ",
    "non autorisée",
  ]);
  assert.deepEqual(lines({ ai_critique_docs_allowed: false, ai_may_judge_success: true, creator_help_allowed: true }), [
    "Critique documentaire par l’IA : ",
    "refusée",
    "Juge de succès par l’IA : interdit — le champ a été forcé à non",
    "Aide du créateur pendant l’exercice : ",
    "autorisée et journalisée",
  ]);
  assert.equal(app.envelopeHtml({ sealed_creator_note: "" }, true), "");
  app.state.chair = "relay";
  assert.match(app.envelopeHtml({ sealed_creator_note: "secret" }, true), /envelope closed.*Enveloppe fermée\./);
  app.state.chair = "verifier";
  assert.match(app.envelopeHtml({ sealed_creator_note: "secret" }, true), /Toujours fermée pour le relais\./);
  assert.doesNotMatch(app.envelopeHtml({ sealed_creator_note: "secret" }, true), /secret/);
  app.state.chair = "relay";

  const kinds = [
    ["established_in_dossier", "established", "Établi dans le dossier"],
    ["established", "established", "Établi dans le dossier"],
    ["assumed", "assumed", "Supposé"],
    ["recommended_to_verify", "verify", "À vérifier"],
    ["", "verify", "À vérifier"],
  ];
  for (const [kind, cls, label] of kinds) assert.deepEqual(app.claimKindMeta(kind), { cls, label }, kind);
});

test("sheet and act cards: defaults, and the Markdown shown verbatim as text", () => {
  const sheet = app.renderSheetCard({ capability_id: "c", title: "", version: 0, exceptions: [], decisions: [], markdown: "# Fiche\n<script>x</script>" });
  assert.match(sheet, /<h2>Fiche de mission<\/h2><span class="badge badge-observed">fiche<\/span>/);
  assert.match(sheet, /<pre class="sheet-md"># Fiche\n&lt;script&gt;x&lt;\/script&gt;<\/pre>/);
  assert.doesNotMatch(app.renderSheetCard({ version: 2, exceptions: ["x"], markdown: "# Fiche" }), /sheet-md/, "no Markdown beside the lists");
  const acte = app.renderActeCard({ organization_name: "Atelier", verdict: "abouti", exceptions: [], decisions: [], next_situation: "Ensuite." });
  assert.match(acte, /<h2>Mission<\/h2><p class="muted">Atelier · acte n° 1 · abouti<\/p>/);
  assert.match(acte, /Rien n’a été signalé sur cette voie\..*Aucune décision demandée au créateur\./);
  assert.doesNotMatch(acte, /Enveloppe ouverte/);
});

test("the assistant's subject of a node; the proof cell counts several proofs", () => {
  app.state.selectedCapabilityId = "cap";
  app.state.graph = {
    nodes: [
      { id: "cap", kind: "capability", entity_id: "cap" },
      { id: "and-0", kind: "operator", entity_id: "" },
      { id: "n1", kind: "role", entity_id: "role_1" },
    ],
  };
  assert.deepEqual(["and-0", "n1", "mean_from_a_table"].map(app.subjectOfNode), ["cap", "role_1", "mean_from_a_table"]);
  app.state.graph = null;
  assert.equal(app.proofCell({ proof_status: "observed", proof_count: 2 }), '<span class="badge badge-observed">Observé</span> <span class="soft">(2)</span>');
  assert.equal(app.proofCell({ proof_status: "declared", proof_count: 1 }), '<span class="badge badge-declared">Déclaré</span>');
  assert.equal(app.proofCell({}), '<span class="badge badge-none">Aucune preuve</span>');
});

test("an exercise answer becomes the page's run with its contract for display", () => {
  const fresh = loadApp();
  fresh.applySession({
    contract: { id: "k", capability_id: "cap", objective: "O", allowed_documents: [] },
    run: { id: "r", state: "InProgress" },
    events: [],
  });
  assert.deepEqual([fresh.state.run.run_id, fresh.state.run.capability_id, fresh.state.run.run_state, fresh.state.run.contract.objective], ["r", "cap", "in_progress", "O"]);
  assert.equal(fresh.state.contract.id, "k", "the contract as received");
  fresh.applySession(null);
  assert.equal(fresh.state.run.run_id, "r", "no answer changes nothing");
});

test("the Carte's outcome region: no means, the steps shown, unknown leaves, the invitation", () => {
  const fresh = loadApp();
  const s = fresh.state;
  const cap = { id: "cap", name: "Mission", dependency: { And: [] } };
  s.capabilities = [cap];
  s.graph = { nodes: [{ id: "cap", kind: "capability" }, { id: "and", kind: "operator" }] };
  assert.match(fresh.renderDepsOutcome(cap), /Cette mission n’a aucun moyen : ajoutez-en.*data-deps-act="edit-mission">Ajouter des moyens/);
  s.graph.nodes.push({ id: "role", kind: "role" });
  assert.equal(fresh.renderDepsOutcome(cap), "<p>Choisissez une mission pour évaluer ses dépendances.</p>", "a graph that still lists a mean");

  const text = (html) => html.replace(/<\/?bdi>/g, "").replace(/<li>/g, "[").replace(/<\/li>/g, "]").replace(/<[^>]+>/g, " ").replace(/\s+/g, " ").trim();
  const step = (entity_id, outcome) => ({ entity_id, label: entity_id.toUpperCase(), reason: "r", outcome });
  s.entities = [{ id: "leaf_named", name: "Compte nommé" }, { id: "leaf_ulid", name: "01J7ZQ8M000000000000000D01" }];
  s.evaluation = {
    outcome: "blocked",
    explaining_path: [step("a", "maintained"), step("b", "degraded"), step("c", "")],
    false_alternatives: [{ shared_leaf: "b", message: "Deux relais, un compte." }],
    unknown_leaves: ["leaf_named", "leaf_ulid", "01J7ZQ8M000000000000000D02", "plain"],
    exploration_limit_hit: true,
  };
  s.scenarioMode = "rupture";
  s.ruptureKind = "vendor_down";
  assert.equal(
    text(fresh.renderDepsOutcome({ ...cap, dependency: null })),
    "Issue Mission bloquée Lecture : Prestataire indisponible. Chemin qui explique l’issue [B — r] " +
      "Feuilles inconnues encore visibles : Compte nommé, feuille encore innommée, feuille encore innommée, plain. " +
      "Exploration incomplète sur ce graphe. Fausse alternative Deux relais, un compte."
  );
  s.evaluation.explaining_path = [step("a", "maintained"), step("c", "")];
  assert.match(text(fresh.renderDepsOutcome(null)), /\[A — r\]\s*\[C — r\]/, "every step when none fails");
});
