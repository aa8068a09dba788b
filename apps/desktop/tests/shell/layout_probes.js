// Measures taken in the page by the layout tests, in the program's own
// engine. Each probe gives back a list of faults written for a reader (empty
// when all holds). The text is run once in the page after it has loaded and
// leaves its probes on `layoutProbes`.
window.layoutProbes = (() => {
  const describe = (el) =>
    el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") + (el.classList.length ? "." + Array.from(el.classList).join(".") : "");

  const contentWidth = (el) => {
    const cs = getComputedStyle(el);
    return el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  };

  // The box whose width a word's line has: its nearest ancestor that is not
  // a plain inline box.
  const lineBox = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const display = getComputedStyle(e).display;
      if (display !== "inline" && display !== "contents") return e;
    }
    return document.body;
  };

  // How wide a word's column can be: the room of the region that holds it
  // (a table's wrapper, the lanes, a panel, a card, a dialog), since the
  // columns beside it could give way or the region fall to one column.
  const REGION = ".table-wrap, .lanes, .panel, .claim, .dossier-card, .empty-cta, dialog, .dock, .workspace, .welcome-paper, .topbar";
  const roomOf = (el) => {
    const region = el.closest(REGION);
    return contentWidth(region || lineBox(el));
  };

  // The blocks of long lists that the style sheet skips off screen are drawn
  // for the measure, so that every word has its place.
  const drawAll = () => {
    for (const el of document.querySelectorAll(
      "#overview-root .table-wrap, #assets-root > .asset-section, .mission-tile, .history > .panel, .action-item"
    ))
      el.style.contentVisibility = "visible";
  };

  // Each word spread over two lines or more, as a record for the test to
  // judge. A plain word (3 to 24 letters, with its apostrophes) is given
  // back whole, in lower case, with `at`, the number of its letters left on
  // the first line, and `hyphens`, its element's computed hyphenation: the
  // test asks the French patterns whether a hyphen may stand there. Any
  // other word is judged here: it may break anywhere when its token is
  // wider, on its own, than the room of its column, and otherwise only
  // after its hyphens, dashes and slashes (a line's ordinary breaks); a
  // fault comes back as a record with `fault`.
  const TOKEN = /\S+/gu;
  const WORD = /[^\-\u2010\u2011\u2013\u2014/·]+/gu;
  const EDGES = /^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu;
  const PLAIN = /^\p{L}[\p{L}\p{M}’']*$/u;
  const lineCount = (rects) => {
    const tops = rects.map((r) => r.top).sort((a, b) => a - b);
    let lines = 1;
    for (let i = 1; i < tops.length; i++) if (tops[i] - tops[i - 1] > 4) lines++;
    return lines;
  };
  const rectsOf = (node, start, end) => {
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    return Array.from(range.getClientRects()).filter((r) => r.width > 0.5);
  };
  // Where the word's second line starts: the first letter that stands on a
  // lower line than the word's first letter.
  const splitAt = (node, start, text) => {
    const first = rectsOf(node, start, start + 1)[0];
    let offset = 0;
    let letters = 0;
    for (const ch of text) {
      const r = rectsOf(node, start + offset, start + offset + ch.length)[0];
      if (first && r && r.top - first.top > 4) return letters;
      offset += ch.length;
      letters++;
    }
    return -1;
  };
  function splitWords(roots) {
    drawAll();
    const found = [];
    for (const root of roots) {
      if (!root) continue;
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        const parent = n.parentElement;
        if (!parent || parent.closest("svg, script, style, option, select, textarea, [hidden]")) continue;
        if (!/\S/.test(n.data)) continue;
        for (const t of n.data.matchAll(TOKEN)) {
          const rects = rectsOf(n, t.index, t.index + t[0].length);
          if (rects.length < 2 || lineCount(rects) < 2) continue;
          const width = rects.reduce((sum, r) => sum + r.width, 0);
          const room = roomOf(parent);
          for (const w of t[0].matchAll(WORD)) {
            const lead = w[0].match(/^[^\p{L}\p{N}]*/u)[0].length;
            const word = w[0].replace(EDGES, "");
            if (!word) continue;
            const start = t.index + w.index + lead;
            const parts = rectsOf(n, start, start + word.length);
            if (parts.length < 2 || lineCount(parts) < 2) continue;
            const where = Math.round(width) + " px in " + Math.round(room) + " px, " + describe(lineBox(parent));
            const letters = (word.match(/\p{L}/gu) || []).length;
            if (PLAIN.test(word) && letters >= 3 && letters <= 24) {
              const style = getComputedStyle(parent);
              found.push({ word: word.toLocaleLowerCase("fr"), at: splitAt(n, start, word),
                hyphens: style.hyphens || style.webkitHyphens, where });
            } else if (width <= room - 1) {
              found.push({ fault: "« " + word.slice(0, 40) + " » on " + lineCount(parts) + " lines (" + where + ")" });
            }
          }
        }
      }
    }
    return found;
  }

  const clips = (el) => {
    const cs = getComputedStyle(el);
    return cs.overflowX !== "visible";
  };

  // The areas that may scroll sideways by design: the tabs and the graph.
  const SIDEWAYS = ".spaces, .graph-root";

  // Every button and field inside the visible width of each area that clips
  // it, and no area scrolling sideways (the tabs and the graph aside); the
  // furthest right edge of a button is given back in `furthest`.
  function outOfReach(roots) {
    drawAll();
    const faults = [];
    let furthest = 0;
    for (const root of roots) {
      if (!root || !root.getClientRects().length) continue;
      for (const el of root.querySelectorAll("button, select, input, textarea")) {
        const r = el.getBoundingClientRect();
        if (!r.width || el.closest(SIDEWAYS)) continue;
        if (el.tagName === "BUTTON") furthest = Math.max(furthest, r.right);
        for (let box = el.parentElement; box; box = box.parentElement) {
          if (!clips(box)) continue;
          const b = box.getBoundingClientRect();
          const left = b.left + box.clientLeft;
          const right = left + box.clientWidth;
          if (r.right > right + 0.5 || r.left < left - 0.5) {
            faults.push((el.textContent || el.id || el.tagName).trim().slice(0, 30) + " at " + Math.round(r.left) + ".." + Math.round(r.right) + " outside " + describe(box) + " " + Math.round(left) + ".." + Math.round(right));
            break;
          }
        }
      }
      for (const box of [root, ...root.querySelectorAll("*")]) {
        if (box.closest(SIDEWAYS) || /^(INPUT|TEXTAREA|SELECT|OPTION)$/.test(box.tagName) || !clips(box)) continue;
        const cs = getComputedStyle(box);
        if (cs.textOverflow === "ellipsis" || box.classList.contains("sr-only")) continue;
        if (box.scrollWidth > box.clientWidth + 1)
          faults.push(describe(box) + " scrolls sideways by " + (box.scrollWidth - box.clientWidth) + " px");
      }
    }
    return { faults: faults.slice(0, 12), furthest: Math.round(furthest) };
  }

  const frames = (n) =>
    new Promise((resolve) => {
      const step = () => (n-- > 0 ? requestAnimationFrame(step) : setTimeout(resolve, 0));
      step();
    });
  const until = async (test, ms = 4000) => {
    for (let waited = 0; !test() && waited < ms; waited += 20) await new Promise((r) => setTimeout(r, 20));
    return test();
  };

  return { splitWords, outOfReach, frames, until };
})();
