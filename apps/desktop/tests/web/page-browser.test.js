// The page in Chromium without the desktop program's bridge: the home
// screen of browser mode, opening the demo, the chip and status bar, the
// tabs and the dock, the read-only notice, and the layout at small widths.
// Keeps a screenshot of the demo's Score space as a test artefact.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { launch } = require("./harness");

const READ_ONLY = "Disponible dans l’application Orvane Lumeth. Le mode navigateur est en lecture seule.";
const ARTIFACTS = process.env.LUMETH_ARTIFACTS || path.resolve(__dirname, "../../../../build-test/artifacts");

let h;
test.before(async () => {
  h = await launch();
});
test.after(async () => {
  if (h) await h.close();
});

async function openDemo(page) {
  await page.click('[data-open-dossier="demo"]');
  await page.waitForSelector("#app:not([hidden])");
}

const visible = (page, selector) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return !!el && el.getClientRects().length > 0;
}, selector);

test("the home screen in browser mode: the demo card only, and writes refused", async () => {
  const page = await h.open();
  const home = await page.evaluate(() => ({
    readonly: Array.from(document.querySelectorAll(".home-readonly")).map((p) => p.textContent),
    cards: Array.from(document.querySelectorAll("#home-dossiers .dossier-card")).map((c) => [
      c.className,
      c.querySelector("h3").textContent,
      c.querySelector("button").textContent,
      c.querySelector("button").dataset.openDossier,
    ]),
    empty: document.querySelectorAll(".home-empty").length,
    hint: document.getElementById("welcome-hint").hidden,
    focus: document.activeElement.id,
    newShown: !document.getElementById("btn-new-dossier").hidden,
  }));
  assert.deepEqual(home, {
    readonly: [
      "Mode navigateur : relecture en lecture seule du dossier de démonstration. Disponible dans l’application Orvane Lumeth pour créer votre propre dossier.",
    ],
    cards: [["dossier-card is-demo", "Atelier Corlis démo", "Relire la démo", "demo"]],
    empty: 0,
    hint: true,
    focus: "btn-new-dossier",
    newShown: true,
  });
  assert.equal(
    await page.textContent(".dossier-card.is-demo p"),
    "Dossier fictif de démonstration : un CLI imaginaire, aucune donnée client. Pour découvrir Lumeth sans rien saisir."
  );

  await page.click("#btn-new-dossier");
  const banner = await page.evaluate(() => {
    const b = document.getElementById("error-banner");
    return [b.className, b.getAttribute("role"), b.querySelector(".error-banner-msg").textContent, document.getElementById("live").textContent];
  });
  assert.deepEqual(banner, ["error-banner is-info", "alert", READ_ONLY, READ_ONLY]);
  assert.equal(await page.evaluate(() => document.querySelectorAll("dialog[open]").length), 0, "no dialog opens");
  await page.click(".error-banner-close");
  assert.equal(await visible(page, "#error-banner"), false);
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("opening the demo: the Score space, the chip, the status bar and the tabs", async () => {
  const page = await h.open();
  await openDemo(page);
  const frame = await page.evaluate(() => ({
    welcome: document.getElementById("welcome").hidden,
    shown: Array.from(document.querySelectorAll("section.space")).filter((s) => !s.hidden).map((s) => s.id),
    chip: [document.getElementById("dossier-chip").textContent, document.getElementById("dossier-chip").title],
    rename: document.getElementById("btn-rename-dossier").hidden,
    status: document.getElementById("status-left").textContent,
    tabs: Array.from(document.querySelectorAll("nav.spaces .space-btn")).map((b) => [
      b.dataset.space,
      b.querySelector(".space-n").textContent,
      b.textContent,
      b.getAttribute("aria-current"),
    ]),
    focus: document.activeElement.textContent,
    live: document.getElementById("live").textContent,
    onboarding: document.getElementById("onboarding").hidden,
  }));
  assert.deepEqual(frame, {
    welcome: true,
    shown: ["space-overview"],
    chip: ["Atelier Corlis · démo · relecture", "Dossier de démonstration fictif"],
    rename: true,
    status: "Atelier Corlis (démo) · relecture · 462/1000",
    tabs: [
      ["overview", "1", "1 Score", "page"],
      ["assets", "2", "2 Dossier", "false"],
      ["deps", "3", "3 Carte", "false"],
      ["exercises", "4", "4 Épreuve", "false"],
      ["actions", "5", "5 Actions", "false"],
      ["transmission", "6", "6 Pack", "false"],
    ],
    focus: "Score de reprise",
    live: "Dossier Atelier Corlis ouvert.",
    onboarding: true,
  });

  const score = await page.evaluate(() => {
    const root = document.getElementById("overview-root");
    return {
      total: root.querySelector(".score-hero .score-total").textContent,
      tone: root.querySelector(".score-hero").className,
      captions: Array.from(root.querySelectorAll(".score-caption")).map((p) => p.textContent),
      axes: Array.from(root.querySelectorAll(".score-axis-head")).map((a) => a.textContent),
      tiles: Array.from(root.querySelectorAll(".mission-tile")).map((t) => [t.dataset.id, t.querySelector(".score-mini").textContent, t.classList.contains("is-selected")]),
      table: root.querySelector(".panel-head h2").textContent,
      rows: Array.from(root.querySelectorAll(".mission-list tbody tr")).map((r) => Array.from(r.cells).map((c) => c.textContent)),
      lists: Array.from(root.querySelectorAll("section.panel > h2")).map((x) => x.textContent),
      ring: root.querySelector(".score-hero svg .value").getAttribute("stroke-dasharray"),
    };
  });
  assert.equal(score.total, "462/1000");
  assert.equal(score.tone, "score-hero tone-mid");
  assert.deepEqual(score.captions, ["Moyenne des missions. Ça note la mission, pas la personne.", "1 mission sur 6 reprise avec succès"]);
  assert.deepEqual(score.axes, ["Dossier160/200", "Carte93/200", "Épreuve33/200", "Preuve75/200", "Relais77/200"]);
  assert.deepEqual(score.tiles.map((t) => t[1]), ["420/1000", "780/1000", "310/1000", "420/1000", "420/1000", "420/1000"]);
  assert.deepEqual(score.tiles[0], ["cap_publish", "420/1000", true]);
  assert.equal(score.table, "Les 6 missions sélectionnées");
  assert.deepEqual(score.rows[2], [
    "Faire reprendre la maintenance",
    "310",
    "Une autre personne que le créateur corrige et publie un correctif.",
    "Observé",
    "Blocage sur un accès (compte GitHub personnel).",
  ]);
  assert.deepEqual(score.lists, ["Blocages ouverts", "Dépendances critiques non vérifiées"]);
  assert.equal(score.ring, "188.7 219.7");

  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, "score-demo.png") });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("tabs, the dock and back to the home screen", async () => {
  const page = await h.open();
  await openDemo(page);
  await page.click('nav.spaces .space-btn[data-space="deps"]');
  const deps = await page.evaluate(() => ({
    shown: Array.from(document.querySelectorAll("section.space")).filter((s) => !s.hidden).map((s) => s.id),
    current: document.querySelector('.space-btn[aria-current="page"]').dataset.space,
    focus: document.activeElement.textContent,
    live: document.getElementById("live").textContent,
  }));
  assert.deepEqual(deps, { shown: ["space-deps"], current: "deps", focus: "Dépendances", live: "Carte" });

  const width = () => page.evaluate(() => document.getElementById("workspace").getBoundingClientRect().width);
  const open = await width();
  await page.click("#btn-sorbine");
  assert.equal(await page.getAttribute("#btn-sorbine", "aria-expanded"), "false");
  assert.equal(await page.evaluate(() => document.getElementById("app").classList.contains("dock-closed")), true);
  assert.equal(await visible(page, "#sorbine"), false);
  assert.equal(await width(), 1280, "the workspace takes the whole width");
  await page.click("#btn-sorbine");
  assert.equal(await width(), open);
  await page.click("#btn-sorbine-close");
  assert.equal(await page.getAttribute("#btn-sorbine", "aria-expanded"), "false");

  await page.click("#btn-switch-dossier");
  await page.waitForSelector("#welcome:not([hidden])");
  assert.equal(await page.evaluate(() => document.getElementById("app").hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "btn-new-dossier");
  assert.equal(await page.textContent("#live"), "Dossier fermé. Choisissez un dossier.");
  assert.equal(await page.textContent('[data-open-dossier="demo"]'), "Relire la démo");

  // Opening again starts on the Score space with the dock as the user left it.
  await openDemo(page);
  assert.deepEqual(
    await page.evaluate(() => [Array.from(document.querySelectorAll("section.space")).filter((s) => !s.hidden).map((s) => s.id), document.getElementById("app").className]),
    [["space-overview"], "app dock-closed"]
  );
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("at the minimum window width: two rows of top bar, no key reminder, the dock over the workspace", async () => {
  const page = await h.open({ viewport: { width: 1024, height: 680 } });
  await openDemo(page);
  const layout = await page.evaluate(() => {
    const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
    const topbar = rect(".topbar");
    return {
      tabsBelowBrand: rect("nav.spaces").top >= rect(".brand").bottom,
      keys: getComputedStyle(document.getElementById("status-keys")).display,
      dockTop: Math.round(rect("#sorbine").top) === Math.round(topbar.bottom),
      dockRight: Math.round(rect("#sorbine").right) === window.innerWidth,
      workspace: rect("#workspace").width,
      pageScroll: document.documentElement.scrollHeight <= window.innerHeight,
    };
  });
  assert.deepEqual(layout, { tabsBelowBrand: true, keys: "none", dockTop: true, dockRight: true, workspace: 1024, pageScroll: true });
  // A long name is cut in the chip and leaves every top-bar button in the window.
  await page.evaluate(() => {
    document.getElementById("dossier-chip").textContent = "Association intercommunale des ateliers de réparation ".repeat(3);
  });
  const fits = await page.evaluate(() => {
    const chip = document.getElementById("dossier-chip");
    return {
      cut: chip.scrollWidth > chip.clientWidth && getComputedStyle(chip).textOverflow === "ellipsis",
      inside: Array.from(document.querySelectorAll(".top-meta button:not([hidden])")).every((b) => b.getBoundingClientRect().right <= window.innerWidth),
    };
  });
  assert.deepEqual(fits, { cut: true, inside: true });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

// The chip keeps its rule (its text's width, up to 13rem, 9rem at 1360 px or
// less) and the same width on every space, whichever tab is current (bold):
// the six tabs are always whole, within their row and the window; the chip
// gives way first, down to 4rem, standing then at the start of the
// right-hand group, and the top bar takes two rows when that is not enough.
// Every top-bar button stays in the window. `host` shows what a dossier of
// the application adds: the rename button and a longer name.
test("the chip keeps its rule on every space; it gives way before any tab", async () => {
  const cases = [
    [1180, false],
    [1280, false],
    [1280, true],
    [1361, false],
    [1361, true],
    [1440, true],
    [1600, true],
  ];
  for (const [width, host] of cases) {
    const page = await h.open({ viewport: { width, height: 760 } });
    await openDemo(page);
    const fit = await page.evaluate(async (asHost) => {
      if (asHost) {
        document.getElementById("btn-rename-dossier").hidden = false;
        document.getElementById("dossier-chip").textContent = "Association intercommunale des ateliers de réparation";
      }
      // The top bar takes its form once the page has laid it out.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const nav = document.querySelector("nav.spaces");
      const chip = document.getElementById("dossier-chip");
      const rule = window.innerWidth > 1360 ? 208 : 144;
      const text = document.createRange();
      text.selectNodeContents(chip);
      const style = getComputedStyle(chip);
      const natural = text.getBoundingClientRect().width + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + 2;
      const widths = new Set();
      let whole = true;
      for (const tab of nav.querySelectorAll(".space-btn")) {
        tab.click();
        widths.add(Math.round(document.getElementById("dossier-chip").getBoundingClientRect().width * 10));
        const row = nav.getBoundingClientRect();
        const left = row.left + nav.clientLeft;
        for (const each of nav.querySelectorAll(".space-btn")) {
          const r = each.getBoundingClientRect();
          if (r.left < left - 0.5 || r.right > left + nav.clientWidth + 0.5 || r.right > window.innerWidth + 0.5) whole = false;
        }
      }
      const box = chip.getBoundingClientRect();
      const gaveWay = box.left <= document.querySelector(".top-meta").getBoundingClientRect().left + 0.5 && box.width >= 63.5;
      return {
        tabs: nav.querySelectorAll(".space-btn").length,
        tabsWhole: whole,
        buttons: Array.from(document.querySelectorAll(".top-meta button:not([hidden])")).every((b) => b.getBoundingClientRect().right <= window.innerWidth),
        chipRule: gaveWay || Math.abs(box.width - Math.min(rule, natural)) <= 1,
        sameOnEverySpace: widths.size === 1,
      };
    }, host);
    assert.deepEqual(
      fit,
      { tabs: 6, tabsWhole: true, buttons: true, chipRule: true, sameOnEverySpace: true },
      width + (host ? " with a dossier of the application" : "")
    );
    await page.context().close();
  }
});

// Only a window too narrow for the six tabs on their own row scrolls them:
// the scrollbar is not hidden, and the current tab, reached by its key, is
// brought into view.
test("tabs that must scroll keep their scrollbar and the current tab in view", async () => {
  const page = await h.open({ viewport: { width: 420, height: 700 } });
  await openDemo(page);
  await page.keyboard.press("6");
  const shown = await page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const nav = document.querySelector("nav.spaces");
    const tab = nav.querySelector('.space-btn[aria-current="page"]').getBoundingClientRect();
    const row = nav.getBoundingClientRect();
    const left = row.left + nav.clientLeft;
    return {
      current: nav.querySelector('.space-btn[aria-current="page"]').dataset.space,
      scrolls: nav.scrollWidth > nav.clientWidth,
      scrollbar: getComputedStyle(nav).scrollbarWidth !== "none",
      inView: tab.left >= left - 0.5 && tab.right <= left + nav.clientWidth + 0.5,
    };
  });
  assert.deepEqual(shown, { current: "transmission", scrolls: true, scrollbar: true, inView: true });
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});

test("the banner lies above the workspace and the dock; a modal dialog covers it", async () => {
  const page = await h.open({ viewport: { width: 1024, height: 680 } });
  await openDemo(page);
  await page.evaluate(() => showInfo("Essai de la bannière, assez long pour passer sous le volet de Sorbine à droite de l’écran."));
  const topAt = (x, y) => page.evaluate(([px, py]) => {
    const el = document.elementFromPoint(px, py);
    return el ? (el.closest("#error-banner") ? "banner" : el.closest("dialog") ? "dialog" : el.tagName) : null;
  }, [x, y]);
  const box = await page.evaluate(() => {
    const r = document.getElementById("error-banner").getBoundingClientRect();
    return { left: r.left + 4, right: r.right - 4, y: (r.top + r.bottom) / 2 };
  });
  assert.equal(await topAt(box.left, box.y), "banner");
  assert.equal(await topAt(box.right, box.y), "banner", "above the dock, which covers the right side at this width");
  await page.evaluate(() => document.getElementById("dlg-confirm").showModal());
  assert.notEqual(await topAt(box.left, box.y), "banner");
  await page.keyboard.press("Escape");
  assert.deepEqual(await h.problems(page), []);
  await page.context().close();
});
