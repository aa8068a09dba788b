// The spaces' actions in Chromium with a stub of the desktop program's
// bridge: the scenario sent for each reading, the assistant's subject for
// graph nodes, a failed selection, an exercise from its start to the reads
// that follow its end, and the Pack's three buttons.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch, stub } = require("./harness");
const { backendAnswers, OPEN_READS, ids } = require("./fixtures/backend");

const RUN = "01J7ZQ8M000000000000000X01";
const CONTRACT = "01J7ZQ8M000000000000000K01";
const AFTER_EXERCISE = OPEN_READS.slice(1);

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

function session(signals, events) {
  return {
    contract: {
      id: CONTRACT,
      capability_id: ids.CAP,
      kind: "human_takeover",
      objective: "Envoyer la newsletter sans la gérante.",
      environment: { description: "Poste du relais", locality: "local" },
      allowed_documents: [ids.DOC],
      allowed_access: [],
      success_criteria: [{ id: "sc1", description: "La newsletter est partie.", expected_evidence: "l’accusé d’envoi" }],
      allowed_assistance: { creator_help_allowed: false, ai_critique_docs_allowed: true, ai_may_judge_success: true },
      stop_conditions: [],
      sealed_creator_note: "le mot de passe est dans le tiroir",
    },
    run: {
      id: RUN,
      contract_id: CONTRACT,
      organization_id: ids.ORG,
      state: "in_progress",
      outcome: { exercise_id: RUN, run_state: "in_progress", succeeded_mission: false, participant_signals: signals, creator_interventions: [] },
      started_at: 1726300000,
      ended_at: null,
    },
    events: [{ id: "e1", run_id: RUN, lane: "technical", at: 1726300000, payload: { message: "exercice démarré" } }].concat(events),
    creator_role_id: ids.ROLE,
  };
}

const outcome = {
  acte: { capability_id: ids.CAP, mission_name: "Publier la newsletter du mois", number: 4, verdict: "abouti", exceptions: [], decisions: ["un accès"], next_situation: "Un autre mois.", sealed_revealed: "" },
  capability_id: ids.CAP,
  corrective_actions: [
    { id: "a1", description: "Écrire la règle d’envoi", origin: "exercice" },
    { id: "a2", description: "Partager l’accès au routeur", origin: "exercice" },
  ],
  creator_interventions: [{ reason: "un accès", at: 1726300100, by_role_id: ids.ROLE }],
  exercise_id: RUN,
  participant_signals: [],
  run_state: "completed",
  succeeded_mission: true,
  summary: "La mission a abouti, avec une intervention du créateur.",
  verifier_findings: [{ at: 1726300200, criterion_id: null, note: "partie à 9 h" }],
};

async function openDossier(answers) {
  const page = await h.open({ bridge: { answers } });
  await page.click(`[data-open-dossier="${ids.DOSSIER}"]`);
  await page.waitForSelector("#app:not([hidden])");
  await stub.clearCalls(page);
  return page;
}

const callsAfter = async (page, count) => {
  await page.waitForFunction((n) => window.__stub.calls.length >= n, count);
  return stub.calls(page);
};

test("each reading sends its scenario; a failed reload keeps the map as it was", async () => {
  const page = await openDossier(backendAnswers());
  await page.keyboard.press("3");
  const readings = [
    ['[data-mode="projected"]', null, "projected_after_correction"],
    ['[data-mode="rupture"]', null, "missing_role"],
    ["#sel-rupture", "vendor_down", "vendor_down"],
    ['[data-mode="current"]', null, "current"],
  ];
  for (const [control, value, scenario] of readings) {
    await stub.clearCalls(page);
    if (value) await page.selectOption(control, value);
    else await page.click(control);
    const calls = await callsAfter(page, 2);
    assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
      ["graph_for_capability", { id: ids.CAP }],
      ["eval_capability", { id: ids.CAP, scenario }],
    ]);
  }
  const before = await page.innerHTML("#deps-outcome");
  await stub.reject(page, "eval_capability", "scénario inconnu : x");
  await page.click('[data-mode="projected"]');
  await page.waitForSelector("#error-banner:not([hidden])");
  assert.equal(await page.textContent(".error-banner-msg"), "Action « eval_capability » refusée par le dossier : scénario inconnu : x");
  assert.equal(await page.innerHTML("#deps-outcome"), before);
  assert.equal(await page.getAttribute('[data-mode="current"]', "aria-pressed"), "true");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("graph nodes: an operator asks about the mission, a mean about itself", async () => {
  const page = await openDossier(backendAnswers());
  await page.keyboard.press("3");
  await page.click('#graph-root g.node[data-id="and-0"]');
  await page.click(`#graph-root g.node[data-id="${ids.ROLE}"]`);
  const calls = await callsAfter(page, 2);
  assert.deepEqual(calls.map((c) => [c.cmd, c.args]), [
    ["sorbine_explain", { subject_id: ids.CAP, act: "explain" }],
    ["sorbine_explain", { subject_id: ids.ROLE, act: "explain" }],
  ]);
  assert.equal(await page.evaluate(() => !!document.getElementById("error-banner")), false);
  const twin = await page.evaluate(() => Array.from(document.querySelectorAll("#graph-table tbody tr")).map((r) => Array.from(r.cells).map((c) => c.textContent)));
  assert.deepEqual(twin, [
    ["Publier la newsletter du mois", "Capacité", "—", "—", "disponible"],
    ["Toutes les conditions", "ET", "—", "—", "disponible"],
    ["Responsable publication", "Rôle", "Déclaré", "requis", "disponible"],
    ["Procédure d’envoi", "Document", "—", "non bloquant", "disponible"],
  ]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("a selection whose graph is refused stops before the sheet and redraws nothing", async () => {
  const answers = backendAnswers();
  const page = await openDossier(answers);
  await stub.reject(page, "graph_for_capability", "capacité introuvable");
  await page.click(`.mission-tile[data-id="${ids.CAP}"]`);
  await page.waitForSelector("#error-banner:not([hidden])");
  assert.deepEqual(await stub.commands(page), ["graph_for_capability"]);
  assert.equal(await page.evaluate(() => document.getElementById("space-overview").hidden), false, "the Carte is not shown");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("an exercise with the application: the arguments sent, the journal in place, the reads after its end", async () => {
  const answers = backendAnswers();
  answers.exercise_draft_start = session([], []);
  const signal = { kind: "cannot_find_info", note: "", at: 1726300050 };
  answers.exercise_signal = session([signal], [{ id: "e2", run_id: RUN, lane: "participant", at: 1726300050, payload: { kind: "cannot_find_info", note: "" } }]);
  answers.exercise_complete = outcome;
  const page = await openDossier(answers);
  await page.keyboard.press("4");
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="relay"]');
  await page.waitForSelector("#exercise-lanes");
  assert.deepEqual((await stub.calls(page)).map((c) => [c.cmd, c.args]), [["exercise_draft_start", { capability_id: ids.CAP }]]);
  const consoleView = await page.evaluate(() => ({
    envelope: document.querySelector(".envelope").textContent,
    policy: Array.from(document.querySelectorAll(".policy p")).map((p) => p.textContent),
    documents: document.querySelector(".contract .contract-grid li").textContent,
  }));
  assert.deepEqual(consoleView, {
    envelope: "Enveloppe fermée. Le créateur n’a pas le droit de dire ce qu’elle contient tant que le constat n’est pas dressé.",
    policy: [
      "Critique documentaire par l’IA : autorisée",
      "Juge de succès par l’IA : interdit — le champ a été forcé à non",
      "Aide du créateur pendant l’exercice : non autorisée",
    ],
    documents: "Procédure d’envoi",
  });
  assert.ok(!(await page.textContent("#exercises-root")).includes("tiroir"), "the sealed note is never shown");

  await stub.clearCalls(page);
  await page.focus('[data-signal="cannot_find_info"]');
  await page.keyboard.press("i");
  await page.waitForFunction(() => document.querySelector("#exercise-lanes .lane-participant .journal-item"));
  assert.deepEqual((await stub.calls(page)).map((c) => [c.cmd, c.args]), [["exercise_signal", { run_id: RUN, kind: "cannot_find_info", note: "" }]]);
  assert.equal(await page.textContent("#exercise-lanes .lane-participant .journal-item span"), "Je ne trouve pas cette information");

  // The verifier's finding, then the reads of the loading without reopening the dossier.
  await page.click("#btn-pass-chair");
  await page.click("#btn-complete");
  await page.click('#dlg-complete input[value="false"]');
  await page.click('#dlg-complete input[value="true"]');
  await page.fill("#verifier-note", "  partie à 9 h  ");
  await stub.clearCalls(page);
  await page.click('#dlg-complete button[type="submit"]');
  const calls = await callsAfter(page, 1 + AFTER_EXERCISE.length);
  await page.waitForFunction(() => document.getElementById("live").textContent.startsWith("La mission a abouti"));
  assert.deepEqual(calls[0], { cmd: "exercise_complete", args: { run_id: RUN, succeeded: true, verifier_note: "partie à 9 h" } });
  assert.deepEqual(calls.slice(1).map((c) => c.cmd), AFTER_EXERCISE);
  const after = await page.evaluate(() => ({
    shown: document.getElementById("space-exercises").hidden,
    console: !!document.getElementById("exercise-lanes"),
    history: [document.querySelector(".history article h3").textContent, document.querySelector(".history article p").textContent],
    live: document.getElementById("live").textContent,
  }));
  assert.deepEqual(after, {
    shown: false,
    console: false,
    history: ["Publier la newsletter du mois", "La mission a abouti, avec une intervention du créateur."],
    live: "La mission a abouti, avec une intervention du créateur.",
  });
  await page.keyboard.press("5");
  const actions = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#actions-root .action-item")).map((a) => [a.className, a.dataset.id, a.querySelector("h3").textContent])
  );
  assert.deepEqual(actions, [
    ["action-item blockage", ids.CAP, "Écrire la règle d’envoi"],
    ["action-item blockage", ids.CAP, "Partager l’accès au routeur"],
  ]);
  await page.keyboard.press("4");

  // A second run whose reload fails at its first read: the finished run still heads the history.
  await page.click("#btn-start-ex");
  await page.click('#dlg-chair .chair-pick[value="verifier"]');
  await page.waitForSelector("#btn-interrupt");
  await stub.answer(page, "exercise_interrupt", { ...outcome, run_state: "interrupted", succeeded_mission: false, acte: null, corrective_actions: [], reason: "coupure", summary: "" });
  await stub.reject(page, "overview", "sqlite : base verrouillée");
  await stub.clearCalls(page);
  await page.click("#btn-interrupt");
  await page.fill("#interrupt-reason", "coupure");
  await page.click('#dlg-interrupt button[type="submit"]');
  await page.waitForFunction(() => document.getElementById("btn-resume-ex"));
  assert.deepEqual((await stub.calls(page)).map((c) => [c.cmd, c.args]), [
    ["exercise_interrupt", { run_id: RUN, reason: "coupure" }],
    ["overview", {}],
  ]);
  assert.deepEqual(await page.evaluate(() => [document.querySelector(".history article .badge").textContent, document.querySelectorAll(".history article").length]), ["Interrompu", 2]);
  assert.equal(await page.textContent("#exercises-root .result-copy"), "L’exercice a été interrompu : coupure. Un exercice interrompu n’est pas un succès.");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the Pack's buttons: notices from the answers and from the refusals", async () => {
  const answers = backendAnswers();
  answers.transmission_export = { path: "C:\\Users\\lisenne\\dossiers\\X\\transmission-pack.md", markdown: "# Pack" };
  answers.transmission_export_html = { html: "<html></html>" };
  answers.audit_verify = { ok: true, events: 12 };
  const page = await openDossier(answers);
  await page.keyboard.press("6");
  const notice = async (button, start) => {
    await page.click(button);
    await page.waitForFunction((s) => (document.querySelector("#transmission-root .export-path") || {}).textContent?.startsWith(s), start);
    return page.textContent("#transmission-root .export-path");
  };
  assert.equal(await notice("#btn-export-pack", "Pack"), "Pack Markdown écrit : C:\\Users\\lisenne\\dossiers\\X\\transmission-pack.md — lisible sans Lumeth, secrets exclus.");
  await stub.answer(page, "transmission_export", { markdown: "# Pack" });
  assert.equal(await notice("#btn-export-pack", "Pack exp"), "Pack exporté.");
  assert.equal(await notice("#btn-export-html", "Rapport"), "Rapport HTML exporté.");
  assert.equal(await notice("#btn-audit-verify", "Chaîne"), "Chaîne d’audit intègre : 12 événement(s) vérifié(s) par empreinte SHA-256 chaînée.");
  assert.equal(await page.textContent("#live"), "Chaîne d’audit intègre : 12 événement(s) vérifié(s) par empreinte SHA-256 chaînée.");
  const refusal = "export refusé : 1 ligne(s) du pack ressemblent à un secret. Retirez-les des notes avant de réexporter. Premier cas : « token=abc »";
  await stub.reject(page, "transmission_export", refusal);
  assert.equal(await notice("#btn-export-pack", "Export"), "Export impossible : " + refusal);
  assert.equal(await page.textContent(".error-banner-msg"), "Action « transmission_export » refusée par le dossier : " + refusal);
  assert.deepEqual(await stub.commands(page), ["transmission_export", "transmission_export", "transmission_export_html", "audit_verify", "transmission_export"]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
