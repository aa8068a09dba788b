// The numbers of the Score space and the frame, under Node.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadApp } = require("./load-app");

const app = loadApp();

test("score tones at their thresholds", () => {
  const cases = [[449, "low"], [450, "mid"], [699, "mid"], [700, "high"], [1200, "high"], ["x", "low"], [undefined, "low"], ["700", "high"]];
  for (const [value, tone] of cases) assert.equal(app.scoreTone(value), tone, String(value));
});

test("score rings: radius, dash lengths, clamping", () => {
  const ring = (score, max, size) => {
    const svg = app.scoreRing(score, max, size);
    return {
      r: svg.match(/ r="([^"]+)"/)[1],
      dash: svg.match(/stroke-dasharray="([^"]+)"/)[1],
      tone: svg.match(/class="score-ring tone-(\w+)"/)[1],
      empty: svg.includes('stroke-opacity="0"'),
      hidden: svg.includes('aria-hidden="true"'),
    };
  };
  assert.deepEqual(ring(500, 1000, 148), { r: "65", dash: "204.2 204.2", tone: "mid", empty: false, hidden: true });
  assert.deepEqual(ring(700, 1000, 72), { r: "27", dash: "118.8 50.9", tone: "high", empty: false, hidden: true });
  assert.equal(ring(1500, 1000, 148).dash, "408.4 0.0");
  assert.deepEqual(ring(-20, 1000, 148), { r: "65", dash: "0.0 408.4", tone: "low", empty: true, hidden: true });
  assert.equal(ring(500).dash, "204.2 204.2", "maximum 1000 and size 148 by default");
  assert.equal(ring(500, 0, 148).dash, "204.2 204.2");
  assert.match(app.scoreRing(500), /transform="rotate\(-90 74 74\)"/);
});

test("score cells", () => {
  assert.equal(
    app.scoreCell(420),
    '<div class="score-cell tone-low"><strong>420</strong><span class="score-cell-bar" aria-hidden="true"><span style="width:42%"></span></span></div>'
  );
  assert.match(app.scoreCell("oops"), /<strong>0<\/strong>.*width:0%/);
  assert.match(app.scoreCell(-5), /width:0%/);
});

test("mean axes keep the weakest mission's explanation", () => {
  const mission = (points, why) => ({ reprise_axes: [{ key: "carte", name: "Carte", points, max: 200, why }] });
  assert.deepEqual(app.averageAxes([mission(160, "A"), mission(40, "B")]), [{ key: "carte", name: "Carte", max: 200, points: 100, why: "B" }]);
  assert.equal(app.averageAxes([mission(100, "A"), mission(100, "B")])[0].why, "B", "equal points: the later mission");
  assert.equal(app.averageAxes([mission(40, ""), mission(160, "A")])[0].why, "A", "an explanation replaces none");
  assert.equal(app.averageAxes([mission(1, "x"), mission(2, "y")])[0].points, 2, "halves round up");
  const mixed = app.averageAxes([
    { reprise_axes: [{ key: "dossier", name: "Dossier", points: 160 }, { key: "carte", name: "Carte", points: "n/a", max: 0 }] },
    {},
    { reprise_axes: [{ key: "carte", points: 80 }] },
  ]);
  assert.deepEqual(mixed, [
    { key: "dossier", name: "Dossier", max: 200, points: 160, why: "" },
    { key: "carte", name: "Carte", max: 200, points: 40, why: "" },
  ]);
});

test("taken-over labels, takeover labels and leaf counts", () => {
  assert.equal(app.takenOverLabel(0, 3), "0 mission sur 3 reprise avec succès");
  assert.equal(app.takenOverLabel(1, 6), "1 mission sur 6 reprise avec succès");
  assert.equal(app.takenOverLabel(2, 3), "2 missions sur 3 reprises avec succès");
  assert.equal(app.takenOverLabel("2", null), "0 mission sur 0 reprise avec succès");

  const cases = [
    [{ takeover: "succeeded" }, "Reprise démontrée"],
    [{ takeover: "success" }, "Reprise démontrée"],
    [{ takeover: "blocked" }, "Bloquée"],
    [{ takeover: "unproven" }, "Reprise non démontrée"],
    [{ takeover: "untested" }, "Non éprouvée"],
    [{ takeover: "" }, "Non éprouvée"],
    [{ takeover: "other", summary: "Phrase." }, "Phrase."],
    [{ takeover: "other" }, "—"],
  ];
  for (const [mission, label] of cases) assert.equal(app.takeoverLabel(mission), label, JSON.stringify(mission));

  const leaf = (id) => ({ Leaf: { entity_id: id, required: true } });
  assert.equal(app.dependencyLeafCount(null), 0);
  assert.equal(app.dependencyLeafCount("Leaf"), 0);
  assert.equal(app.dependencyLeafCount(leaf("a")), 1);
  assert.equal(app.dependencyLeafCount({ Leaf: ["a", true] }), 1, "a leaf counts one whatever its body");
  assert.equal(app.dependencyLeafCount({ Leaf: null }), 1);
  assert.equal(app.dependencyLeafCount({ And: [] }), 0);
  assert.equal(app.dependencyLeafCount({ And: [leaf("a"), { Or: [leaf("b"), leaf("c")] }, { KOfN: { k: 1, of: [leaf("d")] } }] }), 4);
  assert.equal(app.dependencyLeafCount({ Nope: [leaf("a")] }), 0);
});

test("the scenario sent for each reading", () => {
  const a = loadApp();
  assert.equal(a.currentScenario(), "current");
  a.state.scenarioMode = "projected";
  assert.equal(a.currentScenario(), "projected_after_correction");
  a.state.scenarioMode = "rupture";
  a.state.ruptureKind = "vendor_down";
  assert.equal(a.currentScenario(), "vendor_down");
});
