// The page-test harness: one Chromium (Debian's, found on PATH) per test
// file, driven by playwright-core, a fresh context per page in fr-FR and
// Europe/Paris, and the test server serving the three front-end files.
//
// Every page gets an init script that records content-security violations
// and page errors (`problems(page)` must stay empty). A page may also get a
// stub bridge, installed before the page's own script runs: canned answers
// by command name (a value, or a list answered in turn), a log of every call,
// programmable rejections and delays. Tests change it at run time with the
// helpers below; without a bridge the page runs in browser mode.
"use strict";

const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");
const { startServer } = require("./server");

const CHROMIUM_ARGS = [
  "--disable-gpu",
  "--disable-background-networking",
  "--no-first-run",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
];

function chromiumPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      const found = execFileSync("sh", ["-c", "command -v " + name], { encoding: "utf8" }).trim();
      if (found) return found;
    } catch (_) {
      /* try the next name */
    }
  }
  throw new Error("chromium introuvable dans le PATH (installé par scripts/setup)");
}

// Runs in the page before any of its scripts.
function recorder() {
  window.__problems = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__problems.push("csp: " + e.violatedDirective + " " + (e.blockedURI || ""));
  });
  window.addEventListener("unhandledrejection", (e) => {
    window.__problems.push("rejet non traité : " + String(e.reason && e.reason.message ? e.reason.message : e.reason));
  });
}

// Runs in the page before any of its scripts: the stub of the desktop program's bridge.
function stubBridge(config) {
  const stub = {
    answers: config.answers || {},
    rejects: config.rejects || {},
    delays: config.delays || {},
    calls: [],
  };
  const copy = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  window.__stub = stub;
  window.lumethHost = {
    core: {
      invoke(cmd, args) {
        stub.calls.push({ cmd, args: copy(args) });
        const delay = stub.delays[cmd] || 0;
        return new Promise((resolve, reject) => {
          setTimeout(() => {
            if (Object.prototype.hasOwnProperty.call(stub.rejects, cmd)) {
              reject(stub.rejects[cmd]);
              return;
            }
            if (!Object.prototype.hasOwnProperty.call(stub.answers, cmd)) {
              reject("Command " + cmd + " not found");
              return;
            }
            const answer = stub.answers[cmd];
            if (answer && typeof answer === "object" && Array.isArray(answer.__sequence)) {
              resolve(copy(answer.__sequence.length > 1 ? answer.__sequence.shift() : answer.__sequence[0]));
            } else {
              resolve(copy(answer));
            }
          }, delay);
        });
      },
    },
  };
}

// Answers in turn: each call takes the next one, the last one stays.
function sequence(...answers) {
  return { __sequence: answers };
}

// `routes`: extra routes of the test server (path to request handler).
async function launch(launchOptions = {}) {
  const server = await startServer({ routes: launchOptions.routes });
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_ARGS });
  const pageErrors = new WeakMap();

  // Options: `bridge` ({answers, rejects, delays}) installs the stub bridge;
  // `initScript` ({fn, arg}) runs another script before the page's own (for
  // instance a bridge to a real back end); `viewport`; `query`; `ready: false`
  // skips waiting for the home screen's cards.
  async function open(options = {}) {
    const context = await browser.newContext({
      locale: "fr-FR",
      timezoneId: "Europe/Paris",
      viewport: options.viewport || { width: 1280, height: 760 },
    });
    await context.addInitScript(recorder);
    if (options.bridge) await context.addInitScript(stubBridge, options.bridge);
    if (options.initScript) await context.addInitScript(options.initScript.fn, options.initScript.arg);
    const page = await context.newPage();
    page.setDefaultTimeout(5000);
    const errors = [];
    pageErrors.set(page, errors);
    page.on("pageerror", (err) => errors.push("erreur de page : " + err.message));
    await page.goto(server.url + (options.query || ""));
    if (options.ready !== false) await page.waitForFunction(() => document.querySelector("#home-dossiers .dossier-card"));
    return page;
  }

  async function problems(page) {
    const recorded = await page.evaluate(() => window.__problems || []);
    return recorded.concat(pageErrors.get(page) || []);
  }

  async function close() {
    await browser.close();
    await server.close();
  }

  return { browser, server, open, problems, close };
}

// Helpers on the stub bridge of a page.
const stub = {
  calls: (page) => page.evaluate(() => window.__stub.calls),
  commands: (page) => page.evaluate(() => window.__stub.calls.map((c) => c.cmd)),
  clearCalls: (page) => page.evaluate(() => (window.__stub.calls.length = 0)),
  answer: (page, cmd, value) => page.evaluate(([c, v]) => (window.__stub.answers[c] = v), [cmd, value]),
  reject: (page, cmd, failure) => page.evaluate(([c, f]) => (window.__stub.rejects[c] = f), [cmd, failure]),
  accept: (page, cmd) => page.evaluate((c) => delete window.__stub.rejects[c], cmd),
  delay: (page, cmd, ms) => page.evaluate(([c, d]) => (window.__stub.delays[c] = d), [cmd, ms]),
};

module.exports = { launch, stub, sequence, CHROMIUM_ARGS };
