// The real back end for the page tests: a lumeth-invoke process (the command
// layer without a window) on a temporary data folder, reached by the page
// through a route of the test server.
//
// The page sees the desktop program's bridge, `lumethHost.core.invoke(cmd,
// args)`, defined by an init script that posts each call to the route; the
// route writes it as one JSON line to the process and answers with the line
// the process prints for it ("OK <json>" or "ERR <json string>"), which the
// init script turns into the resolved answer or the bare refusal text. The
// process handles one line at a time and answers in order, so the pending
// calls wait in a queue; one process is one session, as in the window.
//
// The program is the one named by LUMETH_INVOKE (scripts/test sets it to
// the sanitized build), else the first found in the usual build folders.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const ROUTE = "/__lumeth/invoke";
const ROOT = path.resolve(__dirname, "../../../..");
const PROGRAM_IN_BUILD = "apps/desktop/invoke/lumeth-invoke";

// The lumeth-invoke to run, or null when none is built (and none is named).
function invokeProgram() {
  const named = process.env.LUMETH_INVOKE;
  if (named) {
    if (!fs.existsSync(named)) throw new Error("LUMETH_INVOKE désigne un programme absent : " + named);
    return named;
  }
  for (const build of ["build-test", "build-dev", "build"]) {
    const candidate = path.join(ROOT, build, PROGRAM_IN_BUILD);
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}

// Starts the process on a fresh data folder. `calls` logs every call with
// its answer line; `stop()` ends the process and gives its exit status and
// standard error, then removes the folder.
function startBackend(program) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lumeth-web-"));
  const child = spawn(program, [], {
    env: Object.assign({}, process.env, { XDG_DATA_HOME: home }),
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  const waiting = [];
  const calls = [];
  readline.createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => {
    const next = waiting.shift();
    if (next) next(line);
  });
  exited.then(() => {
    while (waiting.length) waiting.shift()("ERR " + JSON.stringify("lumeth-invoke s’est arrêté : " + stderr));
  });

  // One call: the line printed for it.
  function call(cmd, args) {
    const line = JSON.stringify({ cmd, args: args === undefined ? {} : args });
    return new Promise((resolve) => {
      waiting.push((answer) => {
        calls.push({ cmd, args, answer });
        resolve(answer);
      });
      child.stdin.write(line + "\n");
    });
  }

  // The parsed answer of a call made by the test itself; a refusal throws.
  async function command(cmd, args) {
    const line = await call(cmd, args);
    if (line.startsWith("OK ")) return JSON.parse(line.slice(3));
    throw new Error(cmd + " refusée : " + line);
  }

  function route(req, res) {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", async () => {
      let message;
      try {
        message = JSON.parse(body);
      } catch (err) {
        res.writeHead(400, { "Content-Type": "text/plain; charset=utf-8" });
        res.end("ERR " + JSON.stringify("appel illisible : " + err.message));
        return;
      }
      const answer = await call(message.cmd, message.args);
      res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" });
      res.end(answer);
    });
  }

  let stopped = null;
  function stop() {
    if (!stopped) {
      child.stdin.end();
      stopped = exited.then((status) => {
        fs.rmSync(home, { recursive: true, force: true });
        return Object.assign({}, status, { stderr });
      });
    }
    return stopped;
  }

  return { home, calls, call, command, route, routes: { [ROUTE]: route }, stop };
}

// Runs in the page before its own script: the desktop program's bridge,
// each call posted to the test server's route.
function backendBridge(route) {
  window.lumethHost = {
    core: {
      invoke(cmd, args) {
        return fetch(route, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ cmd, args: args === undefined ? {} : args }),
        })
          .then((response) => response.text())
          .then((line) => {
            if (line.startsWith("OK ")) return JSON.parse(line.slice(3));
            if (line.startsWith("ERR ")) throw JSON.parse(line.slice(4));
            throw "réponse illisible du back end : " + line;
          });
      },
    },
  };
}

const initScript = { fn: backendBridge, arg: ROUTE };

module.exports = { invokeProgram, startBackend, initScript, ROUTE };
