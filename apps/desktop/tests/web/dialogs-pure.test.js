// The dialogs' pure parts, under Node: the group editor's conversions from
// a stored expression and from the dossier's groups, the groups sent with a
// mission and their refusals, the delay units, the secret test of an
// authorization note, and the labels of the means selectors.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

const app = loadApp();

const leaf = (id, required = true) => ({ Leaf: { entity_id: id, required } });
const row = (id, required = true) => ({ entity_id: id, required });
const group = (mode, means, k = 1) => ({ mode, k, nominal_k: null, means });

test("a stored expression read as groups, exact or simplified", () => {
  const cases = [
    ["not an expression", null, [], false],
    ["an unknown form", { Xor: [] }, [], false],
    ["an empty top And", { And: [] }, [], false],
    ["a lone leaf", leaf("A", false), [group("all", [row("A", false)])], false],
    ["a flat Or", { Or: [leaf("A"), leaf("B")] }, [group("any", [row("A"), row("B")])], false],
    ["a flat KOfN with k 0", { KOfN: { k: 0, of: [leaf("A"), leaf("B")], nominal_k: 2 } }, [group("k_of_n", [row("A"), row("B")], 1)], false],
    [
      "a top And: loose leaves first, then one group per flat child",
      { And: [{ Or: [leaf("B"), leaf("C")] }, leaf("A"), { KOfN: { k: 2, of: [leaf("D"), leaf("E"), leaf("F")] } }, leaf("G", false)] },
      [group("all", [row("A"), row("G", false)]), group("any", [row("B"), row("C")]), group("k_of_n", [row("D"), row("E"), row("F")], 2)],
      false,
    ],
    [
      "an Or inside an And inside the top And: every leaf, depth first, repeats kept",
      { And: [leaf("A"), { And: [leaf("B"), { Or: [leaf("C"), leaf("A")] }] }] },
      [group("all", [row("A"), row("B"), row("C"), row("A")])],
      true,
    ],
    ["a top Or over an And", { Or: [leaf("A"), { And: [leaf("B"), leaf("C", false)] }] }, [group("all", [row("A"), row("B"), row("C", false)])], true],
  ];
  for (const [name, expr, groups, lossy] of cases) {
    assert.deepEqual(app.exprToGroups(expr), { groups, lossy }, name);
  }
});

test("groups of the dossier read for the editor", () => {
  assert.deepEqual(app.normalizeGroup({ mode: "KOfN", k: 2, nominal_k: 3, means: [{ entity_id: "A", required: false }, { entity_id: "B" }] }), {
    mode: "k_of_n",
    k: 2,
    nominal_k: 3,
    means: [row("A", false), row("B")],
  });
  assert.deepEqual(app.normalizeGroup({ mode: "Any", k: null, means: [{ entity_id: "A", required: null }] }), group("any", [row("A")]));
  assert.deepEqual(app.normalizeGroup({}), group("all", []));
  assert.deepEqual(app.newGroup(), group("all", []));
});

test("the groups sent with a mission, and the first fault of the editor", () => {
  const refusals = [
    ["a row without a mean", [group("all", [row("A"), row("")])], "Groupe 1 : chaque ligne doit désigner un moyen (ou retirez-la)."],
    ["the duplicate before the count of « au moins un »", [group("any", [row("A"), row("A")])], "Groupe 1 : un même moyen apparaît deux fois."],
    ["« au moins un » with one mean", [group("all", [row("A")]), group("any", [row("B")])], "Groupe 2 : « au moins un » demande au moins deux moyens."],
    ["« k parmi n » with one mean", [group("k_of_n", [row("A")], 1)], "Groupe 1 : « k parmi n » demande au moins deux moyens."],
    ["k above m, empty groups counted", [group("all", []), group("k_of_n", [row("A"), row("B"), row("C")], 4)], "Groupe 2 : k doit être compris entre 1 et 3."],
    ["k 0.5 rounds down to 0", [group("k_of_n", [row("A"), row("B")], 0.5)], "Groupe 1 : k doit être compris entre 1 et 2."],
    ["k not a number", [group("k_of_n", [row("A"), row("B")], "deux")], "Groupe 1 : k doit être compris entre 1 et 2."],
    ["the same mean may sit in two groups, not twice in one", [group("all", [row("A")]), group("all", [row("B"), row("A"), row("B")])], "Groupe 2 : un même moyen apparaît deux fois."],
  ];
  for (const [name, groups, message] of refusals) assert.equal(app.collectGroups(groups), message, name);

  const sent = app.collectGroups([
    group("all", [row("A"), row("B", false)]),
    group("all", []),
    group("any", [row("A"), row("C")], 5),
    group("k_of_n", [row("C"), row("D"), row("E")], 2.7),
  ]);
  assert.equal(
    JSON.stringify(sent),
    '[{"mode":"all","k":null,"means":[{"entity_id":"A","required":true},{"entity_id":"B","required":false}]},' +
      '{"mode":"any","k":null,"means":[{"entity_id":"A","required":true},{"entity_id":"C","required":true}]},' +
      '{"mode":"k_of_n","k":2,"means":[{"entity_id":"C","required":true},{"entity_id":"D","required":true},{"entity_id":"E","required":true}]}]'
  );
  assert.deepEqual(app.collectGroups([group("all", [])]), [], "a lone empty group: a mission without means");

  // The nominal regime stays while k <= nominal <= m, and is dropped otherwise.
  const twoOfFour = { mode: "k_of_n", k: 2, nominal_k: 3, means: [row("A"), row("B"), row("C"), row("D")] };
  assert.equal(JSON.stringify(app.collectGroups([twoOfFour])[0]).endsWith(',"nominal_k":3}'), true);
  assert.equal(app.collectGroups([{ ...twoOfFour, means: twoOfFour.means.slice(0, 2) }])[0].nominal_k, undefined);
  assert.equal(app.collectGroups([{ ...twoOfFour, k: 4 }])[0].nominal_k, undefined);
  assert.equal(app.collectGroups([{ ...twoOfFour, mode: "all" }])[0].nominal_k, undefined);
});

test("the delay shown for a stored one, and the seconds of the one entered", () => {
  const shown = [
    [172800, { value: "2", unit: "86400" }],
    [86400, { value: "1", unit: "86400" }],
    [5400, { value: "2", unit: "3600" }],
    [7200, { value: "2", unit: "3600" }],
    [1800, { value: "1", unit: "3600" }],
    [0, { value: "", unit: "3600" }],
    [-3600, { value: "", unit: "3600" }],
    [null, { value: "", unit: "3600" }],
    [undefined, { value: "", unit: "3600" }],
  ];
  for (const [secs, fields] of shown) assert.deepEqual(app.delayFields(secs), fields, String(secs));

  const entered = [
    ["", "3600", { secs: null }],
    ["   ", "86400", { secs: null }],
    ["0", "3600", { secs: 0 }],
    ["2", "86400", { secs: 172800 }],
    ["1.5", "3600", { secs: 5400 }],
    [" 3 ", "jours", { secs: 10800 }],
    ["0.0001", "3600", { secs: 0 }],
    ["-1", "3600", { error: "Le délai doit être un nombre positif." }],
    ["abc", "3600", { error: "Le délai doit être un nombre positif." }],
    ["Infinity", "3600", { error: "Le délai doit être un nombre positif." }],
  ];
  for (const [text, unit, result] of entered) assert.deepEqual(app.delaySeconds(text, unit), result, text + " " + unit);
});

test("an authorization note that looks like a secret", () => {
  const secrets = [
    "Le MOT DE PASSE est sur le post-it",
    "mot  de passe : voir Lisenne",
    "Password in the safe",
    "mdp: hunter2",
    "MDP   : hunter2",
    "api token=abc123",
    "jeton ghp_0123456789abcdef",
    "clé AKIAIOSFODNN7EXAMPLE",
    "-----BEGIN OPENSSH PRIVATE KEY-----",
  ];
  for (const text of secrets) assert.equal(app.looksLikeSecret(text), true, text);
  const plain = [
    "",
    null,
    "Accès par la gérante, demande écrite au prestataire.",
    "mdp envoyé hors bande",
    "le token est chez Lisenne",
    "passe par le portail du prestataire",
  ];
  for (const text of plain) assert.equal(app.looksLikeSecret(text), false, String(text));
});

test("the means offered by the selectors", () => {
  app.state.means = [
    { id: "R1", kind: "role", name: "Gérante", availability: "available", is_creator: true },
    { id: "R2", kind: "role", name: "Assistante", availability: "unavailable", is_creator: false },
    { id: "K1", kind: "know_how", name: "Relance", availability: "unavailable", is_creator: false },
    { id: "T1", kind: "technical_dependency", name: "Brevo", availability: "unknown", is_creator: false },
  ];
  assert.deepEqual(app.rolesForSelect("R2"), [{ id: "R1", name: "Gérante (créateur)" }]);
  assert.deepEqual(app.rolesForSelect().map((r) => r.id), ["R1", "R2"]);
  assert.deepEqual(app.accessForSelect(), [
    { id: "K1", name: "Savoir-faire — Relance (indisponible)" },
    { id: "T1", name: "Dépendance technique — Brevo" },
  ]);
  assert.equal(app.meanOptionLabel(app.state.means[0]), "Rôle — Gérante (créateur)");
  app.state.means = [];
});

test("the failure text of a dialog's error line", () => {
  assert.equal(app.errText("groupe 1 : vide"), "groupe 1 : vide");
  assert.equal(app.errText(new Error("Disponible dans l’application Orvane Lumeth")), "Disponible dans l’application Orvane Lumeth");
  assert.equal(app.errText({ code: 7 }), '{"code":7}');
  assert.equal(app.errText(undefined), "undefined");
});
