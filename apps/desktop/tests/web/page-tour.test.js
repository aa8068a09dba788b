// The demo in Chromium without the desktop program's bridge: a read-only
// tour of the six spaces with the keyboard and the mouse (the Dossier
// tables, the Carte under every reading and reveal level, the dock's acts
// and sources, the actions, the Pack's export), and every write refused
// with the read-only notice and no dialog.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("./harness");

const READ_ONLY = "Disponible dans l’application Orvane Lumeth. Le mode navigateur est en lecture seule.";

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

async function openDemo() {
  const page = await h.open({ viewport: { width: 1400, height: 900 } });
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

const shown = (page) =>
  page.evaluate(() => Array.from(document.querySelectorAll("section.space")).filter((s) => !s.hidden).map((s) => s.dataset.space)[0]);
const live = (page) => page.textContent("#live");
const dockClaims = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("#sorbine-root .claim")).map((c) => [c.className, c.querySelector("p").textContent, c.querySelector(".source-id").textContent])
  );

// What the Carte shows: the outcome banner, the dashed nodes, the twin rows.
const carte = (page) =>
  page.evaluate(() => ({
    banner: Array.from(document.querySelectorAll("#deps-outcome .outcome-banner > *")).map((p) => p.textContent),
    callouts: Array.from(document.querySelectorAll("#deps-outcome .callout")).map((c) => c.textContent),
    nodes: Array.from(document.querySelectorAll("#graph-root g.node")).map((g) => g.dataset.id),
    dashed: Array.from(document.querySelectorAll("#graph-root .is-unavailable")).map((r) => r.parentNode.dataset.id),
    path: Array.from(document.querySelectorAll("#graph-root .is-path")).map((r) => r.parentNode.dataset.id),
    rows: Array.from(document.querySelectorAll("#graph-table tbody tr")).map((r) => [r.dataset.id, r.cells[4].textContent]),
    reveal: [document.getElementById("btn-reveal").disabled, document.querySelector("#graph-reveal span").textContent],
    rupture: document.getElementById("sel-rupture").disabled,
    pressed: Array.from(document.querySelectorAll("[data-mode]")).filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.mode),
  }));

test("the six spaces by keyboard and by mouse", async () => {
  const page = await openDemo();
  const keys = [["2", "assets", "Dossier"], ["3", "deps", "Dépendances"], ["4", "exercises", "Exercices"], ["5", "actions", "Actions"], ["6", "transmission", "Transmission"], ["1", "overview", "Score de reprise"]];
  for (const [key, space, heading] of keys) {
    await page.keyboard.press(key);
    assert.equal(await shown(page), space, "key " + key);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), heading);
  }
  await page.keyboard.press("[");
  assert.equal(await shown(page), "transmission", "the Pack comes before the Score");
  await page.keyboard.press("]");
  assert.equal(await shown(page), "overview", "the Score comes after the Pack");
  await page.keyboard.press("]");
  assert.equal(await shown(page), "assets");

  // The dock: s toggles it, Ctrl+S leaves it, Alt+S toggles it, Escape closes it.
  const dockOpen = () => page.evaluate(() => !document.getElementById("app").classList.contains("dock-closed"));
  await page.keyboard.press("s");
  assert.equal(await dockOpen(), false);
  await page.keyboard.press("Control+s");
  assert.equal(await dockOpen(), false);
  await page.keyboard.press("Alt+s");
  assert.equal(await dockOpen(), true);
  await page.keyboard.press("Escape");
  assert.equal(await dockOpen(), false);
  await page.keyboard.press("Escape");
  assert.equal(await dockOpen(), false, "Escape with nothing open does nothing");

  // A mean's row selects it as the assistant's subject and opens the dock.
  await page.click('#assets-root tr[data-id="dep_github"] td:first-child');
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim"));
  assert.equal(await dockOpen(), true);
  assert.deepEqual((await dockClaims(page)).map((c) => c[2]), ["README.md", "RELEASE.md", "Compte GitHub personnel"]);

  // A mission tile of the Score space selects the mission and shows the Carte.
  await page.keyboard.press("1");
  await page.click('.mission-tile[data-id="cap_maintain"]');
  await page.waitForFunction(() => !document.getElementById("space-deps").hidden);
  assert.equal(await page.evaluate(() => document.getElementById("sel-capability").value), "cap_maintain");
  assert.equal(await page.evaluate(() => document.querySelector(".mission-tile.is-selected").dataset.id), "cap_maintain");

  // Back on the home screen the keys do nothing.
  await page.click("#btn-switch-dossier");
  await page.waitForSelector("#welcome:not([hidden])");
  await page.keyboard.press("2");
  assert.equal(await page.evaluate(() => document.getElementById("app").hidden), true);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the Dossier space: missions, role cards and the families of means", async () => {
  const page = await openDemo();
  await page.keyboard.press("2");
  const assets = await page.evaluate(() => {
    const root = document.getElementById("assets-root");
    return {
      heads: Array.from(root.querySelectorAll(".asset-section .panel-head h2")).map((x) => x.textContent),
      mission: Array.from(root.querySelector('tr[data-act="mission"]').cells).map((c) => c.textContent),
      roles: Array.from(root.querySelectorAll(".role-card")).map((c) => c.textContent),
      docs: Array.from(root.querySelectorAll('tr[data-id="doc_release"] td')).slice(0, 4).map((c) => c.textContent),
      dep: Array.from(root.querySelectorAll('tr[data-id="dep_github"] td')).slice(0, 5).map((c) => c.textContent),
      buttons: Array.from(root.querySelectorAll('tr[data-id="kh_release"] button')).map((b) => [b.textContent, b.dataset.edit || b.dataset.proof || b.dataset.del, b.dataset.family || ""]),
    };
  });
  assert.deepEqual(assets.heads, ["Missions", "Rôles", "Savoir-faire", "Actifs numériques", "Dépendances techniques", "Documents"]);
  assert.deepEqual(assets.mission, [
    "Publier une version de corlis-cli",
    "Une version de corlis-cli est construite, vérifiée, taguée et publiée.",
    "—",
    "Déclaré",
    "oui",
    "Modifier Retirer du tableau Supprimer",
  ]);
  assert.match(assets.roles[0], /^Oriel.*Responsabilité.*RelaisNalieAccès requisCompte GitHub personnel/);
  assert.match(assets.roles[1], /RelaisAucun relais identifié/);
  assert.deepEqual(assets.docs, ["RELEASE.md", "testdata/corlis/RELEASE.md", "—", "Observé"]);
  assert.equal(assets.dep[1], "Le compte personnel d’Oriel sur la forge ; Oriel et Nalie passent tous deux par lui.");
  assert.equal(assets.dep[2], "non");
  assert.deepEqual(assets.buttons, [["Modifier", "kh_release", "know_how"], ["Preuve", "kh_release", ""], ["Supprimer", "kh_release", "know_how"]]);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the Carte under every reading and reveal level", async () => {
  const page = await openDemo();
  await page.click('nav.spaces [data-space="deps"]');
  let c = await carte(page);
  assert.deepEqual(c.banner, [
    "Issue",
    "Mission dégradée",
    "Lecture : État actuel.",
    "Chemin qui explique l’issue",
    "Compte GitHub personnel — coupe commune des deux relais ; la mission tient encore par Oriel",
  ]);
  assert.deepEqual(c.callouts, ["Fausse alternative Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une."]);
  assert.deepEqual(c.nodes, ["cap_publish", "and_main", "doc_release", "kh_release", "da_src", "or_roles", "dep_machine"]);
  assert.deepEqual(c.rows.map((r) => r[0]), c.nodes, "the twin table shows the same nodes");
  assert.deepEqual(c.reveal, [false, "Niveau 2 / 4"]);
  assert.deepEqual([c.rupture, c.pressed, c.dashed], [true, ["current"], []]);

  await page.click("#btn-reveal");
  assert.equal(await live(page), "Niveau 3 révélé.");
  await page.keyboard.press("Enter");
  c = await carte(page);
  assert.deepEqual(c.reveal, [true, "Niveau 4 / 4"], "the button kept the focus and Enter revealed the last level");
  assert.equal(c.nodes.length, 10);
  assert.deepEqual(c.path, ["dep_github"], "the shared leaf of the false alternative is on the path");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#graph-root path.edge.false-alt").length), 2);

  const ruptures = [
    ["missing_role", "Mission bloquée", "Rôle manquant", ["role_oriel", "dep_github"]],
    ["lost_machine", "Mission dégradée", "Machine perdue", ["dep_machine"]],
    ["vendor_down", "Mission bloquée", "Prestataire indisponible", ["dep_github"]],
    ["missing_document", "Mission dégradée", "Document manquant", ["doc_release"]],
  ];
  await page.click('[data-mode="rupture"]');
  for (const [kind, outcome, label, dashed] of ruptures) {
    await page.selectOption("#sel-rupture", kind);
    await page.waitForFunction((l) => document.querySelector("#deps-outcome .outcome-banner").textContent.includes(l), label);
    c = await carte(page);
    assert.deepEqual([c.banner[1], c.banner[2], c.pressed, c.rupture], [outcome, "Lecture : " + label + ".", ["rupture"], false], kind);
    assert.deepEqual(c.dashed, dashed, kind);
    assert.deepEqual(c.rows.filter((r) => r[1] === "indisponible").map((r) => r[0]), dashed, kind);
    assert.equal(c.reveal[1], "Niveau 4 / 4", "the depth stays when the reading changes");
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), "sel-rupture");

  await page.click('[data-mode="projected"]');
  await page.waitForFunction(() => document.querySelector("#deps-outcome .outcome-banner").textContent.includes("Projeté"));
  c = await carte(page);
  assert.deepEqual(c.banner.slice(1, 3), ["Mission maintenue", "Lecture : Projeté après correction."]);
  assert.deepEqual([c.callouts, c.dashed, c.rupture], [[], [], true]);
  assert.ok(!c.rows.some((r) => r[1] === "indisponible"));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.mode), "projected");

  // Another mission: the depth goes back to 2, or to its graph's deepest level.
  await page.selectOption("#sel-capability", "cap_check");
  await page.waitForFunction(() => document.querySelector("#graph-root g.node").dataset.id === "cap_check");
  c = await carte(page);
  assert.deepEqual(c.reveal, [true, "Niveau 1 / 1"]);
  assert.deepEqual(c.nodes, ["cap_check", "da_src"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "sel-capability");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("graph nodes and twin rows ask the assistant; an operator speaks of the mission", async () => {
  const page = await openDemo();
  await page.keyboard.press("3");
  await page.click("#btn-sorbine-close");
  await page.click('#graph-root g.node[data-id="and_main"]');
  await page.waitForFunction(() => !document.getElementById("app").classList.contains("dock-closed"));
  const claims = await dockClaims(page);
  assert.equal(claims[0][1], "RELEASE.md décrit la procédure de publication pas à pas.", "the selected mission's answer");
  assert.equal(await page.evaluate(() => document.querySelector('#graph-root g.node[data-id="and_main"] rect').classList.contains("is-selected")), true);
  assert.equal(await page.evaluate(() => !!document.getElementById("error-banner")), false);

  // Enter on a focused node, then a twin row.
  await page.focus('#graph-root g.node[data-id="dep_machine"]');
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim p").textContent.startsWith("Poste de construction"));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.id), "dep_machine", "the node keeps the focus");
  await page.click('#graph-table tr[data-id="doc_release"]');
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim p").textContent.startsWith("RELEASE.md figure"));
  assert.equal(await page.evaluate(() => document.querySelector("#graph-table tr.is-selected").dataset.id), "doc_release");

  // Acts: exactly the chosen one is pressed; its answer replaces the claims.
  await page.click('[data-act-cap="interview"]');
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim p").textContent.startsWith("Qui d’autre"));
  assert.deepEqual(
    await page.evaluate(() => Array.from(document.querySelectorAll("[data-act-cap]")).map((b) => [b.textContent, b.getAttribute("aria-pressed")])),
    [["Expliquer une fragilité", "false"], ["Comparer deux états", "false"], ["Préparer un entretien", "true"], ["Proposer un exercice", "false"]]
  );
  assert.deepEqual((await dockClaims(page)).map((c) => c[0]), ["claim verify", "claim verify", "claim verify"]);

  // Sources: a mean shows the Dossier space, a mission the Carte.
  await page.click('#sorbine-root [data-source="kh_release"]');
  await page.waitForFunction(() => !document.getElementById("space-assets").hidden);
  await page.click('[data-act-cap="propose"]');
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim p").textContent.startsWith("Exercice proposé"));
  await page.click('[data-act-cap="explain"]');
  await page.click('#assets-root tr[data-id="dep_github"] td:first-child');
  await page.waitForFunction(() => document.querySelectorAll("#sorbine-root .claim").length === 3);
  await page.keyboard.press("5");
  await page.click('.action-item[data-id="cap_docs"]');
  await page.waitForFunction(() => document.querySelector("#sorbine-root .claim p").textContent.startsWith("Un relais a restauré"));
  await page.click('#sorbine-root [data-source="doc_readme"]');
  await page.waitForFunction(() => !document.getElementById("space-assets").hidden);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the Actions and the Pack: treatments in order, the Markdown export, refusals as notices", async () => {
  const page = await openDemo();
  await page.keyboard.press("5");
  assert.deepEqual(
    await page.evaluate(() => Array.from(document.querySelectorAll("#actions-root .action-group")).map((g) => [g.querySelector("h2").textContent, g.querySelectorAll(".action-item").length])),
    [["Blocages", 2], ["Inconnus", 1], ["Renouvellements", 1], ["Secondaire", 1]]
  );
  await page.keyboard.press("6");
  const pack = await page.evaluate(() => {
    const root = document.getElementById("transmission-root");
    return {
      recipient: root.querySelector(".pack-paper .kicker + p").textContent,
      boxes: Array.from(root.querySelectorAll(".check-list .box")).map((b) => b.className),
      secrets: Array.from(root.querySelectorAll(".stack > .panel p")).map((p) => p.textContent),
      buttons: Array.from(root.querySelectorAll("button")).map((b) => b.id),
    };
  });
  assert.equal(pack.recipient, "Nalie — développeuse de maintenance — mainteneur");
  assert.deepEqual([pack.boxes.filter((b) => b === "box on").length, pack.boxes.filter((b) => b === "box off").length], [5, 3]);
  assert.deepEqual(pack.secrets, ["Le jeton de publication se remet de la main à la main, jamais dans le pack."]);
  assert.deepEqual(pack.buttons, ["btn-export-pack", "btn-export-html", "btn-audit-verify"]);

  const notice = () => page.textContent("#transmission-root .export-path");
  await page.click("#btn-export-pack");
  await page.waitForSelector("#transmission-root .export-path");
  assert.equal(await notice(), "Pack Markdown écrit : (relecture navigateur) transmission-pack.md — lisible sans Lumeth, secrets exclus.");
  assert.equal(await live(page), await notice());
  await page.click("#btn-export-html");
  await page.waitForFunction(() => document.querySelector("#transmission-root .export-path").textContent.startsWith("Export HTML"));
  assert.equal(await notice(), "Export HTML impossible : Disponible dans l’application Orvane Lumeth");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("error-banner").className, document.querySelector(".error-banner-msg").textContent]), ["error-banner is-info", READ_ONLY]);
  await page.click("#btn-audit-verify");
  await page.waitForFunction(() => document.querySelector("#transmission-root .export-path").textContent.startsWith("Vérification"));
  assert.equal(await notice(), "Vérification d’audit : Commande inconnue: audit_verify");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("every write in browser mode: the read-only notice and no dialog", async () => {
  const page = await openDemo();
  const writes = [
    ["1", '#overview-root [data-act="new-mission"]'],
    ["2", '#assets-root [data-add="mission"]'],
    ["2", '#assets-root [data-add="role"]'],
    ["2", '#assets-root [data-add="document"]'],
    ["2", '#assets-root [data-edit="dep_github"]'],
    ["2", '#assets-root [data-proof="doc_readme"]'],
    ["2", '#assets-root [data-del="da_src"]'],
    ["2", '#assets-root [data-edit-mission="cap_docs"]'],
    ["2", '#assets-root [data-del-mission="cap_docs"]'],
    ["2", '#assets-root [data-toggle-dashboard="cap_docs"]'],
    ["3", '#deps-toolbar [data-deps-act="new-mission"]'],
    ["3", '#deps-toolbar [data-deps-act="edit-mission"]'],
  ];
  for (const [key, selector] of writes) {
    await page.evaluate(() => {
      const b = document.getElementById("error-banner");
      if (b) b.hidden = true;
    });
    await page.keyboard.press(key);
    await page.click(selector);
    const after = await page.evaluate(() => ({
      banner: document.getElementById("error-banner") && !document.getElementById("error-banner").hidden ? document.querySelector(".error-banner-msg").textContent : null,
      dialogs: document.querySelectorAll("dialog[open]").length,
    }));
    assert.deepEqual(after, { banner: READ_ONLY, dialogs: 0 }, selector);
  }
  assert.equal(await page.evaluate(() => document.querySelector('#assets-root [data-toggle-dashboard="cap_docs"]').dataset.selected), "1", "nothing changed");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("edge cases drawn from a hand-made state", async () => {
  const page = await openDemo();
  const drawn = await page.evaluate(() => {
    state.pack = defaultPack();
    state.actions = [
      { id: "r", treatment: "renewal", title: "Renouveler", body: "", subject_id: "" },
      { id: "b", treatment: "blockage", title: "Débloquer", body: "", subject_id: "" },
      { id: "x", treatment: "other", title: "Autre", body: "", subject_id: "" },
    ];
    state.sorbine = { claims: [{ kind: "recommended_to_verify", text: "<i>sans</i>", source_id: "" }, { kind: "assumed", text: "t", source_id: "01J7ZQ8M000000000000000Z99" }] };
    state.graph = {
      id: "m",
      nodes: [
        { id: "m", kind: "capability", label: "a".repeat(26), depth: 0, proof_status: "", required: null },
        { id: "n", kind: "document", label: "b".repeat(27), depth: 1, proof_status: "tested", required: false },
      ],
      edges: [{ from: "m", to: "n" }],
    };
    state.graphDepth = 1;
    state.graphMaxDepth = 1;
    renderAll();
    const pack = document.getElementById("transmission-root");
    const exportButton = [pack.querySelector("button").textContent, pack.querySelector("button").disabled, pack.querySelector(".soon").textContent];
    const others = ["btn-export-pack", "btn-export-html", "btn-audit-verify"].filter((id) => document.getElementById(id));
    const labels = Array.from(document.querySelectorAll("#graph-root .node-label")).map((t) => t.textContent);
    state.pack = { secrets_out_of_band: "non", included: [], excluded: [] };
    renderTransmission();
    return {
      exportButton,
      others,
      secrets: Array.from(document.querySelectorAll("#transmission-root .stack > .panel p")).map((p) => p.textContent),
      groups: Array.from(document.querySelectorAll("#actions-root .action-group h2")).map((x) => x.textContent),
      claims: Array.from(document.querySelectorAll("#sorbine-root .claim")).map((c) => [c.className, c.querySelector(".kind").textContent, c.querySelector("p").textContent, c.querySelector(".source-id").tagName, c.querySelector(".source-id").textContent]),
      labels,
      heights: Array.from(document.querySelectorAll("#graph-root rect")).map((r) => r.getAttribute("height")),
      twin: Array.from(document.querySelectorAll("#graph-table tbody tr")).map((r) => [r.cells[2].textContent, r.cells[3].textContent]),
      navy: document.querySelectorAll("#graph-root .on-navy").length,
    };
  });
  assert.deepEqual(drawn, {
    exportButton: ["Exporter le pack", true, "bientôt"],
    others: [],
    secrets: ["Les secrets restent hors du dossier documentaire. Leur transfert est une procédure séparée."],
    groups: ["Blocages", "Renouvellements"],
    claims: [
      ["claim verify", "À vérifier", "<i>sans</i>", "SPAN", "sans source — non établi"],
      ["claim assumed", "Supposé", "t", "BUTTON", "01J7ZQ8M000000000000000Z99"],
    ],
    labels: ["a".repeat(26), "b".repeat(24) + "…"],
    heights: ["54", "64"],
    twin: [["—", "—"], ["Testé", "non bloquant"]],
    navy: 2,
  });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
