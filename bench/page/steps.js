// The page benchmark's steps, run inside the page itself so that Chromium and
// WebKitGTK go through exactly the same gestures: the host evaluates this file
// once (it defines window.__pageBench), then asks for each step in turn with
// `await __pageBench.step(name)` and gets back its figures.
//
// A step clicks what a user would click (the dossier's card, a space's tab,
// a button, a select), then waits until the page has settled: no call of the
// bridge pending, the step's own sign shown (an announcement, a space on
// screen), and the layout done. Its wall time runs from the gesture to that
// point; the bridge time is the time during which at least one call of the
// page's `invoke` was waiting for its answer; the page time is the rest.
// What a step needs first (the right space, an open dialog) is done before
// its clock starts, and every step starts after a frame has been drawn.
(() => {
  if (window.__pageBench) return;

  const now = () => performance.now();
  const bridge = { active: 0, since: 0, spent: 0, calls: 0, waiters: [] };

  // The page's one way to the back end, wrapped to time every call.
  const pageInvoke = window.invoke;
  if (typeof pageInvoke !== "function") throw new Error("the page has no global invoke()");
  const leave = () => {
    bridge.active -= 1;
    if (bridge.active === 0) {
      bridge.spent += now() - bridge.since;
      for (const wake of bridge.waiters.splice(0)) wake();
    }
  };
  window.invoke = function (command, args) {
    if (bridge.active === 0) bridge.since = now();
    bridge.active += 1;
    bridge.calls += 1;
    let answer;
    try {
      answer = pageInvoke(command, args);
    } catch (failure) {
      leave();
      throw failure;
    }
    return Promise.resolve(answer).then(
      (value) => {
        leave();
        return value;
      },
      (failure) => {
        leave();
        throw failure;
      }
    );
  };

  // One turn of the event loop, without the clamping of nested timers.
  const turn = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  const frame = () =>
    new Promise((resolve) => {
      const fallback = setTimeout(resolve, 200);
      requestAnimationFrame(() => {
        clearTimeout(fallback);
        setTimeout(resolve, 0);
      });
    });
  const idle = () => (bridge.active === 0 ? Promise.resolve() : new Promise((resolve) => bridge.waiters.push(resolve)));

  // Until no call is pending over two turns and `done` holds.
  async function settle(done, what) {
    const deadline = now() + 15 * 60 * 1000;
    for (;;) {
      await idle();
      await turn();
      if (bridge.active > 0) continue;
      await turn();
      if (bridge.active > 0) continue;
      if (done()) return;
      if (now() > deadline) throw new Error(what + ": the page never settled");
      await frame();
    }
  }

  const $ = (id) => document.getElementById(id);
  const one = (selector) => {
    const el = document.querySelector(selector);
    if (!el) throw new Error("nothing matches " + selector);
    return el;
  };
  const live = () => ($("live") ? $("live").textContent : "");
  const shown = (space) => {
    const section = $("space-" + space);
    return !!section && !section.hidden && section.getClientRects().length > 0;
  };
  const SPACES = [
    ["assets", "Dossier", "assets-root"],
    ["deps", "Carte", "deps-toolbar"],
    ["exercises", "Épreuve", "exercises-root"],
    ["actions", "Actions", "actions-root"],
    ["transmission", "Pack", "transmission-root"],
    ["overview", "Score", "overview-root"],
  ];
  const tab = (space) => one('nav.spaces .space-btn[data-space="' + space + '"]');
  const spaceDrawn = (space, root) => () => shown(space) && !!$(root) && $(root).childElementCount > 0;
  async function goTo(space) {
    if (shown(space)) return;
    tab(space).click();
    await settle(() => shown(space), "showing " + space);
  }

  const EDITED_SUFFIX = " (modifié)";
  let selected = "";

  // name -> { prepare, act, done, check }
  const STEPS = new Map();
  STEPS.set("ouverture", {
    act: () => one('#home-dossiers [data-open-dossier]:not([data-open-dossier="demo"])').click(),
    done: () => shown("overview") && $("overview-root").childElementCount > 0 && / ouvert\.$/.test(live()),
  });
  for (const [space, label, root] of SPACES) {
    STEPS.set("espace " + label, { act: () => tab(space).click(), done: spaceDrawn(space, root) });
  }
  STEPS.set("modification : dialogue", {
    prepare: () => goTo("assets"),
    act: () => one('#assets-root [data-edit][data-family="know_how"]').click(),
    done: () => $("dlg-know-how").open,
  });
  STEPS.set("modification", {
    prepare: async () => {
      if (!$("dlg-know-how").open) throw new Error("the know-how dialog is not open");
      $("know-how-name").value += EDITED_SUFFIX;
    },
    act: () => one('#form-know-how [type="submit"]').click(),
    done: () => !$("dlg-know-how").open && live() === "Modification enregistrée.",
    check: () => $("assets-root").textContent.includes(EDITED_SUFFIX) || "the edited name is not shown",
  });
  STEPS.set("sélection", {
    prepare: async () => {
      await goTo("deps");
      const select = one("#sel-capability");
      selected = select.options[Math.floor(select.options.length / 2)].value;
    },
    act: () => {
      const select = one("#sel-capability");
      select.value = selected;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    },
    done: () => true,
    check: () => one("#sel-capability").value === selected || "another mission is selected",
  });
  STEPS.set("début d’exercice", {
    prepare: async () => {
      await goTo("exercises");
      one("#btn-start-ex").click();
      await settle(() => $("dlg-chair").open, "the chair dialog");
    },
    act: () => one('#dlg-chair .chair-pick[value="relay"]').click(),
    done: () => live() === "Le relais s’assoit. Le créateur se tait.",
  });
  STEPS.set("signal", {
    act: () => one('#exercises-root [data-signal="cannot_find_info"]').click(),
    done: () => live() === "Je ne trouve pas cette information",
    check: () => $("exercises-root").textContent.includes("Je ne trouve pas cette information") || "the signal is not in the journal",
  });

  async function step(name) {
    const s = STEPS.get(name);
    if (!s) throw new Error("no step " + name);
    if (s.prepare) await s.prepare();
    await settle(() => true, name + " (before)");
    await frame();
    await frame();
    if ($("live")) $("live").textContent = "";
    const calls = bridge.calls;
    const spent = bridge.spent;
    const start = now();
    s.act();
    await settle(s.done, name);
    void document.documentElement.offsetHeight;
    const wall = now() - start;
    const problem = s.check ? s.check() : true;
    if (problem !== true) throw new Error(name + ": " + problem);
    const bridgeMs = bridge.spent - spent;
    return {
      step: name,
      wall_ms: wall,
      bridge_ms: bridgeMs,
      page_ms: wall - bridgeMs,
      calls: bridge.calls - calls,
      elements: document.getElementsByTagName("*").length,
    };
  }

  window.__pageBench = { plan: () => Array.from(STEPS.keys()), step };
})();
