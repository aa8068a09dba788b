// The test server of the page tests: serves the three front-end files of
// the application from apps/desktop/src under the application's exact
// content-security policy, on a free port of the loopback interface.
// Extra routes (for instance a bridge to a real back end) can be added
// through the `routes` option: a map from path to a request handler.
"use strict";

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");

const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";
const SRC = path.resolve(__dirname, "../../src");

const FILES = {
  "/index.html": { file: "index.html", type: "text/html; charset=utf-8" },
  "/app.js": { file: "app.js", type: "text/javascript; charset=utf-8" },
  "/styles.css": { file: "styles.css", type: "text/css; charset=utf-8" },
};

function startServer(options = {}) {
  const routes = options.routes || {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const route = routes[url.pathname];
    if (route) {
      route(req, res);
      return;
    }
    const entry = FILES[url.pathname === "/" ? "/index.html" : url.pathname];
    if (!entry || req.method !== "GET") {
      res.writeHead(404, { "Content-Type": "text/plain; charset=utf-8", "Content-Security-Policy": CSP });
      res.end("introuvable");
      return;
    }
    fs.readFile(path.join(SRC, entry.file), (err, body) => {
      if (err) {
        res.writeHead(500, { "Content-Type": "text/plain; charset=utf-8" });
        res.end(String(err));
        return;
      }
      res.writeHead(200, {
        "Content-Type": entry.type,
        "Content-Security-Policy": CSP,
        "Cache-Control": "no-store",
      });
      res.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({
        url: "http://127.0.0.1:" + port + "/index.html",
        origin: "http://127.0.0.1:" + port,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}

module.exports = { startServer, CSP };
