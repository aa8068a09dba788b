// The page benchmark: the page on large generated dossiers, through the real
// back end, in Chromium and in the program's own engine, WebKitGTK. For each
// size a dossier with exercises is written once (lumeth-bench-dossier) and
// copied afresh for each engine; the steps of steps.js then run in the page:
// the opening, each space shown, an edit, a selection, an exercise started
// and a signal. Prints, for each engine, a table of every step at every size
// (wall time, its bridge and page parts, elements, heap) as each run ends,
// then the growth of the page time for each doubling of the dossier and the
// page's goals.
//
//   node bench/page/page-bench.js [--engines chromium,webkit] [SIZES...]
//
// scripts/bench-page builds the programs in Release and runs this; the
// programs are taken from LUMETH_BENCH_BUILD (a build folder).
//
// Columns: the wall time of a step is its bridge time (some call of the page
// waiting for its answer) plus its page time (everything else: scripts,
// style, layout); "back end" is the part of the bridge time spent answering
// the commands themselves, the rest of it being the way there and back.
//
// Chromium: lumeth-invoke behind the test server's bridge route, driven by
// playwright-core; the JS heap is the used size after a collection, read
// over the DevTools protocol. WebKitGTK: lumeth-page-bench-webkit, the
// program's window and command layer under an Xvfb of its own; WebKitGTK
// gives no JS heap figure, so the column holds the resident memory of the
// web process instead.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const ROOT = path.resolve(__dirname, "../..");
const WEB_TESTS = path.join(ROOT, "apps/desktop/tests/web");
const STEPS_FILE = path.join(__dirname, "steps.js");
const STEP_TIMEOUT_MS = 20 * 60 * 1000;

function parseArgs(argv) {
  const options = { engines: ["chromium", "webkit"], sizes: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--engines") options.engines = argv[++i].split(",").filter(Boolean);
    else if (/^\d+$/.test(argv[i])) options.sizes.push(Number(argv[i]));
    else throw new Error("unknown argument " + argv[i]);
  }
  if (!options.sizes.length) options.sizes = [1000, 2000, 4000, 10000];
  for (const e of options.engines) if (e !== "chromium" && e !== "webkit") throw new Error("unknown engine " + e);
  return options;
}

function program(build, relative) {
  const file = path.join(build, relative);
  if (!fs.existsSync(file)) throw new Error(file + " is not built (scripts/bench-page builds it)");
  return file;
}

// A data folder holding one generated dossier of `missions` missions.
function writeDossier(build, missions) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lumeth-page-bench-"));
  execFileSync(program(build, "bench/lumeth-bench-dossier"), [home, String(missions)], { stdio: ["ignore", "pipe", "inherit"] });
  return home;
}

function copyDossier(pristine, home) {
  fs.cpSync(path.join(pristine, "Orvane"), path.join(home, "Orvane"), { recursive: true });
}

async function runChromium(build, pristine, log) {
  const { launch } = require(path.join(WEB_TESTS, "harness"));
  const { startBackend, initScript, ROUTE } = require(path.join(WEB_TESTS, "backend-bridge"));
  const backend = startBackend(program(build, "apps/desktop/invoke/lumeth-invoke"));
  copyDossier(pristine, backend.home);
  // The back end's own share of the bridge: each call from its arrival at
  // the test server to its answer.
  let backendMs = 0;
  const timedRoute = (req, res) => {
    const start = process.hrtime.bigint();
    const end = res.end.bind(res);
    res.end = (...args) => {
      backendMs += Number(process.hrtime.bigint() - start) / 1e6;
      return end(...args);
    };
    backend.route(req, res);
  };
  const h = await launch({ routes: { [ROUTE]: timedRoute } });
  const results = [];
  try {
    const page = await h.open({ initScript });
    const cdp = await page.context().newCDPSession(page);
    await page.evaluate(fs.readFileSync(STEPS_FILE, "utf8"));
    for (const name of await page.evaluate(() => window.__pageBench.plan())) {
      backendMs = 0;
      const r = await page.evaluate((n) => window.__pageBench.step(n), name);
      r.backend_ms = backendMs;
      await cdp.send("HeapProfiler.collectGarbage");
      const heap = await cdp.send("Runtime.getHeapUsage");
      r.heap_mib = heap.usedSize / (1024 * 1024);
      results.push(r);
      log(r);
    }
    const problems = await h.problems(page);
    if (problems.length) throw new Error("the page reported: " + problems.join("; "));
  } finally {
    await h.close();
    await backend.stop();
  }
  return results;
}

function runWebKit(build, pristine, log) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lumeth-page-bench-webkit-"));
  copyDossier(pristine, home);
  return new Promise((resolve, reject) => {
    const child = spawn(program(build, "apps/desktop/bench/lumeth-page-bench-webkit"), [home, STEPS_FILE, String(STEP_TIMEOUT_MS)], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const results = [];
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      if (!line.startsWith("{")) return;
      const r = JSON.parse(line);
      results.push(r);
      log(r);
    });
    child.on("exit", (code, signal) => {
      fs.rmSync(home, { recursive: true, force: true });
      if (code === 0) resolve(results);
      else reject(new Error("lumeth-page-bench-webkit ended with " + (signal || code) + "\n" + stderr.trim().split("\n").slice(-20).join("\n")));
    });
  });
}

const pad = (text, width) => String(text).padStart(width);
const padEnd = (text, width) => String(text).padEnd(width);
const ms = (v) => (v >= 100 ? v.toFixed(0) : v.toFixed(1));

// The growth of `after` over `before` for one doubling of the size.
function perDoubling(before, after, fromSize, toSize) {
  if (!(before > 0) || !(after > 0)) return NaN;
  return Math.pow(after / before, 1 / Math.log2(toSize / fromSize));
}

// The rows of one run, printed as soon as it ends so that a long benchmark
// stopped halfway keeps what it measured.
function printRun(engine, size, results) {
  const heapLabel = engine === "chromium" ? "JS heap MiB" : "web proc. RSS MiB";
  console.log("\n== " + engine + ", " + size + " missions ==");
  console.log(
    padEnd("step", 24) + pad("wall ms", 10) + pad("bridge ms", 11) + pad("page ms", 10) + pad("back end", 10) + pad("calls", 7) + pad("elements", 10) + pad(heapLabel, 19)
  );
  for (const r of results) {
    console.log(
      padEnd(r.step, 24) + pad(ms(r.wall_ms), 10) + pad(ms(r.bridge_ms), 11) + pad(ms(r.page_ms), 10) + pad(ms(r.backend_ms), 10) + pad(r.calls, 7) + pad(r.elements, 10) + pad(r.heap_mib.toFixed(1), 19)
    );
  }
}

function printGrowth(engine, sizes, runs) {
  console.log("\n== " + engine + " ==");
  const steps = runs[sizes[0]].map((r) => r.step);
  if (sizes.length > 1) {
    console.log("Page time, growth for each doubling (goal: at most x2.2):");
    console.log(padEnd("step", 24) + sizes.slice(1).map((s, i) => pad(sizes[i] + "->" + s, 14)).join(""));
    for (const step of steps) {
      const cells = sizes.slice(1).map((s, i) => {
        const a = runs[sizes[i]].find((x) => x.step === step);
        const b = runs[s].find((x) => x.step === step);
        const g = a && b ? perDoubling(a.page_ms, b.page_ms, sizes[i], s) : NaN;
        return pad(Number.isFinite(g) ? "x" + g.toFixed(2) : "-", 14);
      });
      console.log(padEnd(step, 24) + cells.join(""));
    }
  }
  printGoals(sizes, runs);
}

// The goals of the page at 1,000 and at 10,000 missions, where measured.
function printGoals(sizes, runs) {
  const lines = [];
  const at = (size, step) => (runs[size] || []).find((r) => r.step === step);
  const goal = (size, step, limit, label) => {
    const r = at(size, step);
    if (r) lines.push("  " + size + " missions, " + label + " : " + ms(r.page_ms) + " ms (goal ≤ " + limit + ") " + (r.page_ms <= limit ? "met" : "NOT met"));
  };
  if (runs[1000]) {
    goal(1000, "signal", 50, "signal");
    goal(1000, "sélection", 150, "sélection");
    goal(1000, "ouverture", 300, "ouverture");
    goal(1000, "modification", 300, "modification");
  }
  if (runs[10000]) {
    goal(10000, "signal", 100, "signal");
    const worst = runs[10000].reduce((a, b) => (b.page_ms > a.page_ms ? b : a));
    lines.push("  10000 missions, slowest step " + worst.step + " : " + ms(worst.page_ms) + " ms (goal ≤ 3000) " + (worst.page_ms <= 3000 ? "met" : "NOT met"));
  }
  if (lines.length) console.log("\nGoals (page time):\n" + lines.join("\n"));
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const build = process.env.LUMETH_BENCH_BUILD || path.join(ROOT, "build-bench");
  const started = Date.now();
  const all = {};
  for (const engine of options.engines) all[engine] = {};
  for (const size of options.sizes) {
    const pristine = writeDossier(build, size);
    try {
      for (const engine of options.engines) {
        const t = Date.now();
        process.stderr.write(engine + ", " + size + " missions:");
        const log = (r) => process.stderr.write(" " + r.step + " " + ms(r.wall_ms) + " ms;");
        all[engine][size] = engine === "chromium" ? await runChromium(build, pristine, log) : await runWebKit(build, pristine, log);
        process.stderr.write(" (" + ((Date.now() - t) / 1000).toFixed(0) + " s)\n");
        printRun(engine, size, all[engine][size]);
      }
    } finally {
      fs.rmSync(pristine, { recursive: true, force: true });
    }
  }
  for (const engine of options.engines) printGrowth(engine, options.sizes, all[engine]);
  console.log("\nWall time of the benchmark: " + ((Date.now() - started) / 1000).toFixed(0) + " s");
}

if (require.main === module) {
  main().catch((failure) => {
    console.error(failure && failure.stack ? failure.stack : failure);
    process.exit(1);
  });
}

module.exports = { writeDossier, runChromium, runWebKit };
