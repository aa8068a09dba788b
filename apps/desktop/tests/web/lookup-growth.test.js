// How the page's readers and drawings grow with the dossier: reading a
// contract that lists every document, and drawing the Dossier space whose
// roles require many accesses, must stay close to linear. Each doubling of
// the dossier may cost at most 2.3 times as much; a lookup that scans the
// whole dossier for every row costs four times as much.
//
// The cost counted is the number of records the page's own code reads from
// the dossier's lists (elements and missions), which does not depend on the
// machine's load. The Dossier space is drawn by the page's own renderer into
// a stand-in document that only records the markup.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

// A document that has every element asked for and records their markup. Its
// state of "loading" keeps the page from starting; the renderers only write.
function standInDocument() {
  const elements = new Map();
  return {
    readyState: "loading",
    addEventListener() {},
    getElementById(id) {
      if (!elements.has(id)) elements.set(id, { id, innerHTML: "", hidden: false });
      return elements.get(id);
    },
    querySelector() {
      return null;
    },
    querySelectorAll() {
      return [];
    },
  };
}

globalThis.document = standInDocument();
const app = loadApp();
test.after(() => {
  delete globalThis.document;
});

const SIZES = [1000, 2000, 4000, 8000];
const LIMIT = 2.3;

const id = (prefix, i) => prefix + String(i).padStart(6, "0");

// A list whose reads of records by position are counted in `reads.n`.
function counted(list, reads) {
  return new Proxy(list, {
    get(target, key, receiver) {
      if (typeof key === "string" && /^\d+$/.test(key)) reads.n += 1;
      return Reflect.get(target, key, receiver);
    },
  });
}

// `prepare(n, reads)` gives the work at size n, with the dossier's lists
// counted in `reads`; each doubling may multiply the reads by LIMIT at most.
function assertNearLinear(what, prepare) {
  const costs = SIZES.map((n) => {
    const reads = { n: 0 };
    const work = prepare(n, reads);
    reads.n = 0;
    work();
    return reads.n;
  });
  for (let i = 1; i < SIZES.length; i++) {
    const ratio = costs[i] / costs[i - 1];
    assert.ok(ratio <= LIMIT, what + " : ×" + ratio.toFixed(2) + " de " + SIZES[i - 1] + " à " + SIZES[i] + " (" + costs.join(", ") + " lectures)");
  }
}

function documentsOf(n) {
  const docs = [];
  for (let i = 0; i < n; i++) docs.push({ id: id("DOC", i), kind: "document", name: "Document " + i, availability: "available" });
  return docs;
}

test("reading a contract that lists every document grows linearly with the dossier", () => {
  assertNearLinear("lecture du contrat", (n, reads) => {
    const entities = documentsOf(n);
    const contract = { capability_id: "CAP", objective: "O", allowed_documents: entities.map((d) => d.id) };
    return () => {
      app.state.entities = counted(entities, reads);
      const read = app.decorateContract(contract);
      if (read.allowed_documents[n - 1].name !== "Document " + (n - 1)) throw new Error("document mal nommé");
    };
  });
});

test("drawing the Dossier space grows linearly with its means and the accesses of its roles", () => {
  assertNearLinear("espace Dossier", (n, reads) => {
    // Half documents, a quarter digital assets, a quarter roles; each role
    // requires twenty documents and names another role as its relay.
    const docs = documentsOf(n / 2);
    const assets = [];
    for (let i = 0; i < n / 4; i++) assets.push({ id: id("AST", i), kind: "digital_asset", name: "Actif " + i, availability: "available" });
    const roles = [];
    for (let i = 0; i < n / 4; i++) {
      const access = [];
      for (let k = 0; k < 20; k++) access.push(docs[(i * 20 + k) % docs.length].id);
      roles.push({
        id: id("ROL", i),
        kind: "role",
        name: "Rôle " + i,
        display_name: "Rôle " + i,
        availability: "available",
        identified_relay: id("ROL", (i + 1) % (n / 4)),
        required_access: access,
      });
    }
    const missions = [];
    for (let i = 0; i < n / 10; i++) {
      missions.push({ id: id("CAP", i), name: "Mission " + i, expected_result: "Résultat " + i, dependency: { Leaf: { entity_id: docs[i].id, required: true } } });
    }
    const entities = roles.concat(docs, assets);
    return () => {
      app.state.entities = counted(entities, reads);
      app.state.capabilities = counted(missions, reads);
      app.state.org = { creator_role_id: roles[0].id };
      app.renderAssets();
      const drawn = document.getElementById("assets-root").innerHTML;
      if (!drawn.includes("Accès requis</p><p>Document 0, Document 1, ")) throw new Error("accès mal nommés");
    };
  });
});
