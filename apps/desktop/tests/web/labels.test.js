// Page helpers, labels and formatting, and the command bridge, under Node.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp, installBridge, removeBridge } = require("./load-app");

const app = loadApp();

test("the page state as the script loads: its keys in order and their defaults", () => {
  const fresh = loadApp().state;
  const expected = {
    source: "fixture", dossierOpen: false, dossierId: null, dossiers: [], means: [], org: null, overview: null,
    capabilities: [], entities: [], actions: [], pack: null, exercises: [], graph: null, evaluation: null, run: null,
    contract: null, space: "overview", selectedCapabilityId: null, selectedNodeId: null, scenarioMode: "current",
    ruptureKind: "missing_role", graphDepth: 2, graphMaxDepth: 4, sorbineOpen: true, sorbineAct: "explain",
    sorbine: null, sheet: null, acte: null, chair: "relay", exportNotice: "", live: "",
  };
  assert.deepEqual(fresh, expected);
  assert.deepEqual(Object.keys(fresh), Object.keys(expected), "in order; the home screen's own keys come when it loads");
});

test("h escapes the five markup characters, ampersand first", () => {
  assert.equal(app.h(`<a href="x">Tom & Jerry's</a>`), "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  assert.equal(app.h("&lt;"), "&amp;lt;");
  assert.equal(app.h(undefined), "");
  assert.equal(app.h(null), "");
  assert.equal(app.h(0), "0");
});

test("textHtml escapes, isolates quoted names and lets long tokens wrap, leaving the text as it was", () => {
  const text = (html) => html.replace(/<wbr>|<\/?bdi>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, "&");
  const cases = [
    ["Tom & <Jerry>", "Tom &amp; &lt;Jerry&gt;"],
    ["Score de reprise de « מרפאה » : 290/1000", "Score de reprise de « <bdi>מרפאה</bdi> » : 290/1000"],
    ["« a » et « b »", "« <bdi>a</bdi> » et « <bdi>b</bdi> »"],
    ["maintenance de RELEASE.md", "maintenance de RELEASE.md"],
    ["x".repeat(30), "x".repeat(30)],
    ["lien " + "y".repeat(20) + "&" + "z".repeat(10) + " fin", "lien " + "yyyyyyyy<wbr>yyyyyyyy<wbr>yyyy&amp;zzz<wbr>zzzzzzz fin"],
    [undefined, ""],
  ];
  for (const [input, html] of cases) {
    assert.equal(app.textHtml(input), html, String(input));
    assert.equal(text(app.textHtml(input)), input === undefined ? "" : input);
  }
  // No piece of a long token is wider than eight characters.
  const long = app.textHtml("M".repeat(10000));
  assert.ok(long.split("<wbr>").every((piece) => piece.length <= 8));
});

test("textHtml cuts long tokens only between the characters a reader sees, eight to a piece", () => {
  const graphemes = (t) => Array.from(new Intl.Segmenter("fr", { granularity: "grapheme" }).segment(t), (s) => s.segment);
  const cases = [
    ["decomposed accents", "Releve\u0301_bancaire_2024_de\u0301taille\u0301_de\u0301cembre_e\u0301tabli.pdf"],
    ["a run of flags after an odd prefix", "Pays:" + "🇪🇸🇬🇧🇧🇪🇫🇷🇩🇪🇮🇹🇳🇱🇵🇹".repeat(5)],
    ["emoji families joined by U+200D", "👨‍👩‍👧‍👦👩‍👩‍👦👨‍👨‍👧‍👧👩‍❤️‍👨".repeat(8)],
    ["Arabic without spaces, with its vowel marks", "مُكْتَبُالمحاسبةوالتدقيقالماليللشركاتالصغيرةوالمتوسطة"],
    ["a long name quoted", "Rôle « " + "🇫🇷".repeat(40) + " » ajouté"],
  ];
  for (const [what, text] of cases) {
    const html = app.textHtml(text);
    const plain = html.replace(/<\/?bdi>/g, "");
    assert.equal(plain.replace(/<wbr>/g, ""), text, what + ": the text is unchanged");
    let at = 0;
    const bounds = new Set(graphemes(text).map((g) => (at += g.length) - g.length));
    const pieces = plain.split("<wbr>");
    assert.ok(pieces.length > 2, what + ": cut at all (" + pieces.length + " pieces)");
    let offset = 0;
    for (const piece of pieces.slice(0, -1)) {
      offset += piece.length;
      assert.ok(bounds.has(offset), what + ": a <wbr> inside a character at " + offset);
      const before = text.codePointAt(offset - 1), after = text.codePointAt(offset);
      assert.ok(after !== 0x200d && before !== 0x200d && !/\p{M}/u.test(text[offset]), what + ": a <wbr> next to a joiner or before a mark");
    }
    const within = plain.split(/<wbr>|[«»]/).map((p) => graphemes(p.trim()).length);
    assert.ok(within.every((n) => n <= 8), what + ": a piece of more than eight characters: " + within);
  }
  // Thirty characters that take more code units stay whole; thirty-one are cut.
  assert.equal(app.textHtml("e\u0301".repeat(30)), "e\u0301".repeat(30));
  assert.equal(app.textHtml("🇫🇷".repeat(31)).split("<wbr>").length, 4);
});

test("readsRightToLeft goes by the first strong letter", () => {
  const cases = [["מרפאת השיניים", true], ["مكتب", true], ["12 — ניהול", true], ["Cabinet מרפאה", false], ["2024", false], ["", false]];
  for (const [name, rtl] of cases) assert.equal(app.readsRightToLeft(name), rtl, name);
});

test("asId reads texts, numbers and records", () => {
  const cases = [
    [undefined, ""],
    [null, ""],
    ["01J", "01J"],
    [7, "7"],
    [{ id: "A1" }, "A1"],
    [{ id: 3, Id: "B2" }, "B2"],
    [["C3", "x"], "C3"],
    [true, "true"],
  ];
  for (const [input, expected] of cases) assert.equal(app.asId(input), expected, JSON.stringify(input));
});

test("asEnum normalises spellings to snake_case", () => {
  const cases = [
    ["InProgress", "in_progress"],
    ["in-progress", "in_progress"],
    ["in progress", "in_progress"],
    ["  Lost - Machine", "_lost_machine"],
    ["k-of-n", "k_of_n"],
    ["KOfN", "kof_n"],
    ["Declared", "declared"],
    ["v2Beta", "v2_beta"],
    [{ kind: "InProgress" }, "in_progress"],
    [{ Leaf: { entity_id: "x" } }, "leaf"],
    [{ a: 1, b: 2 }, ""],
    ["", ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(app.asEnum(input), expected, JSON.stringify(input));
});

test("pick keeps 0, false and empty lists; skips null and the empty text", () => {
  assert.equal(app.pick({ a: 0, b: 5 }, ["a", "b"], "f"), 0);
  assert.equal(app.pick({ a: false }, ["a"], "f"), false);
  assert.deepEqual(app.pick({ a: [] }, ["a"], "f"), []);
  assert.equal(app.pick({ a: "", b: null, c: "x" }, ["a", "b", "c"], "f"), "x");
  assert.equal(app.pick({ a: "" }, ["a"], "f"), "f");
  assert.equal(app.pick(null, ["a"], "f"), "f");
  assert.equal(app.pick(undefined, ["a"], "f"), "f");
});

test("unwrap opens Ok and fails on Err", () => {
  assert.deepEqual(app.unwrap({ Ok: { a: 1 } }), { a: 1 });
  assert.equal(app.unwrap({ Ok: null }), null);
  assert.deepEqual(app.unwrap([1]), [1]);
  assert.throws(() => app.unwrap({ Err: "refusé" }), (e) => e === "refusé");
  assert.throws(() => app.unwrap({ Err: { code: 2 } }), (e) => e === '{"code":2}');
});

test("labels of the enumerations", () => {
  const cases = [
    [app.availabilityLabel, "Unavailable", "Indisponible"],
    [app.availabilityLabel, "partial", "partial"],
    [app.availabilityLabel, "", "—"],
    [app.outcomeLabel, "Degraded", "dégradée"],
    [app.outcomeLabel, undefined, "indéterminée"],
    [app.outcomeLabel, "other", "other"],
    [app.proofLabel, "Declared", "Déclaré"],
    [app.proofLabel, "reviewed", "Relu"],
    [app.proofLabel, "none", "Aucune preuve"],
    [app.proofLabel, "", "Aucune preuve"],
    [app.proofLabel, "stale", "stale"],
    [app.proofClass, "Tested", "badge badge-tested"],
    [app.proofClass, "stale", "badge badge-none"],
    [app.proofClass, "none", "badge badge-none"],
    [app.kindLabel, "TechnicalDependency", "Dépendance technique"],
    [app.kindLabel, "k_of_n", "k parmi n"],
    [app.kindLabel, "or", "OU"],
    [app.kindLabel, "gadget", "gadget"],
    [app.kindLabel, null, "Élément"],
    [app.scenarioLabel, "missing_role", "Rôle manquant"],
    [app.scenarioLabel, "projected", "Projeté après correction"],
    [app.scenarioLabel, "projected_after_correction", "Projeté après correction"],
    [app.scenarioLabel, "replace_ai", "replace_ai"],
  ];
  for (const [fn, input, expected] of cases) assert.equal(fn(input), expected, fn.name + " " + input);
});

test("opLabel of operator nodes", () => {
  assert.equal(app.opLabel({ op: "or" }), "OU");
  assert.equal(app.opLabel({ op: "and" }), "ET");
  assert.equal(app.opLabel({ op: "kofn", label: "2 parmi 3" }), "2 parmi 3");
  assert.equal(app.opLabel({ op: "k_of_n", label: "deux sur trois" }), "k parmi n");
  assert.equal(app.opLabel({}), "ET");
});

test("formatDate and formatClock read seconds, milliseconds and date texts", () => {
  // 2024-09-14T07:05:00Z is 09:05 in Paris.
  const seconds = 1726297500;
  assert.equal(app.formatDate(seconds), "14 septembre 2024");
  assert.equal(app.formatDate(seconds * 1000), "14 septembre 2024");
  assert.equal(app.formatDate("2024-09-14T07:05:00Z"), "14 septembre 2024");
  assert.equal(app.formatClock(seconds), "09:05");
  assert.equal(app.formatClock(seconds * 1000), "09:05");
  for (const empty of [0, null, undefined, "", "pas une date", NaN]) {
    assert.equal(app.formatDate(empty), "", String(empty));
    assert.equal(app.formatClock(empty), "", String(empty));
  }
});

test("frenchCount writes 0 to 10 in words, feminine one", () => {
  assert.equal(app.frenchCount(0), "zéro");
  assert.equal(app.frenchCount(1), "une");
  assert.equal(app.frenchCount(10), "dix");
  assert.equal(app.frenchCount(11), "11");
  assert.equal(app.frenchCount(2.5), "2.5");
});

test("formatOutcomeCopy of every kind of result", () => {
  const iv = (reason) => ({ reason });
  const cases = [
    [null, ""],
    [{ run_state: "interrupted", reason: "accès perdu" }, "L’exercice a été interrompu : accès perdu. Un exercice interrompu n’est pas un succès."],
    [{ state: "Aborted" }, "L’exercice a été interrompu. Un exercice interrompu n’est pas un succès."],
    [{ run_state: "interrupted", interrupt_reason: "panne" }, "L’exercice a été interrompu : panne. Un exercice interrompu n’est pas un succès."],
    [{ run_state: "completed", succeeded_mission: false, verifier_note: "Le tag manque.  " }, "La mission n’a pas abouti. Le tag manque."],
    [{ run_state: "in_progress" }, "La mission n’a pas abouti."],
    [{ run_state: "completed", succeeded_mission: "true" }, "La mission n’a pas abouti."],
    [{ run_state: "completed", succeeded: true }, "La mission a abouti, sans intervention du créateur."],
    [
      { succeeded_mission: true, creator_interventions: [iv("le jeton")] },
      "La mission a abouti, avec une intervention du créateur. Elle concernait le jeton.",
    ],
    [
      { succeeded_mission: true, creator_interventions: [{}] },
      "La mission a abouti, avec une intervention du créateur. Elle concernait un point non documenté.",
    ],
    [
      { succeeded_mission: true, creator_interventions: [iv("A"), {}] },
      "La mission a abouti, avec deux interventions du créateur. L’une concernait A ; l’autre un second point.",
    ],
    [
      { succeeded_mission: true, creator_interventions: [{}, {}, {}, {}] },
      "La mission a abouti, avec quatre interventions du créateur. 1. point 2. point 3. point 4. point",
    ],
  ];
  for (const [input, expected] of cases) assert.equal(app.formatOutcomeCopy(input), expected, JSON.stringify(input));
  const eleven = app.formatOutcomeCopy({ succeeded_mission: true, creator_interventions: Array.from({ length: 11 }, () => iv("x")) });
  assert.match(eleven, /^La mission a abouti, avec 11 interventions du créateur\. 1\. x 2\. x .* 11\. x$/);
});

test("invoke through the bridge: one call, unwrapped answer, source host", async (t) => {
  const a = loadApp();
  t.after(removeBridge);
  const calls = installBridge({ overview: { Ok: { reprise_score: 5 } }, capability_list: [] });
  assert.equal(a.state.source, "fixture");
  assert.deepEqual(await a.invoke("overview"), { reprise_score: 5 });
  assert.equal(a.state.source, "host");
  assert.deepEqual(calls, [{ cmd: "overview", args: {} }]);
  await a.invoke("capability_list", { x: 1 });
  assert.deepEqual(calls[1], { cmd: "capability_list", args: { x: 1 } });
});

test("invoke passes every refusal on unchanged and announces its text", async (t) => {
  const a = loadApp();
  t.after(removeBridge);
  const record = { message: "capacité introuvable", code: 4 };
  const bare = { code: 9 };
  installBridge({ eval_capability: { Err: "scénario inconnu" } }, { graph_for_capability: record, sorbine_explain: bare, overview: "verrou du dossier empoisonné" });
  const origError = console.error;
  console.error = () => {};
  t.after(() => (console.error = origError));

  await assert.rejects(a.invoke("overview"), (e) => e === "verrou du dossier empoisonné");
  assert.equal(a.state.live, "Erreur : verrou du dossier empoisonné");
  await assert.rejects(a.invoke("graph_for_capability", { id: "X" }), (e) => e === record);
  assert.equal(a.state.live, "Erreur : capacité introuvable");
  await assert.rejects(a.invoke("sorbine_explain"), (e) => e === bare);
  assert.equal(a.state.live, 'Erreur : {"code":9}');
  await assert.rejects(a.invoke("eval_capability"), (e) => e === "scénario inconnu");
  assert.equal(a.state.live, "Erreur : scénario inconnu");
  assert.equal(a.state.source, "fixture", "a refusal is no answer from the host");
});

test("hasBridge needs a callable command function", (t) => {
  const a = loadApp();
  t.after(removeBridge);
  assert.equal(a.hasBridge(), false);
  globalThis.lumethHost = { core: {} };
  assert.equal(a.hasBridge(), false);
  globalThis.lumethHost = { core: { invoke: "x" } };
  assert.equal(a.hasBridge(), false);
  globalThis.lumethHost = { core: { invoke() {} } };
  assert.equal(a.hasBridge(), true);
  assert.equal(a.requireApp(), true);
});

test("without the bridge, writes are refused and reads come from the fixture", async () => {
  const a = loadApp();
  assert.equal(a.WRITE_COMMANDS.length, 14);
  for (const cmd of a.WRITE_COMMANDS) {
    await assert.rejects(a.invoke(cmd, {}), (e) => e instanceof Error && e.message === "Disponible dans l’application Orvane Lumeth");
    assert.equal(a.state.live, "Disponible dans l’application Orvane Lumeth. Le mode navigateur est en lecture seule.");
  }
  assert.equal(a.requireApp(), false);
  a.state.source = "host";
  const overview = await a.invoke("overview");
  assert.equal(overview.reprise_score, 462);
  assert.equal(a.state.source, "fixture");
  a.state.live = "";
  await assert.rejects(a.invoke("audit_verify"), (e) => e.message === "Commande inconnue: audit_verify");
  assert.equal(a.state.live, "", "a failure of the fixture itself shows no banner");
});
