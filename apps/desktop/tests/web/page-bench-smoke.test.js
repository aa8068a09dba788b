// The page benchmark (bench/page/) on a small generated dossier in Chromium,
// through the real back end: every step still finds what it clicks and the
// sign it waits for, so the benchmark keeps running as the page changes. It
// checks the figures' shape only; the benchmark itself is never timed here.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { invokeProgram } = require("./backend-bridge");
const { writeDossier, runChromium } = require("../../../../bench/page/page-bench");

const invoke = invokeProgram();
// The build folder of lumeth-invoke (build/apps/desktop/invoke/lumeth-invoke).
const build = invoke ? path.resolve(path.dirname(invoke), "../../..") : null;
const skip =
  build && fs.existsSync(path.join(build, "bench/lumeth-bench-dossier"))
    ? false
    : "lumeth-invoke et lumeth-bench-dossier ne sont pas construits (scripts/test les construit)";

test("every step of the page benchmark runs on a small dossier", { skip, timeout: 120000 }, async () => {
  const home = writeDossier(build, 12);
  try {
    const results = await runChromium(build, home, () => {});
    const steps = results.map((r) => r.step);
    assert.deepEqual(steps, [
      "ouverture",
      "espace Dossier",
      "espace Carte",
      "espace Épreuve",
      "espace Actions",
      "espace Pack",
      "espace Score",
      "modification : dialogue",
      "modification",
      "sélection",
      "début d’exercice",
      "signal",
    ]);
    // The bridge time holds the back end's answers (a page that reached the
    // bridge other than through its invoke() would put them in the page time).
    for (const r of results) {
      assert.ok(r.bridge_ms + 5 >= r.backend_ms && r.page_ms >= 0 && r.wall_ms >= r.bridge_ms, r.step);
      assert.ok(r.elements > 0 && r.heap_mib > 0, r.step);
    }
    const calls = Object.fromEntries(results.map((r) => [r.step, r.calls]));
    for (const step of ["ouverture", "modification", "sélection", "début d’exercice", "signal"]) assert.ok(calls[step] > 0, step);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
