// Loads a fresh copy of the page script under Node (its own page state and
// demo fixture), with or without a stub of the desktop program's bridge.
"use strict";

const path = require("node:path");

// Dates are shown in the page's local time: the tests read them in Paris.
process.env.TZ = "Europe/Paris";

const APP = path.resolve(__dirname, "../../src/app.js");

function loadApp() {
  delete require.cache[APP];
  return require(APP);
}

// A bridge whose answers come from `answers` (a value, or a function of the
// arguments); the calls are logged; a command listed in `rejects` fails.
function installBridge(answers = {}, rejects = {}) {
  const calls = [];
  globalThis.lumethHost = {
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        if (Object.prototype.hasOwnProperty.call(rejects, cmd)) return Promise.reject(rejects[cmd]);
        if (!Object.prototype.hasOwnProperty.call(answers, cmd)) return Promise.reject("Command " + cmd + " not found");
        const a = answers[cmd];
        return Promise.resolve(typeof a === "function" ? a(args) : JSON.parse(JSON.stringify(a)));
      },
    },
  };
  return calls;
}

function removeBridge() {
  delete globalThis.lumethHost;
}

module.exports = { loadApp, installBridge, removeBridge };
