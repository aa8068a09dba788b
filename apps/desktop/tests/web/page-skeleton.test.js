// The static page in Chromium: every id once, the fourteen dialogs, the
// accessibility attributes, the hidden attribute against class displays,
// and the page's content-security policy.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("./harness");
const { CSP } = require("./server");

const IDS = `welcome welcome-product welcome-sub gold-rule welcome-local promises welcome-lead home-title btn-new-dossier home-dossiers welcome-hint app dossier-chip
brand-name brand-sub btn-rename-dossier btn-switch-dossier btn-chair btn-sorbine workspace onboarding space-overview space-assets
space-deps space-exercises space-actions space-transmission overview-root assets-root deps-toolbar deps-outcome
graph-reveal graph-root graph-table exercises-root actions-root transmission-root sorbine btn-sorbine-close
sorbine-acts sorbine-root status-left status-keys live
dlg-chair form-chair dlg-complete form-complete verifier-note dlg-retry form-retry retry-situation
dlg-interrupt form-interrupt interrupt-reason
dlg-dossier-new form-dossier-new dossier-error dossier-name
dlg-dossier-rename form-dossier-rename dossier-rename-error dossier-rename-input
dlg-mission form-mission mission-title mission-error mission-lossy mission-name mission-result mission-quality
mission-delay mission-delay-unit mission-validator mission-dashboard dep-groups btn-add-group mission-submit
dlg-role form-role role-title role-error role-name role-responsibility role-availability role-relay role-access role-creator
dlg-know-how form-know-how know-how-title know-how-error know-how-name know-how-method know-how-decisions
know-how-exceptions know-how-examples know-how-conditions know-how-availability
dlg-digital-asset form-digital-asset digital-asset-title digital-asset-error digital-asset-name digital-asset-kind
digital-asset-version digital-asset-locator digital-asset-availability
dlg-tech-dep form-tech-dep tech-dep-title tech-dep-error tech-dep-name tech-dep-vendor tech-dep-licence
tech-dep-availability tech-dep-authorization tech-dep-critical
dlg-document form-document document-title document-error document-name document-locator document-availability
dlg-proof form-proof proof-subject proof-error proof-note
dlg-confirm form-confirm confirm-title confirm-text confirm-error confirm-submit`.split(/\s+/);

const DIALOGS = [
  ["dlg-chair", "Qui s’assoit ?", "dialog", null],
  ["dlg-complete", "Constater le résultat", "dialog", null],
  ["dlg-retry", "Nouvelle tentative", "dialog", null],
  ["dlg-interrupt", "Interrompre l’exercice", "dialog", null],
  ["dlg-dossier-new", "Nouveau dossier", null, "dossier-error"],
  ["dlg-dossier-rename", "Renommer le dossier", null, "dossier-rename-error"],
  ["dlg-mission", "Nouvelle mission", null, "mission-error"],
  ["dlg-role", "Nouveau rôle", null, "role-error"],
  ["dlg-know-how", "Nouveau savoir-faire", null, "know-how-error"],
  ["dlg-digital-asset", "Nouvel actif numérique", null, "digital-asset-error"],
  ["dlg-tech-dep", "Nouvelle dépendance technique", null, "tech-dep-error"],
  ["dlg-document", "Nouveau document", null, "document-error"],
  ["dlg-proof", "Qualifier une preuve", null, "proof-error"],
  ["dlg-confirm", "Supprimer ?", null, "confirm-error"],
];

let h;
let page;
test.before(async () => {
  h = await launch();
  page = await h.open();
});
test.after(async () => {
  if (h) await h.close();
});

test("the page source holds no inline script and no event attribute", () => {
  const html = fs.readFileSync(path.resolve(__dirname, "../../src/index.html"), "utf8");
  const scripts = Array.from(html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g), (m) => [m[1].trim(), m[2]]);
  assert.deepEqual(scripts, [['src="app.js" defer', ""]]);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, "no on* attribute");
  assert.doesNotMatch(html, /<img\b/i, "no image");
});

test("every named element exists exactly once, in the document's order of regions", async () => {
  const found = await page.evaluate((ids) => ids.map((id) => document.querySelectorAll("#" + CSS.escape(id)).length), IDS);
  const wrong = IDS.filter((id, i) => found[i] !== 1);
  assert.deepEqual(wrong, []);
  const duplicates = await page.evaluate(() => {
    const seen = {};
    for (const el of document.querySelectorAll("[id]")) seen[el.id] = (seen[el.id] || 0) + 1;
    return Object.keys(seen).filter((k) => seen[k] > 1);
  });
  assert.deepEqual(duplicates, []);
  const body = await page.evaluate(() =>
    Array.from(document.body.children)
      .filter((el) => el.id !== "error-banner")
      .map((el) => el.id || el.className || el.tagName.toLowerCase())
  );
  assert.deepEqual(body, ["skip-link", "welcome", "app", ...DIALOGS.map((d) => d[0]), "live", "script"]);
  const sections = await page.evaluate(() =>
    Array.from(document.querySelectorAll("section.space")).map((s) => [s.id, s.dataset.space, s.hidden, s.querySelector(".page-head h1").tabIndex])
  );
  assert.deepEqual(sections, [
    ["space-overview", "overview", false, -1],
    ["space-assets", "assets", true, -1],
    ["space-deps", "deps", true, -1],
    ["space-exercises", "exercises", true, -1],
    ["space-actions", "actions", true, -1],
    ["space-transmission", "transmission", true, -1],
  ]);
  assert.equal(await page.getAttribute("script[src]", "src"), "app.js");
  assert.equal(await page.evaluate(() => document.querySelector("script[src]").defer), true);
  assert.equal(await page.title(), "Orvane Lumeth");
  assert.equal(await page.getAttribute("html", "lang"), "fr");
  assert.equal(await page.getAttribute('meta[name="viewport"]', "content"), "width=device-width, initial-scale=1");
});

test("the fourteen dialogs: one form, their title, a cancel button naming the dialog, hidden error lines", async () => {
  const dialogs = await page.evaluate(() =>
    Array.from(document.querySelectorAll("dialog")).map((d) => {
      const forms = d.querySelectorAll("form");
      const form = forms[0];
      const cancel = Array.from(d.querySelectorAll("[data-close-dlg]"));
      const errors = Array.from(d.querySelectorAll(".form-error"));
      return {
        id: d.id,
        cls: d.className,
        forms: forms.length,
        title: d.querySelector("h2").textContent,
        method: form.getAttribute("method"),
        novalidate: form.noValidate,
        cancel: cancel.map((b) => [b.dataset.closeDlg, b.textContent, b.type, b.className, b.parentElement.className]),
        errors: errors.map((e) => [e.id, e.getAttribute("role"), e.hidden]),
      };
    })
  );
  assert.equal(dialogs.length, 14);
  DIALOGS.forEach(([id, title, method, errorLine], i) => {
    const d = dialogs[i];
    assert.equal(d.id, id);
    assert.equal(d.cls, ["dlg-mission", "dlg-know-how"].includes(id) ? "dlg dlg-wide" : "dlg", id);
    assert.equal(d.forms, 1, id);
    assert.equal(d.title, title, id);
    assert.equal(d.method, method, id);
    assert.equal(d.novalidate, method === null, id);
    assert.deepEqual(d.cancel, [[id, "Annuler", "button", "btn btn-ghost", "dlg-actions"]], id);
    assert.deepEqual(d.errors, errorLine ? [[errorLine, "alert", true]] : [], id);
  });
  const chair = await page.evaluate(() =>
    Array.from(document.querySelectorAll("#form-chair .chair-picks button")).map((b) => [b.type, b.value, b.className, b.querySelector("strong").textContent])
  );
  assert.deepEqual(chair, [
    ["submit", "relay", "chair-pick", "Relais"],
    ["submit", "verifier", "chair-pick alt", "Vérificateur"],
  ]);
  const availability = await page.evaluate(() =>
    ["role", "know-how", "digital-asset", "tech-dep", "document"].map((f) =>
      Array.from(document.getElementById(f + "-availability").options).map((o) => o.value + " " + o.text).join(", ")
    )
  );
  for (const line of availability) assert.equal(line, "available Disponible, unavailable Indisponible, unknown Inconnue");
  assert.equal(await page.textContent("#proof-subject"), "—");
  assert.equal(await page.getAttribute("#mission-lossy", "role"), "status");
  assert.equal(await page.evaluate(() => document.getElementById("mission-lossy").hidden), true);
  assert.equal(await page.evaluate(() => document.getElementById("role-access").multiple && document.getElementById("role-access").size), 5);
  assert.equal(await page.evaluate(() => document.querySelector('input[name="dossier-template"]:checked').value), "tpe_starter");
});

test("accessibility attributes of the frame", async () => {
  const attrs = await page.evaluate(() => {
    const a = (sel, name) => document.querySelector(sel).getAttribute(name);
    return {
      skip: [a(".skip-link", "href"), document.querySelector(".skip-link").textContent],
      marks: Array.from(document.querySelectorAll(".brand-mark, .gold-rule")).map((m) => m.getAttribute("aria-hidden")),
      nav: a("nav.spaces", "aria-label"),
      dockButton: [a("#btn-sorbine", "aria-controls"), a("#btn-sorbine", "aria-expanded")],
      dock: a("#sorbine", "aria-label"),
      close: [a("#btn-sorbine-close", "aria-label"), document.getElementById("btn-sorbine-close").textContent],
      graph: [a("#graph-root", "role"), a("#graph-root", "aria-label")],
      live: [a("#live", "aria-live"), a("#live", "class"), document.getElementById("live").textContent],
      cards: [a("#home-dossiers", "aria-labelledby"), a("#home-dossiers", "aria-live")],
      workspace: [document.getElementById("workspace").tagName, a("#workspace", "tabindex")],
      keys: [document.getElementById("status-keys").textContent, document.querySelectorAll("#status-keys kbd").length],
      rename: document.getElementById("btn-rename-dossier").hidden,
    };
  });
  assert.deepEqual(attrs, {
    skip: ["#workspace", "Aller au contenu"],
    marks: ["true", "true", "true"],
    nav: "Espaces",
    dockButton: ["sorbine", "true"],
    dock: "Sorbine, analyste contextuelle",
    close: ["Fermer Sorbine", "Fermer"],
    graph: ["img", "Graphe de dépendances de la mission"],
    live: ["polite", "sr-only", ""],
    cards: ["home-title", "polite"],
    workspace: ["MAIN", "-1"],
    keys: ["1–6 espaces · I P A exercice · S Sorbine", 6],
    rename: true,
  });
});

test("the hidden attribute wins over a class's own display", async () => {
  const displays = await page.evaluate(() => {
    const split = document.querySelector(".deps-split");
    document.getElementById("app").hidden = false;
    document.getElementById("space-deps").hidden = false;
    const shown = getComputedStyle(split).display;
    split.hidden = true;
    const error = document.getElementById("role-error");
    const banner = document.createElement("div");
    banner.className = "error-banner";
    banner.hidden = true;
    document.body.appendChild(banner);
    const result = [shown, getComputedStyle(split).display, getComputedStyle(error).display, getComputedStyle(banner).display];
    banner.remove();
    split.hidden = false;
    document.getElementById("space-deps").hidden = true;
    document.getElementById("app").hidden = true;
    return result;
  });
  assert.deepEqual(displays, ["flex", "none", "none", "none"]);
});

test("the policy: served exactly, inline scripts blocked, style attributes and data images allowed", async () => {
  const response = await page.request.get(h.server.url);
  assert.equal(response.headers()["content-security-policy"], CSP);
  assert.equal(CSP.length, 93);
  const result = await page.evaluate(async () => {
    window.__inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true;";
    document.body.appendChild(s);
    const div = document.createElement("div");
    div.setAttribute("style", "width: 37px");
    document.body.appendChild(div);
    const width = div.getBoundingClientRect().width;
    const img = new Image();
    const loaded = await new Promise((resolve) => {
      img.onload = () => resolve(true);
      img.onerror = () => resolve(false);
      img.src = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
    });
    await new Promise((r) => setTimeout(r, 50));
    s.remove();
    div.remove();
    return { ran: window.__inlineRan, width, loaded, problems: window.__problems.splice(0) };
  });
  assert.equal(result.ran, false);
  assert.equal(result.width, 37);
  assert.equal(result.loaded, true);
  assert.equal(result.problems.length, 1, "the recorder saw the blocked inline script");
  assert.match(result.problems[0], /^csp: script-src/);
  assert.deepEqual(await h.problems(page), []);
});
