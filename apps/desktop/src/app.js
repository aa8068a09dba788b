/*
 * Orvane Lumeth: the script of the application page.
 *
 * One classic script, no framework and no build step, so that the page runs
 * unchanged under its content-security policy (scripts from the own origin
 * only, nothing inline). It keeps everything it knows in one page record,
 * `state`, reaches the back end through one operation, `invoke`, and reads
 * every answer through tolerant readers before anything is drawn. Without
 * the desktop program's bridge the page runs read-only on a built-in demo
 * dossier (browser mode).
 *
 * The sections below follow the page: constants, page state, small helpers,
 * labels and formatting, the command bridge, the result readers, browser
 * mode, dossier loading and the home screen, the frame and the Score space,
 * one section per other space and the assistant dock, the selection and
 * exercise actions, the dialogs, event binding with the keyboard and the
 * page start. The pure functions touch no DOM, so Node can load this file
 * and test them; the page starts only where a document exists.
 */
"use strict";

/* ======================================================================
 * Constants: the six spaces, the participant signals, browser-mode texts.
 * ====================================================================== */

const SPACES = [
  { n: 1, id: "overview", label: "Score" },
  { n: 2, id: "assets", label: "Dossier" },
  { n: 3, id: "deps", label: "Carte" },
  { n: 4, id: "exercises", label: "Épreuve" },
  { n: 5, id: "actions", label: "Actions" },
  { n: 6, id: "transmission", label: "Pack" },
];

const SIGNAL_KIND = {
  cannot_find_info: { label: "Je ne trouve pas cette information", fallback: "cette information" },
  procedure_mismatch: { label: "La procédure ne correspond pas", fallback: "la procédure publiée" },
  must_ask_creator: { label: "Je dois demander une décision au créateur", fallback: "une décision du créateur" },
};

const APP_ONLY_MESSAGE = "Disponible dans l’application Orvane Lumeth";
const READ_ONLY_SUFFIX = ". Le mode navigateur est en lecture seule.";
const DEMO_ONLY_SUFFIX = ". Le mode navigateur ne connaît que la démo.";

// The commands that would change a dossier: browser mode refuses them all.
const WRITE_COMMANDS = [
  "dossier_create",
  "dossier_create_tpe_starter",
  "dossier_rename",
  "capability_upsert",
  "capability_delete",
  "capability_set_selected",
  "role_upsert",
  "know_how_upsert",
  "digital_asset_upsert",
  "technical_dependency_upsert",
  "document_upsert",
  "entity_delete",
  "proof_declare",
  "transmission_export_html",
];

// Notes of successive must_ask_creator signals sent without a note in browser mode.
const ASK_DEFAULTS = ["un accès absent", "une règle de décision non documentée"];

// Which proof status the page shows first for an element (not a qualification order).
const PROOF_DISPLAY_RANK = { tested: 4, observed: 3, reviewed: 2, declared: 1 };

/* ======================================================================
 * Page state: the one record of everything the page knows. The home
 * screen adds `dossierStatus` and `dossierListError` when it loads.
 * ====================================================================== */

const state = {
  source: "fixture",
  dossierOpen: false,
  dossierId: null,
  dossiers: [],
  means: [],
  org: null,
  overview: null,
  capabilities: [],
  entities: [],
  actions: [],
  pack: null,
  exercises: [],
  graph: null,
  evaluation: null,
  run: null,
  contract: null,
  space: "overview",
  selectedCapabilityId: null,
  selectedNodeId: null,
  scenarioMode: "current",
  ruptureKind: "missing_role",
  graphDepth: 2,
  graphMaxDepth: 4,
  sorbineOpen: true,
  sorbineAct: "explain",
  sorbine: null,
  sheet: null,
  acte: null,
  chair: "relay",
  exportNotice: "",
  live: "",
};

/* ======================================================================
 * Small helpers: element lookup, escaping, tolerant reading of ids,
 * enumerations and keys, the banner, announcements, finding elements.
 * ====================================================================== */

const hasDocument = typeof document !== "undefined";

function $(id) {
  return hasDocument ? document.getElementById(id) : null;
}

function isRecord(v) {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

// The one escaping helper: every text written into markup passes through it.
function h(v) {
  if (v === undefined || v === null) return "";
  return String(v)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// Tokens of this many characters or more, without a space, are no ordinary
// words: links, paths, names typed without spaces. A character is one as a
// reader sees it (a grapheme cluster): a letter with its separate accent, a
// flag (two regional indicators), an emoji family joined by U+200D.
const LONG_TOKEN_LENGTH = 31;
const LONG_TOKEN = /\S{31,}/g;
const GRAPHEMES = typeof Intl === "object" && typeof Intl.Segmenter === "function" ? new Intl.Segmenter("fr", { granularity: "grapheme" }) : null;

// The characters of a token as a reader sees them; by code points where the
// engine has no segmenter.
function graphemes(token) {
  return GRAPHEMES ? Array.from(GRAPHEMES.segment(token), (s) => s.segment) : Array.from(token);
}

// The token cut in pieces of eight characters, joined by <wbr>. A token
// that matched the rule by its code units but has fewer characters than it
// is left whole.
function breakableToken(token) {
  const chars = graphemes(token);
  if (chars.length < LONG_TOKEN_LENGTH) return h(token);
  const pieces = [];
  for (let i = 0; i < chars.length; i += 8) pieces.push(h(chars.slice(i, i + 8).join("")));
  return pieces.join("<wbr>");
}

function breakableHtml(text) {
  let out = "";
  let at = 0;
  for (const m of text.matchAll(LONG_TOKEN)) {
    out += h(text.slice(at, m.index)) + breakableToken(m[0]);
    at = m.index + m[0].length;
  }
  return out + h(text.slice(at));
}

// A text of the dossier or of the back end written as element content:
// escaped by `h`, with a break opportunity (<wbr>) every eight characters of
// each long token (characters as a reader sees them, `graphemes`), so that
// the token wraps inside its own column rather than widen it (the style
// sheet's "A word breaks only when..."; a rule that lets the token break
// anywhere does not hold WebKit's table columns), and each name quoted
// « … » isolated for direction, as <bdi> does, so that a right-to-left name
// keeps the score or the parenthesis after it in place. The text itself is
// unchanged. Never for an attribute's value or an option: `h` alone there.
function textHtml(v) {
  if (v === undefined || v === null) return "";
  const text = String(v);
  let out = "";
  let at = 0;
  for (const m of text.matchAll(/«([\s\u00a0\u202f]*)([^«»]*?)([\s\u00a0\u202f]*)»/g)) {
    out += breakableHtml(text.slice(at, m.index)) + "«" + h(m[1]) + "<bdi>" + breakableHtml(m[2]) + "</bdi>" + h(m[3]) + "»";
    at = m.index + m[0].length;
  }
  return out + breakableHtml(text.slice(at));
}

// Whether a text reads from right to left: its first strong letter is
// Hebrew or Arabic.
function readsRightToLeft(text) {
  const m = /[A-Za-z\u00c0-\u024f\u0370-\u03ff\u0400-\u04ff\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/.exec(String(text || ""));
  return !!m && /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/.test(m[0]);
}

function asId(v) {
  if (v === undefined || v === null) return "";
  if (typeof v === "string") return v;
  if (typeof v === "number") return String(v);
  if (typeof v === "object") {
    if (typeof v.id === "string") return v.id;
    if (typeof v.Id === "string") return v.Id;
    if (typeof v[0] === "string") return v[0];
  }
  return String(v);
}

function asEnum(v) {
  if (v === undefined || v === null || v === "") return "";
  if (isRecord(v)) {
    if (v.kind) return asEnum(v.kind);
    const keys = Object.keys(v);
    return keys.length === 1 ? asEnum(keys[0]) : "";
  }
  return String(v)
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .replace(/[\s-]+/g, "_")
    .toLowerCase();
}

function present(v) {
  return v !== undefined && v !== null && v !== "";
}

function pick(rec, keys, fallback) {
  if (rec === undefined || rec === null || typeof rec !== "object") return fallback;
  for (const k of keys) {
    if (present(rec[k])) return rec[k];
  }
  return fallback;
}

// A text read from a record: the picked value as text, or the fallback.
function textOf(rec, keys, fallback) {
  const v = pick(rec, keys, undefined);
  return v === undefined ? fallback : String(v);
}

// A number read tolerantly: anything that does not read as a number gives the fallback.
function num(v, fallback) {
  if (v === undefined || v === null || v === "" || typeof v === "boolean" || typeof v === "object") return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

function firstList(rec, keys) {
  if (!isRecord(rec)) return null;
  for (const k of keys) {
    if (Array.isArray(rec[k])) return rec[k];
  }
  return null;
}

function unwrap(result) {
  if (isRecord(result)) {
    if (Object.prototype.hasOwnProperty.call(result, "Ok")) return result.Ok;
    if (Object.prototype.hasOwnProperty.call(result, "Err")) {
      const e = result.Err;
      throw typeof e === "string" ? e : JSON.stringify(e);
    }
  }
  return result;
}

// The display text of a failure: a text as it is, else its message, else its JSON text.
function failureText(failure) {
  if (typeof failure === "string") return failure;
  if (failure !== null && typeof failure === "object") {
    if (present(failure.message)) return String(failure.message);
    if (present(failure.msg)) return String(failure.msg);
  }
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch (_) {
    /* a failure that cannot be written as JSON falls through to its text form */
  }
  return String(failure);
}

function announce(text) {
  state.live = text === undefined || text === null ? "" : String(text);
  const el = $("live");
  if (el) el.textContent = state.live;
}

function ensureBanner() {
  let banner = $("error-banner");
  if (banner || !hasDocument || !document.body) return banner;
  banner = document.createElement("div");
  banner.id = "error-banner";
  banner.setAttribute("role", "alert");
  banner.className = "error-banner";
  const msg = document.createElement("p");
  msg.className = "error-banner-msg";
  const close = document.createElement("button");
  close.type = "button";
  close.className = "error-banner-close";
  close.textContent = "Fermer";
  close.addEventListener("click", () => {
    banner.hidden = true;
  });
  banner.append(msg, close);
  banner.hidden = true;
  document.body.appendChild(banner);
  return banner;
}

function setBanner(text, info) {
  const banner = ensureBanner();
  if (!banner) return;
  banner.classList.toggle("is-info", info);
  const msg = banner.querySelector(".error-banner-msg");
  if (msg) msg.textContent = text;
  banner.hidden = false;
}

function showError(command, failure) {
  const text = failureText(failure);
  setBanner("Action « " + command + " » refusée par le dossier : " + text, false);
  announce("Erreur : " + text);
}

function showInfo(text) {
  setBanner(String(text), true);
  announce(text);
}

function hasBridge() {
  const host = globalThis.lumethHost;
  return !!(host && host.core && typeof host.core.invoke === "function");
}

function requireApp() {
  if (hasBridge()) return true;
  showInfo(APP_ONLY_MESSAGE + READ_ONLY_SUFFIX);
  return false;
}

function swallow(promise) {
  if (promise && typeof promise.catch === "function") {
    promise.catch((err) => console.warn("Orvane Lumeth :", err));
  }
  return promise;
}

// Keyed lookups over the lists that one reading of the dossier fills. A
// drawing or a reader that names elements by id inside a loop over another
// list (the documents of a contract, the accesses of every role, the runs
// of the history) must not scan the whole dossier for each of them: each
// index is built once from its list, keeps the first record of each key (so
// it means exactly the first match of a scan), and is built again at each
// reading of the dossier (`newReading`), and whenever its list is replaced
// or changes length, so that no list changed in place serves stale records.
let readings = 0;

function newReading() {
  readings += 1;
}

function keyedIndex(keyOf) {
  let list = null;
  let length = -1;
  let reading = -1;
  let map = new Map();
  return (current) => {
    const items = Array.isArray(current) ? current : [];
    if (items !== list || items.length !== length || reading !== readings) {
      map = new Map();
      for (const item of items) {
        if (!item) continue;
        const key = keyOf(item);
        if (!map.has(key)) map.set(key, item);
      }
      list = items;
      length = items.length;
      reading = readings;
    }
    return map;
  };
}

const capabilitiesById = keyedIndex((c) => c.id);
const entitiesById = keyedIndex((e) => e.id);
const graphNodesById = keyedIndex((n) => n.id);
const runsByCapability = keyedIndex((r) => r.capability_id);

function graphNodes() {
  return state.graph && Array.isArray(state.graph.nodes) ? state.graph.nodes : [];
}

function findCap(id) {
  return capabilitiesById(state.capabilities).get(asId(id));
}

function findEntity(id) {
  const key = asId(id);
  if (!key) return undefined;
  const entity = entitiesById(state.entities).get(key);
  if (entity) return entity;
  const node = graphNodesById(graphNodes()).get(key);
  if (node) return node;
  return findCap(key);
}

/* ======================================================================
 * Labels and formatting: the French words of every enumeration shown,
 * dates, clock times, counts and the sentence for the result of a run.
 * ====================================================================== */

function availabilityLabel(v) {
  const e = asEnum(v);
  const labels = { available: "Disponible", unavailable: "Indisponible", unknown: "Inconnue" };
  return labels[e] || (e ? String(v) : "—");
}

function outcomeLabel(v) {
  const e = asEnum(v);
  const labels = { maintained: "maintenue", degraded: "dégradée", blocked: "bloquée", indeterminate: "indéterminée" };
  return labels[e] || (e ? String(v) : "indéterminée");
}

function proofLabel(v) {
  const e = asEnum(v);
  const labels = { declared: "Déclaré", observed: "Observé", tested: "Testé", reviewed: "Relu" };
  if (labels[e]) return labels[e];
  if (e === "none" || e === "") return "Aucune preuve";
  return String(v);
}

function proofClass(v) {
  const e = asEnum(v);
  return Object.prototype.hasOwnProperty.call(PROOF_DISPLAY_RANK, e) ? "badge badge-" + e : "badge badge-none";
}

function kindLabel(v) {
  const e = asEnum(v);
  const labels = {
    capability: "Capacité",
    role: "Rôle",
    know_how: "Savoir-faire",
    digital_asset: "Actif numérique",
    technical_dependency: "Dépendance technique",
    document: "Document",
    proof: "Preuve",
    source: "Source",
    operator: "Opérateur",
    and: "ET",
    or: "OU",
    kofn: "k parmi n",
    k_of_n: "k parmi n",
  };
  return labels[e] || (e ? String(v) : "Élément");
}

function scenarioLabel(v) {
  const e = asEnum(v);
  const labels = {
    current: "État actuel",
    missing_role: "Rôle manquant",
    lost_machine: "Machine perdue",
    vendor_down: "Prestataire indisponible",
    missing_document: "Document manquant",
    projected: "Projeté après correction",
    projected_after_correction: "Projeté après correction",
  };
  return labels[e] || (v === undefined || v === null ? "" : String(v));
}

function opLabel(node) {
  const op = asEnum(node && node.op);
  if (op === "or") return "OU";
  if (op === "kofn" || op === "k_of_n") {
    const label = node && node.label ? String(node.label) : "";
    return label.includes("parmi") ? label : "k parmi n";
  }
  return "ET";
}

function toDate(t) {
  if (t === undefined || t === null || t === "" || t === 0) return null;
  let d;
  if (typeof t === "number") d = new Date(t < 1e12 ? t * 1000 : t);
  else d = new Date(String(t));
  return Number.isNaN(d.getTime()) ? null : d;
}

function formatDate(t) {
  const d = toDate(t);
  return d ? d.toLocaleDateString("fr-FR", { day: "numeric", month: "long", year: "numeric" }) : "";
}

function formatClock(t) {
  const d = toDate(t);
  return d ? d.toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit" }) : "";
}

function frenchCount(n) {
  const words = ["zéro", "une", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix"];
  if (typeof n === "number" && Number.isInteger(n) && n >= 0 && n <= 10) return words[n];
  return String(n);
}

function formatOutcomeCopy(record) {
  if (record === undefined || record === null) return "";
  const runState = asEnum(record.run_state) || asEnum(record.state);
  const success = record.succeeded_mission === true || record.succeeded === true;
  const interventions = Array.isArray(record.creator_interventions) ? record.creator_interventions : [];
  if (runState === "interrupted" || runState === "aborted") {
    const reason = textOf(record, ["reason", "interrupt_reason"], "");
    return "L’exercice a été interrompu" + (reason ? " : " + reason : "") + ". Un exercice interrompu n’est pas un succès.";
  }
  if (!success) {
    const note = textOf(record, ["verifier_note", "verifierNote"], "");
    return ("La mission n’a pas abouti." + (note ? " " + note : "")).trim();
  }
  const reasonOf = (i) => {
    const iv = interventions[i];
    return iv && present(iv.reason) ? String(iv.reason) : "";
  };
  const n = interventions.length;
  if (n === 0) return "La mission a abouti, sans intervention du créateur.";
  if (n === 1) {
    return "La mission a abouti, avec une intervention du créateur. Elle concernait " + (reasonOf(0) || "un point non documenté") + ".";
  }
  if (n === 2) {
    return (
      "La mission a abouti, avec deux interventions du créateur. L’une concernait " +
      (reasonOf(0) || "un premier point") +
      " ; l’autre " +
      (reasonOf(1) || "un second point") +
      "."
    );
  }
  const items = interventions.map((_, i) => i + 1 + ". " + (reasonOf(i) || "point"));
  return "La mission a abouti, avec " + frenchCount(n) + " interventions du créateur. " + items.join(" ");
}

/* ======================================================================
 * Command bridge: every command of the page goes through `invoke`, which
 * calls the desktop program's bridge, or the demo fixture without it, and
 * shows each refusal in the one banner.
 * ====================================================================== */

async function invoke(command, args) {
  const payload = args === undefined || args === null ? {} : args;
  if (hasBridge()) {
    let value;
    try {
      value = unwrap(await globalThis.lumethHost.core.invoke(command, payload));
    } catch (failure) {
      console.error("Orvane Lumeth : « " + command + " » refusée :", failure);
      showError(command, failure);
      throw failure;
    }
    state.source = "host";
    return value;
  }
  state.source = "fixture";
  if (WRITE_COMMANDS.includes(command)) {
    showInfo(APP_ONLY_MESSAGE + READ_ONLY_SUFFIX);
    throw new Error(APP_ONLY_MESSAGE);
  }
  return fixtureInvoke(command, payload);
}

/* ======================================================================
 * Result readers: each command answer becomes a page record with fixed
 * field names, looked up under several key spellings, with a default for
 * whatever is missing. No reader fails.
 * ====================================================================== */

const ENTITY_FAMILIES = ["role", "know_how", "digital_asset", "technical_dependency", "document", "source", "capability"];
const OPERATOR_KINDS = ["and", "or", "kofn", "k_of_n", "operator"];

function sentenceFr(text) {
  if (text === undefined || text === null || text === "") return "";
  let s = String(text);
  if (!s) return "";
  s = s.charAt(0).toUpperCase() + s.slice(1);
  return /[.!?]$/.test(s) ? s : s + ".";
}

function normalizeCapability(c) {
  if (c === undefined || c === null) return null;
  if (typeof c === "string") c = { id: c, name: c };
  if (!isRecord(c)) return null;
  const delay = c.max_delay_secs;
  return {
    id: asId(pick(c, ["id", "capability_id"], "")),
    name: textOf(c, ["name", "title", "label"], "Mission"),
    expected_result: textOf(c, ["expected_result", "expectedResult"], ""),
    quality_level: textOf(c, ["quality_level", "qualityLevel"], ""),
    selected_for_dashboard: !(c.selected_for_dashboard === false || c.selected === false),
    max_delay_secs: delay === undefined || delay === null ? null : num(delay, null),
    validation_owner_role_id: asId(pick(c, ["validation_owner_role_id"], "")),
    proof_status: asEnum(pick(c, ["proof_status", "proofStatus", "status"], "")) || "none",
    takeover: asEnum(pick(c, ["takeover", "takeover_status", "takeoverStatus"], "")),
    summary: textOf(c, ["summary", "detail"], ""),
    kind: "capability",
    dependency: present(c.dependency) ? c.dependency : present(c.expr) ? c.expr : null,
  };
}

function normalizeEntity(e, family) {
  if (!isRecord(e)) return null;
  const read = asEnum(pick(e, ["kind", "entity_kind"], ""));
  const access = pick(e, ["required_access", "requiredAccess"], null);
  let kind;
  if (!read) kind = family || "digital_asset";
  else if (family && read !== family && !ENTITY_FAMILIES.includes(read)) kind = family;
  else kind = read;
  return {
    kind,
    id: asId(pick(e, ["id", "entity_id"], "")),
    name: textOf(e, ["name", "display_name", "label", "title"], "Élément"),
    display_name: textOf(e, ["display_name", "name", "label"], ""),
    responsibility: textOf(e, ["responsibility"], ""),
    identified_relay: asId(pick(e, ["identified_relay", "identifiedRelay", "identified_relay_id"], "")),
    identified_relay_name: textOf(e, ["identified_relay_name", "relay_name"], ""),
    required_access: Array.isArray(access) ? access : [],
    summary: textOf(e, ["summary", "body", "locator", "method", "authorization_note", "service_or_machine_or_vendor", "exceptions"], ""),
    locator: textOf(e, ["locator"], ""),
    availability: asEnum(pick(e, ["availability"], "")),
    critical: e.critical === true,
    proof_status: asEnum(pick(e, ["proof_status", "proofStatus"], "")) || "none",
    proof_count: num(e.proof_count, 0),
    raw: e,
  };
}

function normalizeItem(item) {
  if (item === undefined || item === null) return null;
  if (typeof item === "string") return { entity_id: item, name: item, detail: "" };
  if (!isRecord(item)) return null;
  return {
    entity_id: asId(pick(item, ["entity_id", "id"], "")),
    name: textOf(item, ["name", "title"], ""),
    detail: textOf(item, ["detail", "summary", "message"], ""),
  };
}

function readItems(rec, keys) {
  return (firstList(rec, keys) || []).map(normalizeItem).filter(Boolean);
}

function readAction(a) {
  if (!isRecord(a)) return null;
  return {
    id: asId(pick(a, ["id"], "")),
    treatment: asEnum(pick(a, ["treatment", "order", "kind"], "")) || "secondary",
    title: textOf(a, ["title", "name", "description"], "Action"),
    body: textOf(a, ["body", "summary", "description", "origin"], ""),
    subject_id: asId(pick(a, ["subject_id", "subjectId"], "")),
  };
}

function readOverviewRow(r) {
  const row = isRecord(r) ? r : {};
  return {
    id: asId(pick(row, ["id", "capability_id"], "")),
    name: textOf(row, ["name", "title"], "Mission"),
    outcome: asEnum(pick(row, ["outcome"], "")),
    best_proof: asEnum(pick(row, ["best_proof", "proof_status"], "")) || "none",
    reprise_label: textOf(row, ["reprise_label", "summary"], ""),
    taken_over: row.taken_over === true,
    reprise_score: num(row.reprise_score, 0),
    reprise_axes: Array.isArray(row.reprise_axes) ? row.reprise_axes : [],
  };
}

function primaryMission(rows) {
  const list = Array.isArray(rows) ? rows : [];
  return list.find((r) => r && r.taken_over === false) || list[0] || null;
}

function actionsFromOverview(openBlocks, unverified, toRenew) {
  const out = [];
  const add = (list, prefix, treatment) => {
    (Array.isArray(list) ? list : []).forEach((item, i) => {
      out.push({ id: prefix + i, treatment, title: item.name, body: item.detail, subject_id: item.entity_id });
    });
  };
  add(openBlocks, "block_", "blockage");
  add(unverified, "unk_", "unknown");
  add(toRenew, "ren_", "renewal");
  return out;
}

function overviewEntities(o) {
  const assets = isRecord(o.assets) ? o.assets : {};
  const sources = [
    [assets.roles, "role"],
    [Array.isArray(assets.know_how) ? assets.know_how : Array.isArray(assets.knowHow) ? assets.knowHow : o.know_hows, "know_how"],
    [Array.isArray(assets.digital_assets) ? assets.digital_assets : o.digital_assets, "digital_asset"],
    [Array.isArray(assets.technical_dependencies) ? assets.technical_dependencies : o.technical_dependencies, "technical_dependency"],
    [o.roles, "role"],
    [o.documents, "document"],
    [o.entities, undefined],
  ];
  const out = [];
  for (const [list, family] of sources) {
    if (!Array.isArray(list)) continue;
    for (const e of list) {
      const rec = normalizeEntity(e, family);
      if (rec && rec.id) out.push(rec);
    }
  }
  return out;
}

function normalizeOverview(answer) {
  const o = isRecord(answer) ? answer : {};
  const missions = (firstList(o, ["capabilities", "missions", "selected_missions"]) || [])
    .filter((r) => r !== undefined && r !== null)
    .map(readOverviewRow);

  let decisions;
  const given = firstList(o, ["decisions"]);
  const featured = given && given.length ? given : firstList(o, ["featured"]);
  if (featured && featured.length) {
    decisions = featured
      .filter((d) => d !== undefined && d !== null)
      .map((d) =>
        isRecord(d)
          ? { capability_id: asId(pick(d, ["capability_id", "id"], "")), primary: d.primary === true }
          : { capability_id: asId(d), primary: false }
      );
  } else {
    const row = primaryMission(missions);
    decisions = row ? [{ capability_id: row.id, primary: true }] : [];
  }

  const openBlocks = readItems(o, ["open_blocks", "openBlocks"]);
  const toRenew = readItems(o, ["to_renew", "toRenew"]);
  const unverified = readItems(o, ["unverified_critical"]);
  let actions = (firstList(o, ["actions", "corrective_actions"]) || []).map(readAction).filter(Boolean);
  if (!actions.length) actions = actionsFromOverview(openBlocks, unverified, toRenew);

  const takenOver = pick(o, ["taken_over_n", "taken_over"], null);
  const selected = pick(o, ["taken_over_m", "selected"], null);
  let label = textOf(o, ["taken_over_label", "takenOverLabel"], "");
  if (!label && takenOver !== null && selected !== null) label = takenOverLabel(takenOver, selected);

  let organization = present(o.organization) ? o.organization : present(o.org) ? o.org : null;
  if (!organization && present(o.organization_name)) organization = { name: String(o.organization_name) };

  return {
    missions,
    decisions,
    open_blocks: openBlocks,
    to_renew: toRenew,
    unverified_critical: unverified,
    actions,
    entities: overviewEntities(o),
    taken_over_label: label,
    taken_over: takenOver,
    selected,
    reprise_score: num(o.reprise_score, 0),
    reprise_score_max: num(o.reprise_score_max, 1000),
    untested: present(o.untested) ? o.untested : missions.filter((r) => !r.taken_over).map((r) => r.id),
    organization,
    transmission: present(o.transmission) ? o.transmission : present(o.pack) ? o.pack : null,
    exercises: firstList(o, ["exercises", "recent_exercises", "runs"]) || [],
    in_progress: present(o.in_progress) ? o.in_progress : null,
  };
}

// The leaves, operators and edges of a dependency expression, walked from its top.
function exprParts(expr) {
  if (!isRecord(expr)) return null;
  if (Object.prototype.hasOwnProperty.call(expr, "Leaf")) {
    const body = expr.Leaf;
    if (Array.isArray(body)) return { type: "leaf", entity_id: asId(body[0]), required: body[1] !== false };
    if (!isRecord(body)) return null;
    return { type: "leaf", entity_id: asId(body.entity_id), required: body.required !== false };
  }
  if (Array.isArray(expr.And)) return { type: "and", children: expr.And };
  if (Array.isArray(expr.Or)) return { type: "or", children: expr.Or };
  if (Object.prototype.hasOwnProperty.call(expr, "KOfN")) {
    const body = expr.KOfN;
    if (Array.isArray(body)) return { type: "kofn", k: body[0], children: Array.isArray(body[1]) ? body[1] : [] };
    if (!isRecord(body)) return null;
    return { type: "kofn", k: body.k, children: Array.isArray(body.of) ? body.of : [] };
  }
  return null;
}

function exprToGraph(expr, rootId, names) {
  const nodes = [];
  const edges = [];
  const seen = new Set([rootId]);
  const labels = isRecord(names) ? names : {};
  let counter = 0;
  const walk = (e, depth, parentId) => {
    const part = exprParts(e);
    if (!part) return;
    if (part.type === "leaf") {
      const id = part.entity_id;
      if (!seen.has(id)) {
        seen.add(id);
        nodes.push({
          id,
          kind: "digital_asset",
          op: "",
          entity_id: id,
          label: present(labels[id]) ? String(labels[id]) : id,
          proof_status: "",
          depth,
          required: part.required,
        });
      }
      edges.push({ from: parentId, to: id });
      return;
    }
    const id = parentId + "_" + part.type + "_" + counter++;
    let label = "Toutes les conditions";
    if (part.type === "or") label = "Au moins un";
    if (part.type === "kofn") label = num(part.k, 0) + " parmi " + part.children.length;
    if (!seen.has(id)) {
      seen.add(id);
      nodes.push({ id, kind: "operator", op: part.type, entity_id: "", label, proof_status: "", depth, required: true });
    }
    edges.push({ from: parentId, to: id });
    for (const child of part.children) walk(child, depth + 1, id);
  };
  walk(expr, 1, rootId);
  return { nodes, edges };
}

function assignDepths(nodes, edges, rootId) {
  if (!Array.isArray(nodes) || !nodes.length) return;
  const root = nodes.find((n) => n.id === rootId) || nodes[0];
  for (const n of nodes) {
    if (typeof n.depth !== "number" || !Number.isFinite(n.depth)) n.depth = n === root ? 0 : 99;
  }
  const byId = new Map();
  for (const n of nodes) if (!byId.has(n.id)) byId.set(n.id, n);
  const children = new Map();
  for (const e of Array.isArray(edges) ? edges : []) {
    if (!byId.has(e.to)) continue;
    if (!children.has(e.from)) children.set(e.from, []);
    children.get(e.from).push(e.to);
  }
  root.depth = 0;
  const reached = new Set([root.id]);
  const queue = [root];
  for (let next = 0; next < queue.length; next++) {
    const u = queue[next];
    for (const childId of children.get(u.id) || []) {
      const v = byId.get(childId);
      if (!reached.has(childId)) {
        reached.add(childId);
        v.depth = u.depth + 1;
        queue.push(v);
      } else if (u.depth + 1 < v.depth) {
        v.depth = u.depth + 1;
        queue.push(v);
      }
    }
  }
  for (const n of nodes) if (n.depth === 99) n.depth = 1;
}

function readGraphNode(n, names) {
  const rec = isRecord(n) ? n : {};
  const id = asId(pick(rec, ["id"], ""));
  const rawKind = asEnum(pick(rec, ["kind"], ""));
  const kind = ["and", "or", "kofn", "k_of_n"].includes(rawKind) ? "operator" : rawKind || "digital_asset";
  let entityId = asId(pick(rec, ["entity_id", "entityId"], ""));
  if (!entityId) entityId = OPERATOR_KINDS.includes(rawKind) ? "" : id;
  let label = textOf(rec, ["label", "name", "title"], "");
  if (!label) label = present(names[id]) ? String(names[id]) : id;
  const node = {
    id,
    kind,
    op: asEnum(pick(rec, ["op", "kind"], "")),
    entity_id: entityId,
    label,
    proof_status: asEnum(pick(rec, ["proof_status", "proofStatus", "status"], "")),
    required: rec.required === true ? true : rec.required === false ? false : null,
  };
  if (typeof rec.depth === "number" && Number.isFinite(rec.depth)) node.depth = rec.depth;
  return node;
}

function readTree(root) {
  const nodes = [];
  const edges = [];
  const walk = (t, depth) => {
    const id = asId(pick(t, ["id"], "")) || textOf(t, ["label"], "");
    nodes.push({
      id,
      kind: asEnum(pick(t, ["kind"], "")) || "digital_asset",
      op: asEnum(pick(t, ["op", "kind"], "")),
      entity_id: id,
      label: textOf(t, ["label", "name"], "") || id,
      proof_status: asEnum(pick(t, ["proof_status", "proofStatus", "status"], "")),
      depth,
      required: t.required !== false,
    });
    for (const child of Array.isArray(t.children) ? t.children : []) {
      if (!isRecord(child)) continue;
      const childId = asId(pick(child, ["id"], "")) || textOf(child, ["label"], "");
      edges.push({ from: id, to: childId });
      walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return { nodes, edges };
}

function normalizeGraph(answer, capabilityId) {
  const g = isRecord(answer) ? answer : {};
  const askedId = asId(capabilityId);
  const rootId = asId(pick(g, ["id", "capability_id"], "")) || askedId;
  const names = isRecord(g.names) ? g.names : isRecord(g.labels) ? g.labels : {};
  let nodes = [];
  let edges = [];
  const expr = pick(g, ["expr", "dependency", "DependencyExpr"], null);
  if (Array.isArray(g.nodes) && g.nodes.length) {
    nodes = g.nodes.filter((n) => n !== undefined && n !== null).map((n) => readGraphNode(n, names));
    edges = (firstList(g, ["edges", "links"]) || [])
      .filter(isRecord)
      .map((e) => ({
        from: asId(pick(e, ["from", "src", "source", "src_id"], "")),
        to: asId(pick(e, ["to", "dst", "target", "dst_id"], "")),
      }));
  } else if (isRecord(g.root)) {
    ({ nodes, edges } = readTree(g.root));
  } else if (expr !== null) {
    const missionId = rootId || "mission";
    const cap = findCap(missionId);
    const label = textOf(g, ["label", "name"], "") || (cap && cap.name) || missionId;
    nodes.push({ id: missionId, kind: "capability", op: "", entity_id: missionId, label, proof_status: "", depth: 0, required: true });
    const walked = exprToGraph(expr, missionId, names);
    nodes = nodes.concat(walked.nodes);
    edges = walked.edges;
  }
  assignDepths(nodes, edges, rootId);
  const maxDepth = nodes.reduce((m, n) => Math.max(m, n.depth), 0);
  return { id: rootId, nodes, edges, maxDepth };
}

function normalizeEval(answer) {
  const e = isRecord(answer) ? answer : {};
  const steps = (firstList(e, ["explaining_path", "explainingPath"]) || [])
    .filter((s) => s !== undefined && s !== null)
    .map((s) => {
      if (!isRecord(s)) {
        const t = String(s);
        return { entity_id: t, label: t, reason: "" };
      }
      const entityId = asId(pick(s, ["entity_id", "id", "entityId"], ""));
      let label = textOf(s, ["label", "name"], "");
      if (!label) {
        const found = findEntity(entityId);
        label = (found && (present(found.name) ? String(found.name) : present(found.label) ? String(found.label) : "")) || entityId;
      }
      return {
        entity_id: entityId,
        label,
        reason: textOf(s, ["note", "reason", "why", "message"], ""),
        outcome: asEnum(pick(s, ["outcome"], "")),
      };
    });
  const falseAlternatives = (firstList(e, ["false_alternatives", "falseAlternatives"]) || [])
    .filter((f) => f !== undefined && f !== null)
    .map((f) => ({
      shared_leaf: asId(pick(f, ["shared_leaf", "sharedLeaf"], "")),
      message: textOf(f, ["message", "text"], "Fausse alternative : deux relais partagent le même moyen."),
    }));
  return {
    outcome: asEnum(pick(e, ["outcome"], "")) || "indeterminate",
    explaining_path: steps,
    false_alternatives: falseAlternatives,
    unknown_leaves: (firstList(e, ["unknown_leaves", "unknownLeaves"]) || []).map(asId),
    exploration_limit_hit: !!(e.exploration_limit_hit || e.explorationLimitHit),
  };
}

function decorateContract(c) {
  if (!isRecord(c)) return null;
  let environment = "";
  if (typeof c.environment === "string") environment = c.environment;
  else if (isRecord(c.environment)) environment = textOf(c.environment, ["description", "locality"], "");
  const documents = (Array.isArray(c.allowed_documents) ? c.allowed_documents : [])
    .filter((d) => d !== undefined && d !== null)
    .map((d) => {
      if (isRecord(d)) {
        const id = asId(d.id);
        return { id, name: textOf(d, ["name", "label"], "") || id };
      }
      const id = asId(d);
      const found = findEntity(id);
      const name = found ? pick(found, ["name", "display_name"], "") : "";
      return { id, name: name ? String(name) : id };
    });
  return {
    capability_id: asId(pick(c, ["capability_id"], "")),
    objective: textOf(c, ["objective"], ""),
    environment,
    allowed_documents: documents,
    success_criteria: Array.isArray(c.success_criteria) ? c.success_criteria : [],
    allowed_assistance: present(c.allowed_assistance) ? c.allowed_assistance : null,
    sealed_creator_note: textOf(c, ["sealed_creator_note"], ""),
  };
}

function firstPresent(...values) {
  for (const v of values) if (present(v)) return v;
  return undefined;
}

function normalizeRun(answer) {
  if (answer === undefined || answer === null) return null;
  const a = isRecord(answer) ? answer : {};
  const isSession = present(a.contract) && present(a.run);
  const runPart = isSession ? (isRecord(a.run) ? a.run : {}) : isRecord(a.run) ? a.run : a;
  let outcomePart = {};
  if (isRecord(runPart.outcome)) outcomePart = runPart.outcome;
  else if (Object.prototype.hasOwnProperty.call(a, "succeeded_mission") || present(a.run_state)) outcomePart = a;
  const contract = isSession ? a.contract : firstPresent(a.contract, runPart.contract);
  const listOf = (...values) => values.find(Array.isArray) || [];
  const findings = Array.isArray(outcomePart.verifier_findings) ? outcomePart.verifier_findings : [];
  const findingNotes = findings
    .map((f) => (isRecord(f) && present(f.note) ? String(f.note) : ""))
    .filter(Boolean)
    .join(" ");
  const succeeded = firstPresent(outcomePart.succeeded_mission, a.succeeded_mission);
  const run = {
    run_id: asId(firstPresent(runPart.id, a.run_id, outcomePart.exercise_id, a.exercise_id)),
    capability_id: asId(firstPresent(isRecord(contract) ? contract.capability_id : undefined, runPart.capability_id, a.capability_id)),
    run_state: asEnum(firstPresent(runPart.state, runPart.run_state, outcomePart.run_state, a.run_state)) || "in_progress",
    succeeded_mission: succeeded === true,
    participant_signals: listOf(outcomePart.participant_signals, runPart.participant_signals, a.participant_signals),
    creator_interventions: listOf(outcomePart.creator_interventions, runPart.creator_interventions),
    verifier_note: present(a.verifier_note) ? String(a.verifier_note) : findingNotes,
    reason: textOf(a, ["reason"], "") || textOf(outcomePart, ["reason"], ""),
    summary: "",
    contract: decorateContract(contract),
    corrective_actions: Array.isArray(outcomePart.corrective_actions) ? outcomePart.corrective_actions : [],
    events: isSession ? listOf(a.events) : listOf(a.events, runPart.events),
  };
  run.summary = textOf(a, ["summary"], "") || formatOutcomeCopy(run);
  return run;
}

function normalizeClaims(answer) {
  const a = isRecord(answer) ? answer : {};
  const list = firstList(a, ["claims", "notes"]) || [];
  const text = textOf(a, ["markdown", "text"], "");
  const paragraphs = text ? text.split(/\n+/) : [];
  const subjectId = asId(pick(a, ["subject_id"], ""));
  const claims = list
    .filter((c) => c !== undefined && c !== null)
    .map((c, i) => {
      const claim = isRecord(c) ? c : { text: String(c) };
      const tag = isRecord(claim.tag) ? claim.tag : {};
      let kind = asEnum(tag.kind) || asEnum(claim.kind);
      if (kind === "established" || kind === "established_in_dossier") kind = "established_in_dossier";
      else if (kind === "verify" || kind === "to_verify" || kind === "recommended_to_verify") kind = "recommended_to_verify";
      const own = textOf(claim, ["text", "markdown", "claim", "body"], "");
      return {
        kind,
        text: own || paragraphs[i] || (i === 0 ? text : ""),
        source_id: asId(pick(tag, ["pointing_to"], "")) || asId(pick(claim, ["source_id", "pointing_to", "pointingTo"], "")),
      };
    });
  if (!claims.length && text) claims.push({ kind: "assumed", text, source_id: subjectId });
  return { subject_id: subjectId, markdown: text, claims };
}

function normalizeDossier(d) {
  if (!isRecord(d)) return null;
  const id = asId(pick(d, ["id"], ""));
  return {
    id,
    organization_name: textOf(d, ["organization_name", "name"], "Dossier"),
    is_demo: d.is_demo === true || id === "demo",
    updated_at: num(d.updated_at, 0),
    capabilities: num(d.capabilities, 0),
    in_progress: d.in_progress === true,
  };
}

function normalizeMean(m) {
  if (!isRecord(m)) return null;
  return {
    id: asId(pick(m, ["id"], "")),
    kind: asEnum(m.kind),
    name: textOf(m, ["name"], ""),
    availability: asEnum(m.availability),
    is_creator: m.is_creator === true,
  };
}

function normalizeMeans(answer) {
  return Array.isArray(answer) ? answer.map(normalizeMean).filter(Boolean) : [];
}

/* ======================================================================
 * Browser mode: without the desktop program's bridge the page reviews a
 * fictional demo dossier, "Atelier Corlis", whose answers come from the
 * fixture below. Nothing is stored; writes are refused; exercises are
 * rehearsed in memory until the page is reloaded.
 * ====================================================================== */

let FIX = null;

const FIX_ORG_ID = "org_atelier_corlis";
const FIX_ORG_NAME = "Atelier Corlis";
const FIX_SHARED = ["cap_publish", "cap_maintain", "cap_relay"];
const FIX_FALSE_ALTERNATIVE = {
  or_node_path: "or_roles",
  shared_leaf: "dep_github",
  message: "Deux personnes dépendent du même compte GitHub personnel. L’alternative n’en est pas une.",
};
const FIX_ASSISTANCE = { creator_help_allowed: false, ai_critique_docs_allowed: true, ai_may_judge_success: false };
const FIX_LIMITS_FULL = "exercice humain, hors sandbox technique, hors production";
const FIX_NOTE_HUMAN = "exercice humain ; l'IA n'est pas juge";

function copyOf(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

function fixtureMission(id, name, proof, takeover, summary, expected, quality) {
  return {
    id,
    name,
    expected_result: expected,
    quality_level: quality,
    selected_for_dashboard: true,
    proof_status: proof,
    takeover,
    summary,
  };
}

function fixtureGraph(spec) {
  // spec: [id, kind, label, depth, extra] for nodes, [from, to, op] for edges.
  const nodes = spec.nodes.map(([id, kind, label, depth, extra]) => {
    const node = { id, kind, label, depth, required: true };
    if (kind === "operator") node.op = extra && extra.op;
    else node.proof_status = (extra && extra.proof) || null;
    if (extra && extra.required === false) node.required = false;
    return node;
  });
  const edges = spec.edges.map(([from, to, op]) => ({ from, to, op }));
  return { nodes, edges };
}

function fixturePastRun(id, capabilityId, capabilityName, contractId, runState, outcome, startedAt, endedAt) {
  return {
    id,
    capability_id: capabilityId,
    capability_name: capabilityName,
    contract_id: contractId,
    organization_id: FIX_ORG_ID,
    state: runState,
    outcome: Object.assign(
      {
        exercise_id: id,
        run_state: runState,
        technical_events: [],
        corrective_actions: [],
        partial_results: [],
        provenance: { actor: "vérificateur", recorded_at: endedAt, note: FIX_NOTE_HUMAN },
        execution_limits: FIX_LIMITS_FULL,
      },
      outcome
    ),
    started_at: startedAt,
    ended_at: endedAt,
  };
}

function buildFixture() {
  const capabilities = [
    fixtureMission(
      "cap_publish", "Publier une version de corlis-cli", "declared", "unproven", "Reprise non encore démontrée.",
      "Une version de corlis-cli est construite, vérifiée, taguée et publiée.",
      "Version vérifiée par corlis check, notes de version relues."
    ),
    fixtureMission(
      "cap_docs", "Restaurer la documentation", "tested", "succeeded", "Exercice réussi, résultat à jour.",
      "La documentation en ligne est reconstruite depuis le dépôt et republiée.",
      "Pages identiques à celles de la dernière version publiée."
    ),
    fixtureMission(
      "cap_maintain", "Faire reprendre la maintenance", "observed", "blocked", "Blocage sur un accès (compte GitHub personnel).",
      "Une autre personne que le créateur corrige et publie un correctif.",
      "Correctif relu, tests passés, notes de version à jour."
    ),
    fixtureMission(
      "cap_build", "Construire le binaire corlis-cli", "observed", "untested", "Observé dans le dépôt, reconstruction isolée non éprouvée.",
      "Le binaire corlis-cli est construit à partir des sources de la version.",
      "Construction reproductible, somme de contrôle notée."
    ),
    fixtureMission(
      "cap_check", "Exécuter corlis check", "observed", "untested", "Observé dans RELEASE.md, non éprouvé.",
      "corlis check passe sur le dépôt avant chaque publication.",
      "Aucune erreur ; les avertissements sont notés."
    ),
    fixtureMission(
      "cap_relay", "Accueillir un relais de publication", "declared", "untested", "Déclaré, jamais éprouvé.",
      "Un relais de publication est accueilli et sait où se trouve chaque moyen.",
      "Le relais publie seul une version d’essai."
    ),
  ];

  const entities = [
    {
      id: "role_oriel", kind: "role", name: "Oriel", display_name: "Oriel", proof_status: "observed",
      responsibility: "Crée et publie les versions de corlis-cli ; seul à connaître la règle du tag.",
      identified_relay: "role_nalie", identified_relay_name: "Nalie", required_access: ["dep_github"],
    },
    {
      id: "role_nalie", kind: "role", name: "Nalie", proof_status: "declared",
      responsibility: "Développeuse de maintenance, relais désigné de la publication.",
      identified_relay: null, required_access: ["dep_github"],
    },
    {
      id: "kh_release", kind: "know_how", name: "Méthode de publication", proof_status: "declared",
      summary: "Étiqueter, construire, vérifier puis publier une version, dans cet ordre.",
      exceptions: "Quand un correctif suit de près une version majeure, la règle du numéro de tag n’est écrite nulle part.",
    },
    {
      id: "kh_restore", kind: "know_how", name: "Restauration de la documentation", proof_status: "tested",
      summary: "Reconstruire la documentation depuis le dépôt, puis la republier.",
    },
    {
      id: "doc_readme", kind: "document", name: "README.md", proof_status: "observed",
      summary: "Présentation du CLI, installation et premiers pas.", locator: "testdata/corlis/README.md",
    },
    {
      id: "doc_release", kind: "document", name: "RELEASE.md", proof_status: "observed",
      summary: "La procédure de publication, pas à pas.", locator: "testdata/corlis/RELEASE.md",
    },
    {
      id: "da_src", kind: "digital_asset", name: "Sources corlis-cli 0.4.2", proof_status: "observed",
      summary: "Le dépôt des sources de la version 0.4.2.", locator: "testdata/corlis/",
    },
    {
      id: "dep_github", kind: "technical_dependency", name: "Compte GitHub personnel", proof_status: "observed",
      summary: "Le compte personnel d’Oriel sur la forge ; Oriel et Nalie passent tous deux par lui.",
    },
    {
      id: "dep_machine", kind: "technical_dependency", name: "Poste de construction", proof_status: "declared",
      summary: "Le poste de l’atelier qui construit le binaire ; il appartient à l’atelier.",
    },
    {
      id: "dep_org_github", kind: "technical_dependency", name: "Compte GitHub d’organisation (projeté)", proof_status: "declared",
      summary: "Un compte d’organisation prévu pour séparer les accès ; il n’existe pas encore.",
    },
  ];

  const and = (id, depth) => [id, "operator", "Toutes les conditions", depth, { op: "and" }];
  const or = (id, depth) => [id, "operator", "Un des relais", depth, { op: "or" }];
  const graphs = {
    cap_publish: fixtureGraph({
      nodes: [
        ["cap_publish", "capability", "Publier une version", 0, { proof: "declared" }],
        and("and_main", 1),
        ["doc_release", "document", "RELEASE.md", 2, { proof: "observed" }],
        ["kh_release", "know_how", "Méthode de publication", 2, { proof: "declared" }],
        ["da_src", "digital_asset", "Sources 0.4.2", 2, { proof: "observed" }],
        or("or_roles", 2),
        ["dep_machine", "technical_dependency", "Poste de construction", 2, { proof: "declared", required: false }],
        ["role_oriel", "role", "Oriel", 3, { proof: "observed" }],
        ["role_nalie", "role", "Nalie", 3, { proof: "declared" }],
        ["dep_github", "technical_dependency", "Compte GitHub personnel", 4, { proof: "observed" }],
      ],
      edges: [
        ["cap_publish", "and_main", "and"],
        ["and_main", "doc_release", "and"],
        ["and_main", "kh_release", "and"],
        ["and_main", "da_src", "and"],
        ["and_main", "or_roles", "and"],
        ["and_main", "dep_machine", "and"],
        ["or_roles", "role_oriel", "or"],
        ["or_roles", "role_nalie", "or"],
        ["role_oriel", "dep_github", "depends"],
        ["role_nalie", "dep_github", "depends"],
      ],
    }),
    cap_docs: fixtureGraph({
      nodes: [
        ["cap_docs", "capability", "Restaurer la documentation", 0, { proof: "tested" }],
        and("and_docs", 1),
        ["doc_readme", "document", "README.md", 2, { proof: "observed" }],
        ["doc_release", "document", "RELEASE.md", 2, { proof: "observed" }],
        ["kh_restore", "know_how", "Restauration de la doc", 2, { proof: "tested" }],
      ],
      edges: [
        ["cap_docs", "and_docs", "and"],
        ["and_docs", "doc_readme", "and"],
        ["and_docs", "doc_release", "and"],
        ["and_docs", "kh_restore", "and"],
      ],
    }),
    cap_maintain: fixtureGraph({
      nodes: [
        ["cap_maintain", "capability", "Faire reprendre la maintenance", 0, { proof: "observed" }],
        and("and_m", 1),
        or("or_roles", 2),
        ["doc_release", "document", "RELEASE.md", 2, { proof: "observed" }],
        ["role_oriel", "role", "Oriel", 3, { proof: "observed" }],
        ["role_nalie", "role", "Nalie", 3, { proof: "declared" }],
        ["dep_github", "technical_dependency", "Compte GitHub personnel", 4, { proof: "observed" }],
      ],
      edges: [
        ["cap_maintain", "and_m", "and"],
        ["and_m", "or_roles", "and"],
        ["and_m", "doc_release", "and"],
        ["or_roles", "role_oriel", "or"],
        ["or_roles", "role_nalie", "or"],
        ["role_oriel", "dep_github", "depends"],
        ["role_nalie", "dep_github", "depends"],
      ],
    }),
    cap_build: fixtureGraph({
      nodes: [
        ["cap_build", "capability", "Construire le binaire", 0, { proof: "observed" }],
        and("and_b", 1),
        ["da_src", "digital_asset", "Sources corlis-cli 0.4.2", 2, { proof: "observed" }],
        ["dep_machine", "technical_dependency", "Poste de construction", 2, { proof: "declared" }],
      ],
      edges: [
        ["cap_build", "and_b", "and"],
        ["and_b", "da_src", "and"],
        ["and_b", "dep_machine", "and"],
      ],
    }),
    cap_check: fixtureGraph({
      nodes: [
        ["cap_check", "capability", "Exécuter corlis check", 0, { proof: "tested" }],
        ["da_src", "digital_asset", "Sources corlis-cli 0.4.2", 1, { proof: "observed" }],
      ],
      edges: [["cap_check", "da_src", "and"]],
    }),
    cap_relay: fixtureGraph({
      nodes: [
        ["cap_relay", "capability", "Accueillir un relais", 0, { proof: "declared" }],
        and("and_r", 1),
        ["role_nalie", "role", "Nalie", 2, { proof: "declared" }],
        ["dep_org_github", "technical_dependency", "Compte d’organisation", 2, { proof: "declared" }],
        ["dep_github", "technical_dependency", "Compte GitHub personnel", 3, { proof: "observed" }],
      ],
      edges: [
        ["cap_relay", "and_r", "and"],
        ["and_r", "role_nalie", "and"],
        ["and_r", "dep_org_github", "and"],
        ["role_nalie", "dep_github", "depends"],
      ],
    }),
  };

  const actions = [
    {
      id: "act_github_org", treatment: "blockage", title: "Séparer le compte GitHub personnel", subject_id: "dep_github",
      body: "Issu de l’exercice run_maintain_interrupt : la maintenance s’est arrêtée sur le compte personnel d’Oriel. Créer le compte d’organisation et y déplacer le dépôt.",
    },
    {
      id: "act_tag_rule", treatment: "blockage", title: "Documenter la règle d’arbitrage du tag", subject_id: "kh_release",
      body: "La règle qui décide du numéro de tag n’est écrite nulle part : l’ajouter à la méthode de publication.",
    },
    {
      id: "act_unknown_token", treatment: "unknown", title: "Qui détient le jeton si Oriel est absent ?", subject_id: "dep_github",
      body: "Personne d’autre qu’Oriel ne sait où se trouve le jeton de publication.",
    },
    {
      id: "act_renew_docs", treatment: "renewal", title: "Renouveler l’exercice « Restaurer la documentation »", subject_id: "cap_docs",
      body: "La preuve testée vieillit : refaire l’exercice à la prochaine version.",
    },
    {
      id: "act_sheet", treatment: "secondary", title: "Clarifier les exceptions dans la fiche de mission", subject_id: "kh_release",
      body: "Les cas où la méthode de publication ne s’applique pas restent à écrire dans la fiche.",
    },
  ];

  const pack = {
    recipient: { name: "Nalie", kind: "mainteneur" },
    recipient_kind: "mainteneur",
    recipient_label: "Nalie — développeuse de maintenance",
    included: [
      "Fiches de mission versionnées",
      "README.md et RELEASE.md",
      "Graphe de la capacité de publication",
      "Rapports d’exercices",
      "Liste des inconnus et fausses alternatives",
    ],
    excluded: [
      "Jetons et comptes GitHub",
      "La base SQLite du dossier (reste sur la machine)",
      "Toute note ressemblant à un secret (export refusé)",
    ],
    secrets_out_of_band: ["Le jeton de publication se remet de la main à la main, jamais dans le pack."],
    recall_warning: "une copie remise ne peut pas être rappelée à distance ; ne remettez que ce que le relais doit garder.",
    readable_without_lumeth: true,
    export_available: true,
  };

  const contractPublish = {
    id: "ctr_publish",
    capability_id: "cap_publish",
    kind: "human_takeover",
    objective: "Publier la version 0.4.3 de corlis-cli avec les seuls documents préparés, sans l’aide d’Oriel.",
    environment: { description: "Poste relais de l’atelier, sans le coffre personnel du créateur.", locality: "local" },
    allowed_documents: ["doc_readme", "doc_release"],
    allowed_access: ["da_src"],
    success_criteria: [
      { id: "sc_version", description: "La version 0.4.3 est construite depuis les sources.", expected_evidence: "Le binaire et sa somme de contrôle." },
      { id: "sc_check", description: "corlis check passe sans erreur.", expected_evidence: "La sortie de corlis check." },
      { id: "sc_tag", description: "Le tag v0.4.3 est posé selon la règle.", expected_evidence: "Le tag visible sur la forge." },
    ],
    allowed_assistance: copyOf(FIX_ASSISTANCE),
    stop_conditions: [
      "Un secret hors documents autorisés devient nécessaire.",
      "Le relais doit demander au créateur une décision non documentée.",
    ],
  };

  const exercises = [
    fixturePastRun(
      "run_docs_ok", "cap_docs", "Restaurer la documentation", "ctr_cap_docs", "completed",
      {
        capability_outcome: "maintained",
        succeeded_mission: true,
        creator_interventions: [],
        participant_signals: [],
        verifier_findings: [{ at: 1710000000, criterion_id: null, note: "Documentation republiée depuis README.md, sans aide du créateur." }],
      },
      1709996400, 1710000000
    ),
    fixturePastRun(
      "run_check_ok", "cap_check", "Exécuter corlis check", "ctr_cap_check", "completed",
      {
        capability_outcome: "maintained",
        succeeded_mission: true,
        creator_interventions: [],
        participant_signals: [],
        verifier_findings: [{ at: 1710003600, criterion_id: null, note: "corlis check relancé par Nalie avec RELEASE.md : même résultat." }],
      },
      1710001800, 1710003600
    ),
    fixturePastRun(
      "run_maintain_interrupt", "cap_maintain", "Faire reprendre la maintenance", "ctr_cap_maintain", "interrupted",
      {
        capability_outcome: "blocked",
        succeeded_mission: false,
        reason: "le correctif ne peut pas être publié sans le compte GitHub personnel d’Oriel",
        participant_signals: [{ kind: "must_ask_creator", note: "un accès absent", at: 1710007000 }],
        creator_interventions: [{ reason: "un accès absent", at: 1710007000, by_role_id: "role_oriel" }],
        verifier_findings: [],
        partial_results: [{ at: 1710007200, description: "Interrompu : le correctif ne peut pas être publié sans le compte GitHub personnel d’Oriel" }],
        provenance: { actor: "opérateur", recorded_at: 1710007200, note: FIX_NOTE_HUMAN },
      },
      1710005400, 1710007200
    ),
  ];

  return {
    org: { id: FIX_ORG_ID, name: FIX_ORG_NAME },
    open: false,
    capabilities,
    entities,
    graphs,
    actions,
    pack,
    contractPublish,
    exercises,
    run: null,
    events: [],
    sheets: {},
    actes: {},
    signals: [],
    askCount: 0,
  };
}

function fixtureFind(id) {
  const key = asId(id);
  return FIX.capabilities.find((c) => c.id === key) || FIX.entities.find((e) => e.id === key) || null;
}

function fixtureContract(capabilityId) {
  if (capabilityId === "cap_publish") return copyOf(FIX.contractPublish);
  const cap = FIX.capabilities.find((c) => c.id === capabilityId);
  const expected = cap && cap.expected_result ? cap.expected_result : "";
  return {
    id: "ctr_" + capabilityId,
    capability_id: capabilityId,
    kind: "human_takeover",
    objective: expected || "Reprendre la mission avec les seuls moyens préparés.",
    environment: { description: "Poste relais, dossier Atelier Corlis, sans coffre personnel du créateur.", locality: "local" },
    allowed_documents: ["doc_readme", "doc_release"],
    allowed_access: ["da_src"],
    success_criteria: [
      { id: "sc_result", description: expected || "Résultat attendu constaté", expected_evidence: "constat du vérificateur humain" },
    ],
    allowed_assistance: copyOf(FIX_ASSISTANCE),
    stop_conditions: ["Un secret hors documents autorisés devient nécessaire."],
  };
}

function fixtureOverview() {
  const axesOf = (takenOver) => [
    { key: "dossier", name: "Dossier", points: 160, max: 200, why: "objectif et documents présents" },
    { key: "carte", name: "Carte", points: takenOver ? 160 : 80, max: 200, why: takenOver ? "lecture actuelle maintenue" : "fausse alternative ou inconnu" },
    { key: "epreuve", name: "Épreuve", points: takenOver ? 200 : 0, max: 200, why: takenOver ? "reprise humaine aboutie" : "pas encore éprouvée" },
    { key: "preuve", name: "Preuve", points: takenOver ? 200 : 50, max: 200, why: takenOver ? "preuve Tested" : "déclaré seulement" },
    { key: "relais", name: "Relais", points: takenOver ? 60 : 80, max: 200, why: "un relais est identifié" },
  ];
  const rows = FIX.capabilities.map((c) => {
    const takenOver = c.takeover === "succeeded";
    let outcome = "indeterminate";
    if (takenOver) outcome = "maintained";
    else if (c.takeover === "blocked") outcome = "blocked";
    else if (c.takeover === "unproven") outcome = "degraded";
    const label = c.summary.replace(/\.$/, "");
    return {
      id: c.id,
      name: c.name,
      outcome,
      selected: true,
      best_proof: c.proof_status,
      taken_over: takenOver,
      reprise_label: label.charAt(0).toLowerCase() + label.slice(1),
      reprise_score: takenOver ? 780 : c.takeover === "blocked" ? 310 : 420,
      reprise_axes: axesOf(takenOver),
    };
  });
  const n = rows.filter((r) => r.taken_over).length;
  const m = rows.length;
  const mean = m ? Math.round(rows.reduce((s, r) => s + r.reprise_score, 0) / m) : 0;
  const maintain = FIX.capabilities.find((c) => c.id === "cap_maintain");
  const ofKind = (kind) => FIX.entities.filter((e) => e.kind === kind);
  return {
    organization_name: FIX_ORG_NAME,
    reprise_score: mean,
    reprise_score_max: 1000,
    taken_over_n: n,
    taken_over_m: m,
    taken_over_label: takenOverLabel(n, m),
    unverified_critical: [
      { entity_id: "dep_github", name: "Compte GitHub personnel", detail: "feuille requise encore au statut Declared seulement" },
    ],
    to_renew: [],
    open_blocks: [{ entity_id: "cap_maintain", name: maintain ? maintain.name : "cap_maintain", detail: FIX_FALSE_ALTERNATIVE.message }],
    capabilities: rows,
    actions: FIX.actions,
    transmission: FIX.pack,
    exercises: FIX.exercises,
    roles: ofKind("role"),
    know_hows: ofKind("know_how"),
    digital_assets: ofKind("digital_asset"),
    technical_dependencies: ofKind("technical_dependency"),
    documents: ofKind("document"),
  };
}

function fixtureGraphAnswer(id) {
  const key = asId(id);
  const capabilityId = Object.prototype.hasOwnProperty.call(FIX.graphs, key) ? key : "cap_publish";
  const graph = copyOf(FIX.graphs[capabilityId]);
  return {
    capability_id: capabilityId,
    nodes: graph.nodes.map((n) => {
      const operator = n.kind === "operator";
      return {
        id: n.id,
        entity_id: operator ? null : n.id,
        kind: operator ? n.op : n.kind,
        name: n.label,
        label: n.label,
        required: n.required,
        proof_status: operator ? null : n.proof_status,
        depth: n.depth,
      };
    }),
    edges: graph.edges.map((e) => ({ from: e.from, to: e.to, rel: e.op, op: e.op })),
  };
}

function fixtureEval(id, scenario) {
  const capabilityId = asId(id) || "cap_publish";
  const scen = asEnum(scenario) || "current";
  const shared = FIX_SHARED.includes(capabilityId);
  const projected = scen === "projected" || scen === "projected_after_correction";
  const answer = {
    capability_id: capabilityId,
    scenario: scen,
    outcome: "maintained",
    explaining_path: [],
    false_alternatives: shared && !projected ? [copyOf(FIX_FALSE_ALTERNATIVE)] : [],
    unknown_leaves: capabilityId === "cap_relay" ? ["dep_org_github"] : [],
    exploration_limit_hit: false,
  };
  const step = (entity_id, label, reason) => ({ entity_id, label, reason });
  const github = "Compte GitHub personnel";
  if (capabilityId === "cap_docs" || capabilityId === "cap_check") {
    answer.false_alternatives = [];
    if (scen === "missing_document") {
      answer.outcome = "blocked";
      answer.explaining_path = [step("doc_release", "RELEASE.md", "document rendu indisponible")];
    }
    return answer;
  }
  if (capabilityId === "cap_build") {
    answer.false_alternatives = [];
    if (scen === "lost_machine") {
      answer.outcome = "blocked";
      answer.explaining_path = [step("dep_machine", "Poste de construction", "machine perdue")];
    } else {
      answer.outcome = scen === "current" ? "maintained" : "degraded";
    }
    return answer;
  }
  switch (scen) {
    case "current":
      answer.outcome = shared ? "degraded" : "maintained";
      if (shared) {
        answer.explaining_path = [step("dep_github", github, "coupe commune des deux relais ; la mission tient encore par Oriel")];
      }
      break;
    case "missing_role":
      answer.outcome = "blocked";
      answer.explaining_path = [
        step("role_oriel", "Oriel", "rôle rendu indisponible"),
        step("dep_github", github, "accès unique, partagé, hors document"),
      ];
      break;
    case "lost_machine":
      answer.outcome = capabilityId === "cap_publish" ? "degraded" : "blocked";
      answer.explaining_path = [step("dep_machine", "Poste de construction", "machine perdue ; la publication se dégrade")];
      break;
    case "vendor_down":
      answer.outcome = "blocked";
      answer.explaining_path = [step("dep_github", github, "prestataire / forge indisponible")];
      break;
    case "missing_document":
      answer.outcome = "degraded";
      answer.explaining_path = [step("doc_release", "RELEASE.md", "procédure absente ; la mission n’est plus reproductible")];
      break;
    case "projected":
    case "projected_after_correction":
      answer.outcome = "maintained";
      answer.false_alternatives = [];
      answer.unknown_leaves = [];
      answer.explaining_path = [step("dep_org_github", "Compte GitHub d’organisation", "accès séparé, plus de coupe commune")];
      break;
    default:
      answer.outcome = "indeterminate";
  }
  return answer;
}

function sorbineFixture(subjectId) {
  const subject = asId(subjectId);
  const claim = (kind, text, source) => ({ kind, text, source });
  switch (subject) {
    case "cap_publish":
      return {
        markdown: "La publication tient encore par le créateur. Elle n’est pas reprise.",
        claims: [
          claim("established", "RELEASE.md décrit la procédure de publication pas à pas.", "doc_release"),
          claim("established", "Oriel et Nalie publient tous deux par le même compte GitHub personnel.", "dep_github"),
          claim("assumed", "Le poste de construction de l’atelier reste disponible pour un relais.", "dep_machine"),
          claim("verify", "Le compte d’organisation n’est que projeté : personne ne l’a encore créé.", "dep_org_github"),
        ],
      };
    case "cap_maintain":
      return {
        markdown: "La maintenance est bloquée par un accès, pas par un manque de bonne volonté.",
        claims: [
          claim("established", "L’exercice de maintenance s’est arrêté sur un accès absent.", "run_maintain_interrupt"),
          claim("established", "Le seul accès de publication est le compte GitHub personnel d’Oriel.", "dep_github"),
          claim("verify", "RELEASE.md ne dit pas comment publier un correctif sans ce compte.", "doc_release"),
        ],
      };
    case "dep_github":
      return {
        markdown: "Le compte personnel est une coupe unique, pas une redondance.",
        claims: [
          claim("established", "README.md indique que les versions sont publiées depuis le compte d’Oriel.", "doc_readme"),
          claim("established", "RELEASE.md demande ce compte pour poser le tag.", "doc_release"),
          claim("assumed", "Nalie n’a pas de jeton à elle sur ce compte.", "dep_github"),
        ],
      };
    case "cap_docs":
      return {
        markdown: "La restauration de la documentation a été éprouvée.",
        claims: [
          claim("established", "Un relais a restauré la documentation sans aide du créateur.", "run_docs_ok"),
          claim("established", "README.md suffit pour reconstruire les pages.", "doc_readme"),
        ],
      };
    default: {
      const found = fixtureFind(subject);
      const name = found ? found.name || found.display_name : "";
      const selected = asId(state.selectedCapabilityId) || "cap_publish";
      return {
        markdown: "",
        claims: [
          claim(
            "established",
            found ? name + " figure dans le dossier Atelier Corlis." : "L’élément " + subject + " est cité dans le dossier.",
            subject
          ),
          claim("verify", "Ce que cet élément permet réellement de reprendre n’est établi que par un exercice.", selected),
        ],
      };
    }
  }
}

function fixtureSorbine(args) {
  const subject = asId(args.subject_id) || asId(state.selectedCapabilityId) || "cap_publish";
  const act = asEnum(args.act) || "explain";
  const answer = sorbineFixture(subject);
  const claim = (kind, text, source) => ({ kind, text, source });
  let claims = answer.claims;
  if (act === "compare") {
    claims = [
      claim("established", "Aujourd’hui, la publication passe par le compte GitHub personnel, quel que soit le relais.", "dep_github"),
      claim("established", "Oriel publie ; Nalie est désignée comme relais mais n’a jamais publié seule.", "role_oriel"),
      claim("assumed", "Avec le compte d’organisation, chaque relais aurait son propre accès.", "dep_org_github"),
    ];
  } else if (act === "interview") {
    claims = [
      claim("verify", "Qui d’autre qu’Oriel peut ouvrir le compte GitHub, et comment ?", "dep_github"),
      claim("verify", "Quelle règle décide du numéro de tag d’un correctif ?", "kh_release"),
      claim("verify", "Quelle étape de RELEASE.md ne se fait jamais comme elle est écrite ?", "doc_release"),
    ];
  } else if (act === "propose") {
    claims = [
      claim("assumed", "Exercice proposé : reprise humaine de la mission sélectionnée, avec les seuls documents préparés.", subject),
      claim("established", "L’IA peut critiquer les documents. Elle ne juge pas le succès.", subject),
    ];
  }
  return {
    markdown: answer.markdown,
    claims: claims.map((c) => ({ text: c.text, tag: { kind: c.kind, pointing_to: c.source || null } })),
  };
}

// The session answer of the run in progress.
function fixtureSession(provenanceNote, limits, extra) {
  const run = FIX.run;
  const now = nowSeconds();
  const outcome = {
    exercise_id: run.id,
    run_state: "in_progress",
    succeeded_mission: false,
    creator_interventions: run.creator_interventions,
    participant_signals: FIX.signals,
    technical_events: [],
    verifier_findings: [],
    corrective_actions: [],
    partial_results: extra && extra.partial_results ? extra.partial_results : [],
    provenance: { actor: "opérateur", recorded_at: now, note: provenanceNote },
    execution_limits: limits,
  };
  return {
    contract: run.contract,
    run: {
      id: run.id,
      contract_id: run.contract.id,
      organization_id: FIX_ORG_ID,
      state: "in_progress",
      outcome,
      started_at: run.started_at,
      ended_at: null,
    },
    events: extra && extra.events ? extra.events : FIX.events,
  };
}

// The answer of a start: the session of the run, with the role of its creator.
function fixtureStartAnswer() {
  const session = fixtureSession(FIX_NOTE_HUMAN, FIX_LIMITS_FULL);
  session.creator_role_id = "role_oriel";
  return session;
}

function fixtureStartRun(capabilityId, contract) {
  const startedAt = nowSeconds();
  const id = "run_" + capabilityId + "_" + Date.now().toString(36);
  FIX.run = { id, capability_id: capabilityId, started_at: startedAt, contract, creator_interventions: [], partial_results: [] };
  FIX.signals = [];
  FIX.askCount = 0;
  FIX.events = [{ id: "ev_start_" + id, run_id: id, lane: "technical", at: startedAt, payload: { message: "exercice démarré" } }];
  return fixtureStartAnswer();
}

function fixtureDraftStart(args) {
  const capabilityId = asId(args.capability_id) || "cap_publish";
  if (FIX.run && FIX.run.capability_id === capabilityId) return fixtureStartAnswer();
  return fixtureStartRun(capabilityId, fixtureContract(capabilityId));
}

function fixtureSignal(args) {
  if (!FIX.run) throw new Error("Aucun exercice en cours");
  let kind = asEnum(args.kind) || "cannot_find_info";
  if (!SIGNAL_KIND[kind]) kind = "cannot_find_info";
  let note = args.note === undefined || args.note === null ? "" : String(args.note).trim();
  if (!note) {
    if (kind === "must_ask_creator") {
      note = ASK_DEFAULTS[FIX.askCount] || SIGNAL_KIND[kind].fallback;
      FIX.askCount += 1;
    } else {
      note = SIGNAL_KIND[kind].fallback;
    }
  }
  const at = nowSeconds();
  FIX.signals.push({ kind, note, at });
  if (kind === "must_ask_creator") FIX.run.creator_interventions.push({ reason: note, at, by_role_id: "role_oriel" });
  FIX.events.push({ id: "ev_sig_" + at, run_id: FIX.run.id, lane: "participant", at, payload: { kind, note } });
  return fixtureSession("exercice humain", "exercice humain");
}

// Closes the run in progress: records its outcome among the past runs, with its sheet and act.
function fixtureCloseRun(outcome, sheetLabel, verdict, nextSituation) {
  const run = FIX.run;
  const cap = FIX.capabilities.find((c) => c.id === run.capability_id);
  const name = cap ? cap.name : "";
  FIX.exercises.unshift({
    id: run.id,
    capability_id: run.capability_id,
    capability_name: name,
    contract_id: run.contract.id,
    organization_id: FIX_ORG_ID,
    state: outcome.run_state,
    outcome,
    started_at: run.started_at,
    ended_at: outcome.provenance.recorded_at,
    events: FIX.events.slice(),
  });
  const exceptions = FIX.signals.filter((s) => s.kind !== "must_ask_creator").map((s) => s.note);
  const decisions = FIX.signals.filter((s) => s.kind === "must_ask_creator").map((s) => s.note);
  FIX.sheets[run.capability_id] = {
    capability_id: run.capability_id,
    version: 1,
    title: name || "Mission",
    exceptions,
    decisions,
    markdown: "",
    run_state_label: sheetLabel,
    succeeded: outcome.succeeded_mission,
  };
  FIX.actes[run.capability_id] = {
    number: 1,
    mission_name: name,
    organization_name: FIX_ORG_NAME,
    verdict,
    succeeded: outcome.succeeded_mission,
    exceptions,
    decisions,
    next_situation: nextSituation,
    sealed_revealed: "Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel.",
    markdown: "# Acte de reprise\n\nAtelier Corlis",
  };
  FIX.run = null;
  FIX.events = [];
  return outcome;
}

function fixtureComplete(args) {
  if (!FIX.run) throw new Error("Aucun exercice en cours");
  const succeeded = args.succeeded === true || args.succeeded === "true";
  const interventions = FIX.run.creator_interventions;
  const at = nowSeconds();
  let capabilityOutcome = "blocked";
  if (succeeded) capabilityOutcome = interventions.length ? "degraded" : "maintained";
  const note = args.verifier_note === undefined || args.verifier_note === null ? "" : String(args.verifier_note);
  const outcome = {
    exercise_id: FIX.run.id,
    run_state: "completed",
    capability_outcome: capabilityOutcome,
    succeeded_mission: succeeded,
    creator_interventions: interventions,
    participant_signals: FIX.signals,
    technical_events: [],
    verifier_findings: [{ at, criterion_id: null, note }],
    corrective_actions: interventions.map((iv, i) => ({ id: "act_from_run_" + i, description: iv.reason, origin: "exercice" })),
    partial_results: [],
    provenance: { actor: "vérificateur", recorded_at: at, note: FIX_NOTE_HUMAN },
    execution_limits: FIX_LIMITS_FULL,
    capability_id: FIX.run.capability_id,
  };
  outcome.summary = formatOutcomeCopy(outcome);
  return fixtureCloseRun(
    outcome,
    succeeded ? "Exercice abouti (constat humain, pas un jugement d’IA)." : "Exercice terminé, mission non aboutie.",
    succeeded ? "abouti (constat humain, pas un jugement d'IA)" : "terminé, mission non aboutie",
    "Même mission, autre poste, sans le créateur dans la pièce."
  );
}

function fixtureInterrupt(args) {
  if (!FIX.run) throw new Error("Aucun exercice en cours");
  const reason = args.reason === undefined || args.reason === null ? "" : String(args.reason);
  const at = nowSeconds();
  const outcome = {
    exercise_id: FIX.run.id,
    run_state: "interrupted",
    capability_outcome: null,
    succeeded_mission: false,
    creator_interventions: FIX.run.creator_interventions,
    participant_signals: FIX.signals,
    technical_events: [],
    verifier_findings: [],
    corrective_actions: [],
    partial_results: [{ at, description: "Interrompu : " + reason }],
    reason,
    provenance: { actor: "opérateur", recorded_at: at, note: FIX_NOTE_HUMAN },
    execution_limits: FIX_LIMITS_FULL,
    capability_id: FIX.run.capability_id,
  };
  outcome.summary = formatOutcomeCopy(outcome);
  return fixtureCloseRun(
    outcome,
    "Exercice interrompu — ce n’est pas un succès.",
    "interrompu — ce n'est pas un succès",
    "Reprendre sans le créateur dans la pièce."
  );
}

function fixtureList() {
  const sessions = FIX.exercises.map((r) => ({
    run: r,
    contract: fixtureContract(r.capability_id),
    events: Array.isArray(r.events) ? r.events : [],
  }));
  if (FIX.run) {
    const live = fixtureSession(FIX_NOTE_HUMAN, FIX_LIMITS_FULL);
    sessions.push({ run: live.run, contract: live.contract, events: copyOf(FIX.events) });
  }
  return sessions;
}

function fixtureResume(args) {
  const runId = asId(args.run_id);
  let index = FIX.exercises.findIndex((r) => r.id === runId);
  if (index < 0 && FIX.exercises.length) index = 0;
  const past = index >= 0 ? FIX.exercises[index] : null;
  if (!past || past.state !== "interrupted") throw new Error("Aucun exercice interrompu à reprendre");
  FIX.exercises.splice(index, 1);
  const outcome = past.outcome || {};
  FIX.run = {
    id: past.id,
    capability_id: past.capability_id,
    started_at: past.started_at || nowSeconds(),
    contract: fixtureContract(past.capability_id),
    creator_interventions: Array.isArray(outcome.creator_interventions) ? outcome.creator_interventions.slice() : [],
    partial_results: Array.isArray(outcome.partial_results) ? outcome.partial_results.slice() : [],
  };
  FIX.signals = Array.isArray(outcome.participant_signals) ? outcome.participant_signals.slice() : [];
  FIX.askCount = 0;
  FIX.events = [];
  return fixtureSession("repris ; l'IA n'est pas juge", "exercice humain", {
    partial_results: copyOf(FIX.run.partial_results),
    events: [],
  });
}

function fixtureRetry(args) {
  const runId = asId(args.run_id);
  let source = FIX.exercises.find((r) => r.id === runId) || FIX.exercises[0] || FIX.run;
  if (!source) throw new Error("Aucun exercice à retenter");
  const capabilityId = source.capability_id;
  const previous = source === FIX.run ? FIX.run.contract : fixtureContract(capabilityId);
  FIX.run = null;
  const contract = copyOf(previous);
  const situation = args.situation === undefined || args.situation === null ? "" : String(args.situation).trim();
  contract.plan_version = (typeof contract.plan_version === "number" ? contract.plan_version : 1) + 1;
  contract.objective =
    contract.objective + " Nouvelle situation : " + (situation || "transmettre la méthode, pas seulement le premier cas") + ".";
  return fixtureStartRun(capabilityId, contract);
}

function fixtureExport() {
  const pack = FIX.pack;
  const lines = [
    "# Pack de transmission — " + FIX_ORG_NAME,
    "",
    "Destinataire : " + pack.recipient_label,
    "",
    "Ce fichier est lisible sans Orvane Lumeth. Les secrets n’y figurent pas.",
    "",
    "**Rappel** : " + pack.recall_warning,
    "",
    "## Inclus",
    "",
    ...pack.included.map((line) => "- " + line),
    "",
    "## Exclus",
    "",
    ...pack.excluded.map((line) => "- " + line),
  ];
  return { path: "(relecture navigateur) transmission-pack.md", markdown: lines.join("\n") + "\n" };
}

function fixtureInvoke(command, args) {
  if (!FIX) FIX = buildFixture();
  const a = isRecord(args) ? args : {};
  FIX.open = true;
  switch (command) {
    case "demo_open": {
      const ofKind = (kind) => FIX.entities.filter((e) => e.kind === kind);
      return {
        organization: FIX.org,
        dossier_open: true,
        demo: true,
        capabilities: copyOf(FIX.capabilities),
        roles: ofKind("role"),
        know_hows: ofKind("know_how"),
        digital_assets: ofKind("digital_asset"),
        documents: ofKind("document"),
        technical_dependencies: ofKind("technical_dependency"),
        runs: copyOf(FIX.exercises),
        contracts: [copyOf(FIX.contractPublish)],
      };
    }
    case "overview":
      return fixtureOverview();
    case "capability_list":
      return copyOf(FIX.capabilities);
    case "graph_for_capability":
      return fixtureGraphAnswer(a.id);
    case "eval_capability":
      return fixtureEval(a.id, a.scenario);
    case "sorbine_explain":
      return fixtureSorbine(a);
    case "transmission_preview":
      return FIX.pack;
    case "transmission_export":
      return fixtureExport();
    case "mission_sheet":
      return FIX.sheets[asId(a.capability_id)] || null;
    case "takeover_act":
      return FIX.actes[asId(a.capability_id)] || null;
    case "exercise_draft_start":
      return fixtureDraftStart(a);
    case "exercise_signal":
      return fixtureSignal(a);
    case "exercise_complete":
      return fixtureComplete(a);
    case "exercise_interrupt":
      return fixtureInterrupt(a);
    case "exercise_resume":
      return fixtureResume(a);
    case "exercise_retry":
      return fixtureRetry(a);
    case "exercise_list":
      return fixtureList();
    default:
      throw new Error("Commande inconnue: " + command);
  }
}

/* ======================================================================
 * Dossier loading and the home screen: the cards of the dossiers, opening
 * a dossier and reading every view of it in a fixed order, the refresh
 * after a write, creation and closing.
 * ====================================================================== */

function defaultPack() {
  return {
    recipient: { name: "Nalie", kind: "mainteneur" },
    included: [
      "Fiches de mission versionnées",
      "README.md et RELEASE.md",
      "Graphe de la capacité de publication",
      "Rapports d’exercices",
      "Liste des inconnus et fausses alternatives",
    ],
    excluded: [
      "Jetons et comptes GitHub",
      "La base SQLite du dossier (reste sur la machine)",
      "Toute note ressemblant à un secret (export refusé)",
    ],
    secrets_out_of_band: true,
    export_available: false,
  };
}

function resetDossierState() {
  state.org = null;
  state.overview = null;
  state.run = null;
  state.contract = null;
  state.sheet = null;
  state.acte = null;
  state.graph = null;
  state.evaluation = null;
  state.pack = null;
  state.sorbine = null;
  state.selectedCapabilityId = null;
  state.selectedNodeId = null;
  state.entities = [];
  state.exercises = [];
  state.capabilities = [];
  state.means = [];
  state.actions = [];
  state.exportNotice = "";
  state.scenarioMode = "current";
  state.graphDepth = 2;
}

function currentScenario() {
  if (state.scenarioMode === "projected") return "projected_after_correction";
  if (state.scenarioMode === "rupture") return state.ruptureKind;
  return "current";
}

function missionName(capabilityId) {
  const cap = findCap(capabilityId);
  return cap ? cap.name : "";
}

// A page run for a run record of an opening or dashboard answer, named after its mission.
function namedRun(raw) {
  const run = normalizeRun(raw);
  if (!run) return null;
  run.capability_name = textOf(raw, ["capability_name", "name"], "") || missionName(run.capability_id) || "";
  return run;
}

function absorbProofs(proofs) {
  if (!Array.isArray(proofs) || !proofs.length) return;
  const best = new Map();
  for (const p of proofs) {
    if (!isRecord(p)) continue;
    const subject = asId(p.subject_id);
    const status = asEnum(p.status);
    if (!subject || !PROOF_DISPLAY_RANK[status]) continue;
    const seen = best.get(subject);
    if (!seen) best.set(subject, { status, count: 1 });
    else {
      seen.count += 1;
      if (PROOF_DISPLAY_RANK[status] > PROOF_DISPLAY_RANK[seen.status]) seen.status = status;
    }
  }
  for (const e of state.entities) {
    const found = best.get(e.id);
    if (found) {
      e.proof_status = found.status;
      e.proof_count = found.count;
    }
  }
}

function absorbBundle(answer) {
  newReading();
  if (!isRecord(answer)) return;
  if (isRecord(answer.organization)) state.org = Object.assign({}, state.org || {}, answer.organization);
  else if (present(answer.organization_name) && !state.org) state.org = { name: String(answer.organization_name) };
  const families = [
    [answer.roles, "role"],
    [Array.isArray(answer.know_hows) ? answer.know_hows : answer.know_how, "know_how"],
    [answer.digital_assets, "digital_asset"],
    [answer.documents, "document"],
    [answer.technical_dependencies, "technical_dependency"],
    [answer.sources, "source"],
  ];
  const known = new Set(state.entities.map((e) => e.id));
  for (const [list, family] of families) {
    if (!Array.isArray(list)) continue;
    for (const raw of list) {
      const e = normalizeEntity(raw, family);
      if (!e || !e.id || known.has(e.id)) continue;
      known.add(e.id);
      state.entities.push(e);
    }
  }
  absorbProofs(answer.proofs);
  if (Array.isArray(answer.runs) && answer.runs.length && !state.exercises.length) {
    state.exercises = answer.runs.map(namedRun).filter(Boolean);
  }
}

async function loadMeans() {
  if (hasBridge()) {
    state.means = normalizeMeans(await invoke("means_list"));
    return;
  }
  const kinds = ["role", "know_how", "digital_asset", "technical_dependency", "document"];
  const creator = state.org ? asId(state.org.creator_role_id) : "";
  state.means = state.entities
    .filter((e) => kinds.includes(e.kind))
    .map((e) => ({
      id: e.id,
      kind: e.kind,
      name: e.name || e.display_name,
      availability: e.availability,
      is_creator: !!creator && e.id === creator,
    }));
}

async function loadGraphAndEval() {
  const id = state.selectedCapabilityId;
  if (!id) return;
  let answer = await invoke("graph_for_capability", { id });
  if (isRecord(answer) && !["nodes", "edges", "expr", "root"].some((k) => present(answer[k]))) {
    const cap = findCap(id);
    if (cap && present(cap.dependency)) answer = { id, name: cap.name, expr: cap.dependency };
  }
  const graph = normalizeGraph(answer, id);
  newReading();
  state.graph = graph;
  state.graphMaxDepth = Math.max(1, graph.maxDepth);
  if (state.graphDepth > state.graphMaxDepth) state.graphDepth = state.graphMaxDepth;
  const known = new Set(state.entities.map((e) => e.id));
  for (const n of graph.nodes) {
    if (n.kind === "operator" || n.id === id || known.has(n.id)) continue;
    known.add(n.id);
    state.entities.push({ id: n.id, kind: n.kind, name: n.label, proof_status: n.proof_status, summary: "" });
  }
  state.evaluation = normalizeEval(await invoke("eval_capability", { id, scenario: currentScenario() }));
}

async function loadSorbine(subject) {
  const subjectId = asId(subject) || asId(state.selectedNodeId) || asId(state.selectedCapabilityId);
  if (!subjectId) {
    state.sorbine = { subject_id: "", markdown: "", claims: [] };
    return;
  }
  state.sorbine = normalizeClaims(await invoke("sorbine_explain", { subject_id: subjectId, act: state.sorbineAct }));
}

async function hydrate() {
  newReading();
  // 1. The dashboard (required).
  const overviewAnswer = await invoke("overview");
  const overview = normalizeOverview(overviewAnswer);
  state.overview = overview;
  if (isRecord(overview.organization) && present(overview.organization.id)) state.org = overview.organization;
  else if (!state.org && overview.organization) state.org = overview.organization;
  if (overview.actions.length) state.actions = overview.actions;
  state.pack = overview.transmission || state.pack || defaultPack();
  absorbBundle(overviewAnswer);
  if (overview.exercises.length) state.exercises = overview.exercises.map(namedRun).filter(Boolean);

  // 2. The missions (required), before everything that names missions by id.
  const listAnswer = await invoke("capability_list");
  const list = Array.isArray(listAnswer) ? listAnswer : isRecord(listAnswer) && Array.isArray(listAnswer.capabilities) ? listAnswer.capabilities : [];
  state.capabilities = list.map(normalizeCapability).filter(Boolean);
  if (state.selectedCapabilityId && !findCap(state.selectedCapabilityId)) state.selectedCapabilityId = null;

  // 3. The runs (optional).
  try {
    const sessions = await invoke("exercise_list");
    if (Array.isArray(sessions) && sessions.length) {
      const runs = [];
      for (const session of sessions) {
        const run = normalizeRun(session);
        if (!run) continue;
        run.capability_name = missionName(run.capability_id) || "";
        runs.push(run);
        if (run.run_state === "in_progress") {
          state.run = run;
          state.contract = isRecord(session) ? session.contract || null : null;
        }
      }
      state.exercises = runs;
    }
  } catch (_) {
    /* the runs of the opening answer or of the dashboard stay */
  }

  // 4. The transmission preview (optional).
  try {
    state.pack = await invoke("transmission_preview");
  } catch (_) {
    /* the pack of the dashboard stays */
  }

  // 5. The selected mission: the featured one, else the first.
  if (!state.selectedCapabilityId) {
    const featured = overview.decisions.find((d) => d.primary);
    if (featured && findCap(featured.capability_id)) state.selectedCapabilityId = featured.capability_id;
    else state.selectedCapabilityId = state.capabilities.length ? state.capabilities[0].id : null;
  }

  // 6. The latest mission sheet and takeover act (optional).
  state.sheet = null;
  state.acte = null;
  if (state.selectedCapabilityId) {
    let sheetRead = false;
    try {
      state.sheet = (await invoke("mission_sheet", { capability_id: state.selectedCapabilityId })) || null;
      sheetRead = true;
    } catch (_) {
      state.sheet = null;
    }
    if (sheetRead) {
      try {
        state.acte = (await invoke("takeover_act", { capability_id: state.selectedCapabilityId })) || null;
      } catch (_) {
        state.acte = null;
      }
    }
  }

  // 7. The missions completed from their dashboard rows.
  const rows = new Map(overview.missions.map((r) => [r.id, r]));
  for (const cap of state.capabilities) {
    const row = rows.get(cap.id);
    if (!row) continue;
    cap.proof_status = row.best_proof;
    if (row.reprise_label) cap.summary = sentenceFr(row.reprise_label);
    if (row.taken_over) cap.takeover = "succeeded";
    else if (row.outcome === "blocked") cap.takeover = "blocked";
    cap.reprise_score = row.reprise_score;
    cap.reprise_axes = row.reprise_axes;
  }

  // 8. Every element the page can name.
  const known = new Set(state.entities.map((e) => e.id));
  for (const e of overview.entities) {
    if (known.has(e.id)) continue;
    known.add(e.id);
    state.entities.push(e);
  }
  for (const cap of state.capabilities) {
    if (known.has(cap.id)) continue;
    known.add(cap.id);
    state.entities.push({
      id: cap.id,
      kind: "capability",
      name: cap.name,
      summary: cap.expected_result || cap.summary,
      proof_status: cap.proof_status,
    });
  }

  // 9. The means of the dialogs' selectors (optional).
  try {
    await loadMeans();
  } catch (_) {
    state.means = [];
  }

  // 10. The graph and its evaluation (required), 11. the assistant (required).
  if (state.selectedCapabilityId) await loadGraphAndEval();
  else {
    state.graph = null;
    state.evaluation = null;
  }
  await loadSorbine(state.selectedCapabilityId);
}

async function openDossier(id) {
  const dossierId = asId(id) || "demo";
  let answer;
  if (hasBridge()) {
    answer = await invoke("dossier_open", { id: dossierId });
  } else {
    if (dossierId !== "demo") {
      showInfo(APP_ONLY_MESSAGE + DEMO_ONLY_SUFFIX);
      throw new Error(APP_ONLY_MESSAGE);
    }
    answer = await invoke("demo_open");
  }
  resetDossierState();
  state.dossierId = dossierId;
  state.dossierOpen = true;
  const a = isRecord(answer) ? answer : {};
  const given = isRecord(a.organization) ? a.organization : isRecord(a.org) ? a.org : null;
  const org = given ? Object.assign({}, given) : { name: "Dossier", is_demo: dossierId === "demo" };
  if (dossierId === "demo" && typeof org.is_demo !== "boolean") org.is_demo = true;
  state.org = org;
  absorbBundle(a);
  await hydrate();
  showApp("overview");
  // A dossier opens at the top of its first space, whatever place the one
  // before was left at (the space may be the same, which keeps the scroll).
  const workspace = $("workspace");
  if (workspace) workspace.scrollTop = 0;
  goSpace("overview");
  announce("Dossier " + dossierName() + " ouvert.");
}

// The cards that the style sheet skips while off screen ("Long lists").
const SKIPPABLE_CARDS = ".mission-tile, .history > .panel, .action-item";

// The blocks of long lists that the style sheet skips whole while off screen.
const SKIPPABLE_BLOCKS = "#overview-root .table-wrap, #assets-root > .asset-section";

// Where an element stands, as far as the user's place goes: inside a
// skippable block wholly above or below the view, the block's own box
// (asking for the element's box would lay out the whole skipped block).
function placeRect(el, view) {
  const block = el.closest(SKIPPABLE_BLOCKS);
  if (block) {
    const box = block.getBoundingClientRect();
    if (box.bottom <= view.top || box.top >= view.bottom) return box;
  }
  return el.getBoundingClientRect();
}

// The element named by an id (a row, a tile, a card) that holds the user's
// place: the first one reaching into the view, found by halving the space's
// named elements in page order, or rather the first row in view after it
// that is no skippable card (a card near the view changes height when the
// engine draws it). Its id, its rank among the elements of that id, and
// where it stands.
function placeAnchor(section, view) {
  const named = section.querySelectorAll("[data-id]");
  let lo = 0;
  let hi = named.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (placeRect(named[mid], view).bottom <= view.top) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= named.length) return null;
  let el = named[lo];
  for (let i = lo; i < named.length && i < lo + 200; i++) {
    const top = placeRect(named[i], view).top;
    if (top >= view.bottom) break;
    if (!named[i].closest(SKIPPABLE_CARDS)) {
      el = named[i];
      break;
    }
  }
  const id = el.getAttribute("data-id");
  const rank = Array.prototype.indexOf.call(section.querySelectorAll('[data-id="' + CSS.escape(id) + '"]'), el);
  return { id, rank, top: el.getBoundingClientRect().top };
}

// Takes the user's place in the workspace before a redraw of the shown
// space, and gives back the step that puts it back afterwards: the same
// scroll, then, when the row that held the place is drawn again, the scroll
// that puts it where it stood. The cards of long lists that the new drawing
// leaves undrawn above the view stand at placeholder heights ("Long lists"
// in the style sheet), so the same scroll alone could show other rows.
function keepPlace() {
  const workspace = $("workspace");
  const section = $("space-" + state.space);
  if (!workspace || !section || typeof section.querySelectorAll !== "function") return () => {};
  const top = workspace.scrollTop;
  const anchor = typeof CSS === "object" && CSS.escape ? placeAnchor(section, workspace.getBoundingClientRect()) : null;
  const settle = () => {
    if (!anchor || $("space-" + state.space) !== section) return;
    const again = section.querySelectorAll('[data-id="' + CSS.escape(anchor.id) + '"]')[anchor.rank];
    if (!again) return;
    const skipped = typeof again.checkVisibility === "function" && !again.checkVisibility({ contentVisibilityAuto: true });
    if (!skipped) {
      workspace.scrollTop += again.getBoundingClientRect().top - anchor.top;
      return;
    }
    // Inside a block still skipped, the element has no position of its own
    // to read: scrolling it to the top of the workspace lays it out, then it
    // goes back down to where it stood. The page itself does not scroll.
    const page = document.scrollingElement;
    const pageTop = page ? page.scrollTop : 0;
    again.scrollIntoView({ block: "start" });
    if (page) page.scrollTop = pageTop;
    workspace.scrollTop -= anchor.top - workspace.getBoundingClientRect().top;
  };
  return () => {
    workspace.scrollTop = top;
    settle();
    // The cards near the view are drawn by the engine over the next frames
    // and take their drawn heights: the place is settled again at each of
    // the next few frames, unless the user has scrolled meanwhile.
    if (!anchor || typeof requestAnimationFrame !== "function") return;
    let frames = 6;
    let settled = workspace.scrollTop;
    const again = () => {
      if (workspace.scrollTop !== settled) return;
      settle();
      settled = workspace.scrollTop;
      if (--frames > 0) requestAnimationFrame(again);
    };
    requestAnimationFrame(again);
  };
}

async function refreshDossier() {
  const kept = {
    capability: state.selectedCapabilityId,
    node: state.selectedNodeId,
    space: state.space,
    mode: state.scenarioMode,
    depth: state.graphDepth,
  };
  const answer = hasBridge() ? await invoke("dossier_open", { id: state.dossierId || "demo" }) : await invoke("demo_open");
  resetDossierState();
  state.selectedCapabilityId = kept.capability;
  state.selectedNodeId = kept.node;
  state.scenarioMode = kept.mode;
  state.graphDepth = kept.depth;
  const a = isRecord(answer) ? answer : {};
  state.org = isRecord(a.organization) ? Object.assign({}, a.organization) : isRecord(a.org) ? Object.assign({}, a.org) : null;
  absorbBundle(a);
  await hydrate();
  const place = keepPlace();
  const control = focusedControl();
  redrawPage(kept.space);
  goSpace(kept.space);
  place();
  // goSpace gave the heading the focus; the same control, when in view, takes it back.
  focusControl(control);
}

async function createDossier(name, template) {
  const command = template === "tpe_starter" ? "dossier_create_tpe_starter" : "dossier_create";
  const card = normalizeDossier(await invoke(command, { organization_name: name })) || normalizeDossier({});
  await openDossier(card.id);
  announce("Dossier « " + card.organization_name + " » créé et ouvert.");
  return card;
}

async function closeDossier() {
  if (hasBridge() && state.dossierOpen) {
    try {
      await invoke("dossier_close");
    } catch (_) {
      /* shown in the banner; the page still returns to the home screen */
    }
  }
  resetDossierState();
  state.dossierOpen = false;
  state.dossierId = null;
  state.org = null;
  showWelcome();
  await loadDossiers();
  announce("Dossier fermé. Choisissez un dossier.");
}

// The page's place for the life of its window. When the web process dies,
// the shell loads the page again with the fragment "#recharge" while the
// dossier stays open in the back end: the page then shows that dossier again
// rather than the home screen, on the space it showed. That space is kept in
// the window's session storage, which WebKit keeps outside the web process
// (in memory: the view's context is ephemeral). Text typed into a dialog
// goes with the dead page.
const RELOAD_FRAGMENT = "#recharge";
const PLACE_KEY = "lumeth.place";

// Notes the open dossier and the space shown; goSpace, which alone changes
// the space, calls it.
function keepPlaceForTheWindow() {
  if (!state.dossierOpen || !state.dossierId) return;
  try {
    sessionStorage.setItem(PLACE_KEY, JSON.stringify({ dossier: state.dossierId, space: state.space }));
  } catch (_) {
    /* without session storage the dossier comes back on its Score space */
  }
}

// After a dead web process: the dossier open in the back end, on the space
// kept for it. False when this is a first start or no dossier is open, and
// the page starts on the home screen.
async function reopenAfterReload() {
  if (!hasBridge() || !hasDocument || location.hash !== RELOAD_FRAGMENT) return false;
  let current = null;
  try {
    const status = unwrap(await globalThis.lumethHost.core.invoke("dossier_status", {}));
    current = isRecord(status) ? normalizeDossier(status.current) : null;
  } catch (_) {
    return false;
  }
  if (!current || !current.id) return false;
  let place = null;
  try {
    place = JSON.parse(sessionStorage.getItem(PLACE_KEY) || "null");
  } catch (_) {
    place = null;
  }
  try {
    await openDossier(current.id);
  } catch (_) {
    return false;
  }
  const space = isRecord(place) && place.dossier === state.dossierId ? SPACES.find((s) => s.id === place.space) : null;
  if (space && space.id !== state.space) goSpace(space.id);
  return true;
}

// The two probes of the home screen call the bridge directly: a first start shows no banner.
async function loadDossiers() {
  state.dossiers = [];
  state.dossierStatus = null;
  state.dossierListError = "";
  if (hasBridge()) {
    const core = globalThis.lumethHost.core;
    try {
      const list = unwrap(await core.invoke("dossier_list", {}));
      state.dossiers = Array.isArray(list) ? list.map(normalizeDossier).filter(Boolean) : [];
    } catch (failure) {
      console.warn("Orvane Lumeth : liste des dossiers illisible :", failure);
      state.dossierListError =
        typeof failure === "string" ? failure : failure && present(failure.message) ? String(failure.message) : "";
    }
    try {
      state.dossierStatus = unwrap(await core.invoke("dossier_status", {}));
    } catch (failure) {
      console.warn("Orvane Lumeth : état du dossier illisible :", failure);
    }
  }
  renderHome();
}

function missionCountText(n) {
  if (n === 0) return "aucune mission";
  if (n === 1) return "1 mission";
  return n + " missions";
}

function renderHome() {
  const root = $("home-dossiers");
  if (!root) return;
  const browser = !hasBridge();
  const parts = [];
  if (browser) {
    parts.push(
      '<p class="home-readonly">Mode navigateur : relecture en lecture seule du dossier de démonstration. ' +
        h(APP_ONLY_MESSAGE) +
        " pour créer votre propre dossier.</p>"
    );
  } else if (state.dossierListError) {
    parts.push('<p class="home-readonly">La liste des dossiers n’a pas pu être lue : ' + h(state.dossierListError) + "</p>");
  }
  const own = state.dossiers.filter((d) => !d.is_demo);
  if (!browser && !own.length) {
    parts.push(
      '<div class="home-empty"><p><strong>Aucun dossier pour l’instant.</strong> ' +
        "Créez le vôtre : le nom de votre organisation suffit pour commencer. " +
        "Vous pouvez aussi ouvrir la démonstration pour voir à quoi ressemble un dossier complet.</p></div>"
    );
  }
  for (const d of own) {
    const meta = [missionCountText(d.capabilities)];
    const date = formatDate(d.updated_at);
    if (date) meta.push("modifié le " + date);
    if (d.in_progress) meta.push("exercice en cours");
    parts.push(
      '<article class="dossier-card"><div><h3>' +
        textHtml(d.organization_name) +
        '</h3><p class="dossier-meta">' +
        h(meta.join(" · ")) +
        '</p></div><button type="button" class="btn btn-primary" data-open-dossier="' +
        h(d.id) +
        '">' +
        (d.in_progress ? "Reprendre l’exercice en cours" : "Ouvrir") +
        "</button></article>"
    );
  }
  const demoEntry = state.dossiers.find((d) => d.is_demo);
  const status = isRecord(state.dossierStatus) ? state.dossierStatus : null;
  const demoBusy = demoEntry ? demoEntry.in_progress : !!(status && status.in_progress === true && !present(status.current));
  parts.push(
    '<article class="dossier-card is-demo"><div><h3>Atelier Corlis <span class="demo-tag">démo</span></h3>' +
      "<p>Dossier fictif de démonstration : un CLI imaginaire, aucune donnée client. Pour découvrir Lumeth sans rien saisir." +
      (demoBusy ? " Un exercice y est en cours." : "") +
      '</p></div><button type="button" class="btn btn-ghost" data-open-dossier="demo">' +
      (browser ? "Relire la démo" : "Ouvrir la démo") +
      "</button></article>"
  );
  root.innerHTML = parts.join("");
  const newButton = $("btn-new-dossier");
  if (newButton) newButton.hidden = false;
  const hint = $("welcome-hint");
  if (hint) {
    if (status && present(status.path)) {
      hint.textContent = (status.platform === "windows" ? "Windows · " : "Linux · ") + String(status.path);
      hint.hidden = false;
    } else {
      hint.textContent = "";
      hint.hidden = true;
    }
  }
}

/* ======================================================================
 * The frame and the Score space: switching between the home screen and
 * the application, the top bar with its tabs, the status bar, the
 * onboarding band, showing a space, and the dashboard of the dossier.
 * ====================================================================== */

function dossierName() {
  const org = state.org || {};
  return textOf(org, ["name", "display_name"], "Dossier");
}

function isBrowserMode() {
  return state.source === "fixture";
}

function runInProgress() {
  return !!(state.run && state.run.run_state === "in_progress");
}

function showWelcome() {
  const welcome = $("welcome");
  const app = $("app");
  if (welcome) welcome.hidden = false;
  if (app) app.hidden = true;
  const button = $("btn-new-dossier");
  if (button) button.focus();
}

// `space`: the space about to be shown, when it is not the current one.
function showApp(space) {
  const welcome = $("welcome");
  const app = $("app");
  if (welcome) welcome.hidden = true;
  if (app) app.hidden = false;
  renderChrome();
  redrawPage(space || state.space);
}

// A line made of the dossier's name and the page's own words: the name is
// isolated for direction, so that a name in Hebrew or Arabic cannot reorder
// the words around it. Its text stays the same.
function setNamedLine(el, name, rest) {
  const bdi = document.createElement("bdi");
  bdi.textContent = name;
  el.replaceChildren(bdi, rest);
}

function renderChrome() {
  const name = dossierName();
  const demo = !!(state.org && state.org.is_demo === true);
  let suffix = "";
  if (runInProgress()) suffix = " · exercice en cours";
  else if (isBrowserMode()) suffix = " · relecture";

  const chip = $("dossier-chip");
  if (chip) {
    setNamedLine(chip, name, (demo ? " · démo" : "") + suffix);
    // A right-to-left name runs from the chip's right edge, so that a name
    // cut by the ellipsis still shows its first words.
    chip.dir = readsRightToLeft(name) ? "rtl" : "ltr";
    chip.title = demo ? "Dossier de démonstration fictif" : "Dossier courant";
  }
  const rename = $("btn-rename-dossier");
  if (rename) rename.hidden = demo || !state.dossierOpen || isBrowserMode();

  const tabs = hasDocument ? document.querySelector("nav.spaces") : null;
  if (tabs) {
    tabs.innerHTML = SPACES.map(
      (s) =>
        '<button type="button" class="space-btn" data-space="' +
        h(s.id) +
        '" aria-current="' +
        (s.id === state.space ? "page" : "false") +
        '"><span class="space-n">' +
        s.n +
        '</span> <span class="space-label" data-label="' +
        h(s.label) +
        '">' +
        h(s.label) +
        "</span></button>"
    ).join("");
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => revealCurrentTab(tabs));
  }

  const app = $("app");
  if (app) app.classList.toggle("dock-closed", !state.sorbineOpen);
  const dockButton = $("btn-sorbine");
  if (dockButton) dockButton.setAttribute("aria-expanded", state.sorbineOpen ? "true" : "false");
  const chair = $("btn-chair");
  if (chair) chair.textContent = state.chair === "verifier" ? "Chaise : vérificateur" : "Chaise : relais";

  const status = $("status-left");
  if (status) {
    let text = (demo ? " (démo)" : "") + suffix;
    if (state.overview && state.capabilities.length) text += " · " + num(state.overview.reprise_score, 0) + "/1000";
    setNamedLine(status, name, text);
  }
}

// The top bar keeps one row while the brand, the six tabs whole and the
// right-hand group with its chip at its least width fit side by side in the
// one-row form's padding and gaps; otherwise the application screen takes
// the class `topbar-two-rows` (styles.css), which puts the tabs on a row of
// their own. Every width read here is the same in both forms, so the form
// cannot flip back and forth. Run by a ResizeObserver (bind) when the window
// or a part of the top bar changes width.
function fitTopBar() {
  const app = $("app");
  const bar = app ? app.querySelector(".topbar") : null;
  if (!bar || app.hidden) return;
  const tabs = bar.querySelector("nav.spaces");
  const brand = bar.querySelector(".brand");
  const meta = bar.querySelector(".top-meta");
  const chip = $("dossier-chip");
  if (!tabs || !brand || !meta || !chip) return;
  const style = getComputedStyle(bar);
  const gap = parseFloat(style.getPropertyValue("--bar-gap")) || 0;
  const pad = parseFloat(style.getPropertyValue("--bar-pad")) || 0;
  // The tab row's own width is its tabs' extent (the same whether it
  // scrolls or not) with its padding and borders.
  const first = tabs.firstElementChild;
  const last = tabs.lastElementChild;
  const row = getComputedStyle(tabs);
  const tabsWidth =
    (first && last ? last.getBoundingClientRect().right - first.getBoundingClientRect().left : 0) +
    ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"].reduce((sum, side) => sum + (parseFloat(row[side]) || 0), 0);
  const metaGap = parseFloat(getComputedStyle(meta).columnGap) || 0;
  let metaWidth = parseFloat(getComputedStyle(chip).minWidth) || 0;
  for (const button of meta.querySelectorAll("button")) {
    if (!button.hidden) metaWidth += button.getBoundingClientRect().width + metaGap;
  }
  const need = 2 * pad + brand.getBoundingClientRect().width + gap + tabsWidth + gap + metaWidth;
  const twoRows = need > bar.getBoundingClientRect().width + 0.5;
  if (app.classList.contains("topbar-two-rows") !== twoRows) app.classList.toggle("topbar-two-rows", twoRows);
  revealCurrentTab(tabs);
}

// When the tabs scroll (only a window too narrow for them on their own row),
// the current one is brought into view, in the tab row alone.
function revealCurrentTab(tabs) {
  const app = $("app");
  if (!app || app.hidden || !app.classList.contains("topbar-two-rows")) return;
  if (tabs.scrollWidth <= tabs.clientWidth) return;
  const current = tabs.querySelector('[aria-current="page"]');
  if (!current) return;
  const row = tabs.getBoundingClientRect();
  const tab = current.getBoundingClientRect();
  const left = row.left + tabs.clientLeft;
  const right = left + tabs.clientWidth;
  if (tab.left < left) tabs.scrollLeft -= left - tab.left;
  else if (tab.right > right) tabs.scrollLeft += tab.right - right;
}

function dependencyLeafCount(expr) {
  if (isRecord(expr) && Object.prototype.hasOwnProperty.call(expr, "Leaf")) return 1;
  const part = exprParts(expr);
  if (!part) return 0;
  if (part.type === "leaf") return 1;
  return part.children.reduce((sum, child) => sum + dependencyLeafCount(child), 0);
}

function renderOnboarding() {
  const band = $("onboarding");
  if (!band) return;
  const missions = state.capabilities.length;
  const runs = state.exercises.length;
  if (missions > 0 && runs > 0) {
    band.innerHTML = "";
    band.hidden = true;
    return;
  }
  const mapped = missions > 0;
  const withMeans = state.capabilities.some((c) => !present(c.dependency) || dependencyLeafCount(c.dependency) > 0);
  const tested = runs > 0;
  const step = (n, done, title, sentence, button) =>
    '<div class="onboarding-step' +
    (done ? " is-done" : "") +
    '"><span class="onboarding-mark">' +
    (done ? "✓" : n) +
    "</span><strong>" +
    title +
    "</strong><p>" +
    sentence +
    "</p>" +
    (button || "") +
    "</div>";
  let first;
  let firstButton;
  if (mapped && withMeans) first = "Vos missions ont des moyens.";
  else if (mapped) first = "Vos missions n’ont pas encore de moyens : ajoutez-les.";
  else first = "Décrivez une mission et les moyens dont elle dépend.";
  if (mapped) firstButton = '<button type="button" class="btn btn-ghost btn-small" data-onboard="assets">Compléter le dossier</button>';
  else firstButton = '<button type="button" class="btn btn-gold btn-small" data-onboard="new-mission">Ajouter votre première mission</button>';
  const secondButton =
    mapped && !tested ? '<button type="button" class="btn btn-ghost btn-small" data-onboard="exercises">Préparer un exercice</button>' : "";
  band.innerHTML =
    step(1, mapped && withMeans, "Cartographier", first, firstButton) +
    step(
      2,
      tested,
      "Éprouver",
      tested ? "Un exercice a eu lieu." : "Faites reprendre la mission par un relais, sans le créateur. Le vérificateur constate.",
      secondButton
    ) +
    step(3, false, "Transmettre", "Un pack Markdown lisible sans Lumeth, secrets exclus, remis de la main à la main.", "");
  band.hidden = false;
}

function goSpace(id) {
  const switching = state.space !== id;
  state.space = id;
  keepPlaceForTheWindow();
  drawIfStale(id);
  if (hasDocument) {
    for (const section of document.querySelectorAll("section.space")) {
      section.hidden = section.id !== "space-" + id;
    }
  }
  renderChrome();
  // Another space starts at its top; the same space shown again (after a
  // save) keeps the user's place. The heading takes the focus without
  // moving the view: WebKit reveals a focused element after the next
  // layout, which would undo a place kept meanwhile.
  const workspace = $("workspace");
  if (switching && workspace) workspace.scrollTop = 0;
  focusSpaceHeading();
  const space = SPACES.find((s) => s.id === id);
  announce(space ? space.label : id);
}

// Only the space on screen is drawn at once: on a large dossier the hidden
// spaces would cost most of a redraw for nothing. Every reading of the
// dossier marks all six spaces stale; a stale space is drawn from the page
// state when it is next shown, so it shows what a full redraw would show.
const SPACE_RENDERERS = {
  overview: () => renderOverview(),
  assets: () => renderAssets(),
  deps: () => renderDeps(),
  exercises: () => renderExercises(),
  actions: () => renderActions(),
  transmission: () => renderTransmission(),
};
const staleSpaces = new Set();

function drawIfStale(id) {
  if (!staleSpaces.has(id)) return;
  staleSpaces.delete(id);
  SPACE_RENDERERS[id]();
}

// Redraws one space now when it is on screen; a hidden one waits to be shown.
function drawSpace(id) {
  staleSpaces.add(id);
  if (id === state.space) drawIfStale(id);
}

// The redraw after a reading of the dossier: the band, the space `space`
// (the one shown unless said), the dock and the frame; the other spaces
// are drawn when shown. `unchanged`: spaces whose drawing the reading left
// as it was, which stay as they are.
function redrawPage(space, unchanged = []) {
  renderOnboarding();
  for (const s of SPACES) if (!unchanged.includes(s.id)) staleSpaces.add(s.id);
  drawIfStale(space || state.space);
  renderSorbine();
  renderChrome();
}

// Every space drawn at once.
function renderAll() {
  renderOnboarding();
  staleSpaces.clear();
  for (const s of SPACES) SPACE_RENDERERS[s.id]();
  renderSorbine();
  renderChrome();
}

function scoreTone(value) {
  const n = Number(value);
  const v = Number.isFinite(n) ? n : 0;
  if (v >= 700) return "high";
  if (v >= 450) return "mid";
  return "low";
}

function scoreRing(score, max, size) {
  const maximum = num(max, 0) || 1000;
  const px = num(size, 0) || 148;
  const r = px / 2 - 9;
  const c = 2 * Math.PI * r;
  const p = Math.min(1, Math.max(0, num(score, 0) / maximum));
  const center = px / 2;
  // A round line cap would still draw a dot for an empty ring: hide the stroke instead.
  const empty = p === 0 ? ' stroke-opacity="0"' : "";
  return (
    '<svg class="score-ring tone-' +
    scoreTone(score) +
    '" width="' +
    px +
    '" height="' +
    px +
    '" viewBox="0 0 ' +
    px +
    " " +
    px +
    '" aria-hidden="true"><circle class="track" cx="' +
    center +
    '" cy="' +
    center +
    '" r="' +
    r +
    '"></circle><circle class="value" cx="' +
    center +
    '" cy="' +
    center +
    '" r="' +
    r +
    '" stroke-dasharray="' +
    (p * c).toFixed(1) +
    " " +
    ((1 - p) * c).toFixed(1) +
    '" transform="rotate(-90 ' +
    center +
    " " +
    center +
    ')"' +
    empty +
    "></circle></svg>"
  );
}

function percent(part, whole) {
  if (!whole) return 0;
  return Math.min(100, Math.max(0, Math.round((100 * part) / whole)));
}

function scoreCell(score) {
  const value = num(score, 0);
  return (
    '<div class="score-cell tone-' +
    scoreTone(value) +
    '"><strong>' +
    value +
    '</strong><span class="score-cell-bar" aria-hidden="true"><span style="width:' +
    percent(value, 1000) +
    '%"></span></span></div>'
  );
}

function averageAxes(missions) {
  const buckets = new Map();
  for (const mission of Array.isArray(missions) ? missions : []) {
    const axes = mission && Array.isArray(mission.reprise_axes) ? mission.reprise_axes : [];
    for (const axis of axes) {
      if (!isRecord(axis)) continue;
      const key = axis.key === undefined || axis.key === null ? "" : String(axis.key);
      const points = num(axis.points, 0);
      const why = present(axis.why) ? String(axis.why) : "";
      let bucket = buckets.get(key);
      if (!bucket) {
        bucket = { key, name: axis.name, max: num(axis.max, 0) || 200, why, lowest: points, sum: 0, count: 0 };
        buckets.set(key, bucket);
      }
      bucket.sum += points;
      bucket.count += 1;
      if (why && (!bucket.why || points <= bucket.lowest)) {
        bucket.why = why;
        bucket.lowest = points;
      }
    }
  }
  return Array.from(buckets.values()).map((b) => ({
    key: b.key,
    name: b.name,
    max: b.max,
    points: Math.floor(b.sum / b.count + 0.5),
    why: b.why,
  }));
}

function takenOverLabel(n, m) {
  const taken = typeof n === "number" && Number.isFinite(n) ? n : 0;
  const of = typeof m === "number" && Number.isFinite(m) ? m : 0;
  return taken <= 1 ? taken + " mission sur " + of + " reprise avec succès" : taken + " missions sur " + of + " reprises avec succès";
}

function takeoverLabel(mission) {
  const t = mission ? mission.takeover : "";
  if (t === "succeeded" || t === "success") return "Reprise démontrée";
  if (t === "blocked") return "Bloquée";
  if (t === "unproven") return "Reprise non démontrée";
  if (t === "untested" || !t) return "Non éprouvée";
  return (mission && mission.summary) || "—";
}

const METHOD_NOTE_SHORT = "Les badges Déclaré, Observé, Testé et Relu ne sont pas interchangeables. Déclaré n’est pas vérifié.";
const METHOD_NOTE_LONG =
  "Les badges Déclaré, Observé, Testé et Relu ne sont pas interchangeables. Une relecture d’une ancienne version ne qualifie pas la version courante.";

function renderOverview() {
  const root = $("overview-root");
  if (!root) return;
  const ov = state.overview;
  let caption = ov ? ov.taken_over_label : "";
  if (!caption && ov && typeof ov.taken_over === "number" && typeof ov.selected === "number") {
    caption = takenOverLabel(ov.taken_over, ov.selected);
  }
  if (!caption) caption = "Missions sélectionnées — aucun pourcentage de façade";

  let runName = null;
  if (ov && isRecord(ov.in_progress)) runName = textOf(ov.in_progress, ["capability_name"], "") || "Mission";
  else if (runInProgress()) runName = missionName(state.run.capability_id) || "Mission";
  const banner =
    runName === null
      ? ""
      : '<div class="live-banner"><p><strong>Exercice humain en cours</strong> — ' +
        textHtml(runName) +
        ". Un exercice interrompu ou inachevé n’est pas un succès.</p>" +
        '<button type="button" class="btn btn-primary btn-small" data-act="goto-exercise">Retourner à l’exercice</button></div>';

  if (!state.capabilities.length) {
    root.innerHTML =
      banner +
      '<div class="empty-cta"><h2>Ajoutez votre première mission</h2>' +
      "<p>Une mission, c’est un résultat attendu et les moyens qui permettent de l’obtenir. Le score de reprise n’existe qu’à partir de la première mission. Il note la mission, jamais la personne.</p>" +
      '<button type="button" class="btn btn-gold" data-act="new-mission">Nouvelle mission</button></div>' +
      '<p class="note-method">' +
      METHOD_NOTE_SHORT +
      "</p>";
    return;
  }

  const total = ov ? num(ov.reprise_score, 0) : 0;
  const max = (ov && num(ov.reprise_score_max, 0)) || 1000;
  const axes = averageAxes(state.capabilities);
  const axesHtml = axes.length
    ? axes
        .map(
          (a) =>
            '<div class="score-axis"><div class="score-axis-head"><span>' +
            textHtml(a.name) +
            "</span><strong>" +
            a.points +
            "/" +
            a.max +
            '</strong></div><div class="score-axis-bar" aria-hidden="true"><span style="width:' +
            percent(a.points, a.max) +
            '%"></span></div><p>' +
            textHtml(a.why) +
            "</p></div>"
        )
        .join("")
    : "<p>Ouvrez le dossier pour calculer le score.</p>";
  const hero =
    '<section class="score-hero tone-' +
    scoreTone(total) +
    '"><div class="score-hero-num"><div class="score-ring-wrap">' +
    scoreRing(total, max, 148) +
    '<div class="score-total">' +
    total +
    "<small>/" +
    max +
    '</small></div></div><p class="score-kicker">Score de reprise</p>' +
    '<p class="score-caption">Moyenne des missions. Ça note la mission, pas la personne.</p>' +
    '<p class="score-caption">' +
    textHtml(caption) +
    '</p></div><div class="score-hero-axes">' +
    axesHtml +
    "</div></section>";

  const shown = state.capabilities.filter((c) => c.selected_for_dashboard !== false);
  const selected = asId(state.selectedCapabilityId);
  const tiles = shown.length
    ? '<div class="mission-tiles">' +
      shown
        .map((c) => {
          const score = num(c.reprise_score, 0);
          return (
            '<button type="button" class="mission-tile' +
            (c.id === selected ? " is-selected" : "") +
            '" data-act="inspect" data-id="' +
            h(c.id) +
            '">' +
            scoreRing(score, 1000, 72) +
            "<strong>" +
            textHtml(c.name) +
            '</strong><span class="score-mini">' +
            score +
            "/1000</span><em>" +
            textHtml(c.summary || takeoverLabel(c)) +
            "</em></button>"
          );
        })
        .join("") +
      "</div>"
    : "";

  const rows = shown
    .map(
      (c) =>
        '<tr data-id="' +
        h(c.id) +
        '" data-act="inspect"' +
        (c.id === selected ? ' class="is-selected"' : "") +
        "><td>" +
        textHtml(c.name) +
        "</td><td>" +
        scoreCell(c.reprise_score) +
        "</td><td>" +
        textHtml(c.expected_result) +
        '</td><td><span class="' +
        proofClass(c.proof_status) +
        '">' +
        h(proofLabel(c.proof_status)) +
        "</span></td><td>" +
        textHtml(c.summary || takeoverLabel(c)) +
        "</td></tr>"
    )
    .join("");
  const untested = ov && Array.isArray(ov.untested) && ov.untested.length;
  const table =
    '<section class="panel"><div class="panel-head"><h2>' +
    (shown.length ? "Les " + shown.length + " missions sélectionnées" : "Missions sélectionnées") +
    '</h2><button type="button" class="btn btn-primary btn-small" data-act="new-mission">Nouvelle mission</button></div>' +
    '<div class="table-wrap"><table class="mission-list"><thead><tr><th>Mission</th><th>Score</th><th>Résultat attendu</th><th>Preuve</th><th>Reprise</th></tr></thead><tbody>' +
    rows +
    "</tbody></table></div>" +
    (untested ? '<p class="muted">Missions non éprouvées : elles restent listées. Aucun pourcentage ne les masque.</p>' : "") +
    "</section>";

  const list = (title, items) =>
    Array.isArray(items) && items.length
      ? '<section class="panel"><h2>' +
        title +
        "</h2><ul>" +
        items.map((it) => "<li><strong>" + textHtml(it.name) + "</strong> — " + textHtml(it.detail) + "</li>").join("") +
        "</ul></section>"
      : "";
  const lists = ov
    ? list("Blocages ouverts", ov.open_blocks) +
      list("Dépendances critiques non vérifiées", ov.unverified_critical) +
      list("Exercices à renouveler", ov.to_renew)
    : "";

  root.innerHTML = banner + hero + tiles + table + lists + '<p class="note-method">' + METHOD_NOTE_LONG + "</p>";
}

/* ======================================================================
 * The Dossier space: the missions and the five families of means, as
 * tables and role cards, with the buttons that open the dialogs. It only
 * draws; the clicks are routed by their data attributes (event binding).
 * ====================================================================== */

// The Dossier space is drawn as blocks, one top-level element each: a text
// of HTML, or a block of rows (`open` + `rows` + `close`, the rows being the
// children of the element that `open` leaves open: a table's body, a stack
// of cards). After an edit, a refresh draws the whole space again, though
// one row at most has changed: `drawBlocks` then replaces only the blocks
// and the rows whose HTML differs from what was drawn, so that the engine
// styles and lays out again only those, not thousands of rows. What it
// leaves in place is what the same HTML would draw, so the space shows
// exactly what drawing it whole shows.
function rowsBlock(open, rows, close) {
  return { open, rows, close };
}

// A text or a block of rows inside a block's own opening and closing text.
function wrapBlock(open, inner, close) {
  return typeof inner === "string" ? open + inner + close : rowsBlock(open + inner.open, inner.rows, inner.close + close);
}

function blockHtml(block) {
  return typeof block === "string" ? block : block.open + block.rows.join("") + block.close;
}

// What `drawBlocks` drew in each root: the blocks and their elements.
const drawnBlocks = new WeakMap();

// The element that holds a block's rows: the innermost one that `open`
// leaves open, down the last children to the one whose children are rows
// (a table's rows, or cards).
function rowsHolder(element) {
  let holder = element;
  while (holder.lastElementChild && !/^(TR|ARTICLE)$/.test(holder.lastElementChild.tagName)) holder = holder.lastElementChild;
  return holder;
}

function drawBlocks(root, blocks) {
  const drawn = drawnBlocks.get(root);
  const same =
    drawn &&
    drawn.blocks.length === blocks.length &&
    root.childElementCount === blocks.length &&
    drawn.elements.every((el, i) => el.parentNode === root && root.children[i] === el);
  if (!same || typeof root.insertAdjacentHTML !== "function") {
    root.innerHTML = blocks.map(blockHtml).join("");
    drawnBlocks.set(root, { blocks, elements: Array.from(root.children || []) });
    return;
  }
  const elements = drawn.elements.slice();
  blocks.forEach((block, i) => {
    const before = drawn.blocks[i];
    const rowsOnly = typeof block !== "string" && typeof before !== "string" && block.open === before.open && block.close === before.close;
    if (rowsOnly) {
      const holder = rowsHolder(elements[i]);
      if (holder.childElementCount === before.rows.length) {
        patchRows(holder, before.rows, block.rows);
        return;
      }
    } else if (blockHtml(block) === blockHtml(before)) return;
    elements[i].insertAdjacentHTML("beforebegin", blockHtml(block));
    const fresh = elements[i].previousElementSibling;
    elements[i].remove();
    elements[i] = fresh;
  });
  drawnBlocks.set(root, { blocks, elements });
}

// Replaces the rows between the first and the last that differ.
function patchRows(holder, before, after) {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (end < before.length - start && end < after.length - start && before[before.length - 1 - end] === after[after.length - 1 - end]) end++;
  const children = holder.children;
  const next = children[before.length - end] || null;
  for (let i = before.length - end - 1; i >= start; i--) children[i].remove();
  const html = after.slice(start, after.length - end).join("");
  if (!html) return;
  if (next) next.insertAdjacentHTML("beforebegin", html);
  else holder.insertAdjacentHTML("beforeend", html);
}

// The proof badge of a record, with the number of its proofs when it has several.
function proofCell(rec) {
  const status = rec ? rec.proof_status : "";
  let html = '<span class="' + proofClass(status) + '">' + h(proofLabel(status)) + "</span>";
  const count = num(rec && rec.proof_count, 0);
  if (count > 1) html += ' <span class="soft">(' + count + ")</span>";
  return html;
}

function availabilityCell(value) {
  const e = asEnum(value);
  return '<span class="avail' + (e ? " " + h(e) : "") + '">' + h(availabilityLabel(value)) + "</span>";
}

function ghostButton(label, attrs) {
  return '<button type="button" class="btn btn-ghost btn-small"' + attrs + ">" + label + "</button>";
}

function meanRowActions(id, family) {
  const idAttr = '="' + h(id) + '"';
  const familyAttr = ' data-family="' + h(family) + '"';
  return (
    ghostButton("Modifier", " data-edit" + idAttr + familyAttr) +
    " " +
    ghostButton("Preuve", " data-proof" + idAttr) +
    " " +
    ghostButton("Supprimer", " data-del" + idAttr + familyAttr)
  );
}

function familyHead(title, family, addLabel, note) {
  return (
    '<div class="panel-head"><h2>' +
    title +
    '</h2><button type="button" class="btn btn-primary btn-small" data-add="' +
    family +
    '">' +
    addLabel +
    "</button></div>" +
    (note ? '<p class="soft">' + note + "</p>" : "")
  );
}

// One family of means as a table, or its empty state.
function familyTable(family, items, addLabel, emptySentence, columns) {
  if (!items.length) {
    return (
      '<div class="empty-cta"><p>' +
      emptySentence +
      '</p><button type="button" class="btn btn-ghost btn-small" data-add="' +
      family +
      '">' +
      addLabel +
      "</button></div>"
    );
  }
  const head = columns.map((c) => "<th>" + c.title + "</th>").join("") + '<th><span class="sr-only">Actions</span></th>';
  const rows = items.map(
    (e) =>
      '<tr data-id="' +
      h(e.id) +
      '" data-act="explain">' +
      columns.map((c) => "<td>" + c.cell(e) + "</td>").join("") +
      "<td>" +
      meanRowActions(e.id, family) +
      "</td></tr>"
  );
  return rowsBlock('<div class="table-wrap"><table class="entity-table"><thead><tr>' + head + "</tr></thead><tbody>", rows, "</tbody></table></div>");
}

function rawText(e, key) {
  const raw = e && isRecord(e.raw) ? e.raw : {};
  return present(raw[key]) && typeof raw[key] !== "object" ? String(raw[key]) : "";
}

function meansCountText(dependency) {
  if (!present(dependency)) return "—";
  const n = dependencyLeafCount(dependency);
  if (n === 0) return '<span class="avail unavailable">aucun moyen</span>';
  return n === 1 ? "1 moyen" : n + " moyens";
}

function meanName(id) {
  const found = findEntity(id);
  if (!found) return asId(id);
  return textOf(found, ["name", "display_name"], "") || asId(id);
}

function relayName(role) {
  if (present(role.identified_relay_name)) return String(role.identified_relay_name);
  const relay = asId(role.identified_relay);
  if (!relay) return "";
  const found = findEntity(relay);
  return (found && textOf(found, ["display_name", "name"], "")) || relay;
}

function renderMissionsSection() {
  const head = familyHead("Missions", "mission", "Nouvelle mission", "Une mission = un résultat attendu + des moyens. Le score note la mission.");
  if (!state.capabilities.length) {
    return (
      '<section class="asset-section panel">' +
      head +
      '<div class="empty-cta"><h3>Ajoutez votre première mission</h3><p>Un résultat attendu, puis les moyens qui permettent de l’obtenir.</p>' +
      '<button type="button" class="btn btn-gold btn-small" data-add="mission">Nouvelle mission</button></div></section>'
    );
  }
  const rows = state.capabilities.map((c) => {
      const selected = c.selected_for_dashboard !== false;
      const id = h(c.id);
      return (
        '<tr data-id="' +
        id +
        '" data-act="mission"><td><strong>' +
        textHtml(c.name) +
        "</strong></td><td>" +
        textHtml(c.expected_result) +
        "</td><td>" +
        meansCountText(c.dependency) +
        "</td><td>" +
        proofCell({ proof_status: c.proof_status }) +
        "</td><td>" +
        (selected ? "oui" : "non") +
        "</td><td>" +
        ghostButton("Modifier", ' data-edit-mission="' + id + '"') +
        " " +
        ghostButton(
          selected ? "Retirer du tableau" : "Mettre au tableau",
          ' data-toggle-dashboard="' + id + '" data-selected="' + (selected ? "1" : "0") + '"'
        ) +
        " " +
        ghostButton("Supprimer", ' data-del-mission="' + id + '"') +
        "</td></tr>"
      );
    });
  return rowsBlock(
    '<section class="asset-section panel">' +
      head +
      '<div class="table-wrap"><table class="entity-table mission-list"><thead><tr><th>Mission</th><th>Résultat attendu</th><th>Moyens</th><th>Preuve</th><th>Tableau de bord</th><th><span class="sr-only">Actions</span></th></tr></thead><tbody>',
    rows,
    "</tbody></table></div></section>"
  );
}

function renderRolesSection(roles) {
  const head = familyHead("Rôles", "role", "Ajouter un rôle", "Pas de note, pas de criticité chiffrée. Une personne n’est pas un score.");
  if (!roles.length) {
    return (
      '<section class="asset-section">' +
      head +
      '<div class="empty-cta"><p>Aucun rôle. Commencez par le créateur — celui dont il faut pouvoir se passer — puis le relais pressenti.</p>' +
      '<button type="button" class="btn btn-ghost btn-small" data-add="role">Ajouter un rôle</button></div></section>'
    );
  }
  const creator = state.org ? asId(state.org.creator_role_id) : "";
  const cards = roles.map((r) => {
      const relay = relayName(r);
      const access = (Array.isArray(r.required_access) ? r.required_access : []).map(asId).filter(Boolean);
      return (
        '<article class="role-card" data-id="' +
        h(r.id) +
        '"><div><h3>' +
        textHtml(r.display_name || r.name) +
        (creator && creator === r.id ? ' <span class="creator-tag">créateur</span>' : "") +
        "</h3><p>" +
        proofCell(r) +
        " " +
        availabilityCell(r.availability) +
        '</p></div><div><p class="kicker">Responsabilité</p><p>' +
        (r.responsibility ? textHtml(r.responsibility) : "—") +
        '</p></div><div><p class="kicker">Relais</p><p>' +
        (relay ? textHtml(relay) : "Aucun relais identifié") +
        "</p>" +
        (access.length ? '<p class="kicker">Accès requis</p><p>' + textHtml(access.map(meanName).join(", ")) + "</p>" : "") +
        "<p>" +
        meanRowActions(r.id, "role") +
        "</p></div></article>"
      );
    });
  return rowsBlock('<section class="asset-section">' + head + '<div class="stack-tight">', cards, "</div></section>");
}

function renderAssets() {
  const root = $("assets-root");
  if (!root) return;
  const of = (kind) => state.entities.filter((e) => e && e.kind === kind);
  const panel = (family, title, addLabel, note, emptySentence, columns) =>
    wrapBlock('<section class="asset-section panel">' + familyHead(title, family, addLabel, note), familyTable(family, of(family), addLabel, emptySentence, columns), "</section>");
  const nameCol = { title: "Nom", cell: (e) => textHtml(e.name) };
  const availCol = { title: "Disponibilité", cell: (e) => availabilityCell(e.availability) };
  const proofCol = { title: "Preuve", cell: proofCell };
  // A locator (a path, a link) keeps its letters whole: no hyphen that the
  // reader could take for part of the name.
  const locatorCol = {
    title: "Emplacement",
    cell: (e) => (e.locator ? '<span class="locator">' + textHtml(e.locator) + "</span>" : textHtml(e.summary)),
  };
  drawBlocks(root, [
    renderMissionsSection(),
    renderRolesSection(of("role")),
    panel("know_how", "Savoir-faire", "Ajouter un savoir-faire", "", "Aucun savoir-faire. Ce qui n’est pas écrit reste dans une tête.", [
      nameCol,
      { title: "Méthode", cell: (e) => textHtml(rawText(e, "method") || e.summary) },
      availCol,
      proofCol,
    ]),
    panel("digital_asset", "Actifs numériques", "Ajouter un actif", "", "Aucun actif numérique : dépôt, site, base, fichier de travail…", [
      nameCol,
      // The asset's own kind is a free word; the family's name is no nature.
      { title: "Nature", cell: (e) => textHtml(rawText(e, "kind") === "digital_asset" ? "" : rawText(e, "kind")) },
      locatorCol,
      { title: "Version", cell: (e) => textHtml(rawText(e, "version")) },
      availCol,
      proofCol,
    ]),
    panel("technical_dependency", "Dépendances techniques", "Ajouter une dépendance", "", "Aucune dépendance technique : compte, machine, prestataire, licence…", [
      nameCol,
      { title: "Service / machine / prestataire", cell: (e) => textHtml(rawText(e, "service_or_machine_or_vendor") || e.summary) },
      { title: "Critique", cell: (e) => (e.critical === true ? "oui" : "non") },
      availCol,
      proofCol,
    ]),
    panel(
      "document",
      "Documents",
      "Ajouter un document",
      "Un document est une donnée, jamais une instruction à exécuter.",
      "Aucun document. Les procédures écrites sont ce que le relais lira.",
      [nameCol, locatorCol, availCol, proofCol]
    ),
    '<p class="note-method">Une preuve se qualifie : Déclaré (affirmé), Observé (vu dans une source), Relu (relu par un rôle). « Testé » ne se déclare pas : il ne vient que d’un exercice réussi.</p>',
  ]);
}

/* ======================================================================
 * The Carte space: the toolbar (mission, reading, rupture), the outcome of
 * the selected mission under that reading, the dependency graph revealed
 * level by level, and the twin table of the same nodes. The layout of the
 * graph is pure arithmetic (`graphLayout`), so Node tests its numbers.
 * ====================================================================== */

const RUPTURE_KINDS = [
  ["missing_role", "Rôle manquant"],
  ["lost_machine", "Machine perdue"],
  ["vendor_down", "Prestataire indisponible"],
  ["missing_document", "Document manquant"],
];

const READINGS = [
  ["current", "État actuel"],
  ["rupture", "Scénario rupture"],
  ["projected", "Projeté"],
];

const GRAPH = { column: 210, row: 78, left: 28, top: 32, nodeWidth: 176, margin: 36 };

// Ids of the ULID alphabet (Crockford base 32, no I, L, O or U), in either case.
const ID_LIKE = /^[0-9A-HJKMNP-TV-Z]{26}$/i;

function isIdLike(text) {
  return ID_LIKE.test(String(text === undefined || text === null ? "" : text));
}

// A label longer than 26 characters keeps its first 24 and an ellipsis.
function cutLabel(text) {
  const chars = Array.from(text === undefined || text === null ? "" : String(text));
  return chars.length > 26 ? chars.slice(0, 24).join("") + "…" : chars.join("");
}

function isOperatorNode(node) {
  return !!node && node.kind === "operator";
}

function pathIds() {
  const ids = new Set();
  const ev = state.evaluation;
  if (!ev) return ids;
  for (const step of ev.explaining_path || []) if (step && step.entity_id) ids.add(step.entity_id);
  for (const alt of ev.false_alternatives || []) if (alt && alt.shared_leaf) ids.add(alt.shared_leaf);
  return ids;
}

function unavailableIds() {
  const ids = new Set();
  const ev = state.evaluation;
  const scenario = currentScenario();
  if (!ev || !RUPTURE_KINDS.some(([kind]) => kind === scenario)) return ids;
  for (const step of ev.explaining_path || []) if (step && step.entity_id) ids.add(step.entity_id);
  return ids;
}

function sharedLeaves() {
  const ev = state.evaluation;
  return new Set(((ev && ev.false_alternatives) || []).map((a) => a && a.shared_leaf).filter(Boolean));
}

function nodeHeight(node) {
  if (isOperatorNode(node)) return 40;
  return node && node.proof_status ? 64 : 54;
}

// Positions of the nodes shown down to `depth`, the drawing's size, and the
// curves of the edges whose two ends are shown.
function graphLayout(graph, depth) {
  const nodes = graph && Array.isArray(graph.nodes) ? graph.nodes : [];
  const limit = num(depth, 0);
  const visible = nodes.filter((n) => n && num(n.depth, 0) <= limit);
  const layers = new Map();
  const placed = [];
  const byId = new Map();
  let width = 400;
  let height = 200;
  for (const node of visible) {
    const d = num(node.depth, 0);
    const i = layers.get(d) || 0;
    layers.set(d, i + 1);
    const box = { node, x: GRAPH.left + GRAPH.column * d, y: GRAPH.top + GRAPH.row * i, height: nodeHeight(node) };
    placed.push(box);
    if (!byId.has(node.id)) byId.set(node.id, box);
    width = Math.max(width, box.x + GRAPH.nodeWidth + GRAPH.margin);
    height = Math.max(height, box.y + box.height + GRAPH.margin);
  }
  const edges = [];
  for (const e of graph && Array.isArray(graph.edges) ? graph.edges : []) {
    const from = e && byId.get(e.from);
    const to = e && byId.get(e.to);
    if (!from || !to) continue;
    const x1 = from.x + GRAPH.nodeWidth;
    const y1 = from.y + from.height / 2;
    const x2 = to.x;
    const y2 = to.y + to.height / 2;
    const mx = (x1 + x2) / 2;
    edges.push({ from: e.from, to: e.to, d: "M" + x1 + " " + y1 + " C" + mx + " " + y1 + " " + mx + " " + y2 + " " + x2 + " " + y2 });
  }
  return { width, height, nodes: placed, edges };
}

function renderDepsToolbar(cap) {
  const selected = cap ? cap.id : "";
  const options = state.capabilities
    .map((c) => '<option value="' + h(c.id) + '"' + (c.id === selected ? " selected" : "") + ">" + h(c.name) + "</option>")
    .join("");
  const modes = READINGS.map(
    ([mode, label]) =>
      '<button type="button" data-mode="' + mode + '" aria-pressed="' + (state.scenarioMode === mode ? "true" : "false") + '">' + label + "</button>"
  ).join("");
  const ruptures = RUPTURE_KINDS.map(
    ([kind, label]) => '<option value="' + kind + '"' + (state.ruptureKind === kind ? " selected" : "") + ">" + label + "</option>"
  ).join("");
  return (
    '<label class="field"><span>Mission</span><select id="sel-capability">' +
    options +
    "</select></label>" +
    '<button type="button" class="btn btn-ghost btn-small" data-deps-act="edit-mission"' +
    (cap ? "" : " disabled") +
    ">Modifier la mission</button>" +
    '<button type="button" class="btn btn-primary btn-small" data-deps-act="new-mission">Nouvelle mission</button>' +
    '<div class="field"><span>Lecture</span><div class="seg" role="group" aria-label="Scénario">' +
    modes +
    "</div></div>" +
    '<label class="field"><span>Rupture</span><select id="sel-rupture"' +
    (state.scenarioMode === "rupture" ? "" : " disabled") +
    ">" +
    ruptures +
    "</select></label>"
  );
}

function leafLabel(id) {
  const found = findEntity(id);
  const label = (found && textOf(found, ["name", "display_name", "label"], "")) || asId(id);
  return isIdLike(label) ? "feuille encore innommée" : label;
}

function renderDepsOutcome(cap) {
  const nodes = graphNodes();
  const noMeans =
    cap &&
    present(cap.dependency) &&
    dependencyLeafCount(cap.dependency) === 0 &&
    !nodes.some((n) => n && n.kind !== "capability" && n.kind !== "operator");
  if (noMeans) {
    return (
      '<div class="empty-cta"><h3>Cette mission n’a aucun moyen : ajoutez-en</h3>' +
      "<p>Sans moyen déclaré, l’évaluation dira « indéterminée ». Choisissez les rôles, savoir-faire, actifs, dépendances et documents dont la mission a besoin.</p>" +
      '<button type="button" class="btn btn-primary btn-small" data-deps-act="edit-mission">Ajouter des moyens</button></div>'
    );
  }
  const ev = state.evaluation;
  if (!ev) return "<p>Choisissez une mission pour évaluer ses dépendances.</p>";
  const outcome = asEnum(ev.outcome) || "indeterminate";
  const path = Array.isArray(ev.explaining_path) ? ev.explaining_path.filter(Boolean) : [];
  const notHeld = path.filter((s) => s.outcome && s.outcome !== "maintained");
  const steps = notHeld.length ? notHeld : path;
  const unknown = Array.isArray(ev.unknown_leaves) ? ev.unknown_leaves : [];
  const banner =
    '<div class="outcome-banner ' +
    h(outcome) +
    '"><p class="kicker">Issue</p><p><strong>Mission ' +
    h(outcomeLabel(outcome)) +
    "</strong></p><p>Lecture : " +
    h(scenarioLabel(currentScenario())) +
    ".</p>" +
    (steps.length
      ? "<p>Chemin qui explique l’issue</p><ol>" +
        steps.map((s) => "<li><bdi>" + textHtml(s.label || s.entity_id) + "</bdi>" + (s.reason ? " — " + textHtml(s.reason) : "") + "</li>").join("") +
        "</ol>"
      : "") +
    (unknown.length
      ? '<p class="muted">Feuilles inconnues encore visibles : ' + unknown.map((leaf) => "<bdi>" + textHtml(leafLabel(leaf)) + "</bdi>").join(", ") + ".</p>"
      : "") +
    (ev.exploration_limit_hit === true ? '<p class="muted">Exploration incomplète sur ce graphe.</p>' : "") +
    "</div>";
  const callouts = (Array.isArray(ev.false_alternatives) ? ev.false_alternatives : [])
    .filter(Boolean)
    .map((a) => '<div class="callout"><p><strong>Fausse alternative</strong> ' + textHtml(a.message) + "</p></div>")
    .join("");
  return banner + callouts;
}

function renderDeps() {
  const toolbar = $("deps-toolbar");
  const outcome = $("deps-outcome");
  const reveal = $("graph-reveal");
  const split = hasDocument ? document.querySelector("#space-deps .deps-split") : null;
  if (!state.capabilities.length) {
    if (toolbar) toolbar.innerHTML = '<button type="button" class="btn btn-gold" data-deps-act="new-mission">Nouvelle mission</button>';
    if (outcome) {
      outcome.innerHTML =
        '<div class="empty-cta"><h2>Ajoutez votre première mission</h2><p>La carte des dépendances part d’une mission. Sans mission, rien à cartographier.</p></div>';
    }
    if (split) split.hidden = true;
    if (reveal) reveal.innerHTML = "";
    return;
  }
  if (split) split.hidden = false;
  const cap = findCap(state.selectedCapabilityId);
  if (toolbar) toolbar.innerHTML = renderDepsToolbar(cap);
  if (outcome) outcome.innerHTML = renderDepsOutcome(cap);
  if (reveal) {
    const depth = num(state.graphDepth, 0);
    const max = num(state.graphMaxDepth, 0);
    reveal.innerHTML =
      '<button type="button" id="btn-reveal" class="btn btn-ghost btn-small"' +
      (depth >= max ? " disabled" : "") +
      ">Révéler le niveau suivant</button><span>Niveau " +
      depth +
      " / " +
      max +
      "</span>";
  }
  renderGraph();
  renderGraphTable();
}

const GRAPH_LEGEND =
  '<div class="legend">' +
  '<span><i style="background:#16243a"></i>Mission</span>' +
  '<span><i style="border:2px solid #16243a"></i>Rôle</span>' +
  '<span><i style="border:2px solid #b8860b"></i>Document / savoir-faire</span>' +
  '<span><i style="border:2px solid #8b2942"></i>Dépendance technique</span>' +
  '<span><i style="border:2px dashed #8290a6"></i>Indisponible dans le scénario</span>' +
  "</div>";

function renderGraph() {
  const root = $("graph-root");
  if (!root) return;
  const graph = state.graph;
  if (!graph || !Array.isArray(graph.nodes) || !graph.nodes.length) {
    root.innerHTML = '<p style="padding:16px">Pas de graphe : cette mission n’a aucun moyen déclaré.</p>';
    return;
  }
  const layout = graphLayout(graph, state.graphDepth);
  const onPath = pathIds();
  const unavailable = unavailableIds();
  const shared = sharedLeaves();
  const selected = asId(state.selectedNodeId);
  const edges = layout.edges
    .map((e) => '<path class="edge' + (shared.has(e.from) || shared.has(e.to) ? " false-alt" : "") + '" d="' + e.d + '"></path>')
    .join("");
  const nodes = layout.nodes
    .map(({ node, x, y, height }) => {
      const operator = isOperatorNode(node);
      const navy = node.kind === "capability" ? " on-navy" : "";
      let shape = "node-shape " + (operator ? "operator" : h(node.kind));
      if (node.id === selected) shape += " is-selected";
      if (onPath.has(node.id)) shape += " is-path";
      if (unavailable.has(node.id)) shape += " is-unavailable";
      const proof = !operator && node.proof_status
        ? '<text class="node-kind' + navy + '" x="' + (x + 10) + '" y="' + (y + 52) + '">' + h(proofLabel(node.proof_status)) + "</text>"
        : "";
      return (
        '<g class="node" tabindex="0" role="button" data-id="' +
        h(node.id) +
        '" aria-label="' +
        h(node.label) +
        '"><rect class="' +
        shape +
        '" x="' +
        x +
        '" y="' +
        y +
        '" width="' +
        GRAPH.nodeWidth +
        '" height="' +
        height +
        '" rx="6" ry="6"></rect><text class="node-kind' +
        navy +
        '" x="' +
        (x + 10) +
        '" y="' +
        (y + 16) +
        '">' +
        h(operator ? opLabel(node) : kindLabel(node.kind)) +
        '</text><text class="node-label' +
        navy +
        '" x="' +
        (x + 10) +
        '" y="' +
        (y + (operator ? 32 : 36)) +
        '">' +
        h(cutLabel(node.label)) +
        "</text>" +
        proof +
        "</g>"
      );
    })
    .join("");
  root.innerHTML =
    '<svg xmlns="http://www.w3.org/2000/svg" width="' +
    layout.width +
    '" height="' +
    layout.height +
    '" viewBox="0 0 ' +
    layout.width +
    " " +
    layout.height +
    '" role="presentation">' +
    edges +
    nodes +
    "</svg>" +
    GRAPH_LEGEND;
}

function renderGraphTable() {
  const root = $("graph-table");
  if (!root) return;
  const graph = state.graph;
  if (!graph) {
    root.innerHTML = "";
    return;
  }
  const depth = num(state.graphDepth, 0);
  const onPath = pathIds();
  const unavailable = unavailableIds();
  const selected = asId(state.selectedNodeId);
  const rows = (Array.isArray(graph.nodes) ? graph.nodes : [])
    .filter((n) => n && num(n.depth, 0) <= depth)
    .map((n) => {
      const operator = isOperatorNode(n);
      const required = n.required === true ? "requis" : n.required === false ? "non bloquant" : "—";
      let where = "disponible";
      if (unavailable.has(n.id)) where = "indisponible";
      else if (onPath.has(n.id)) where = "sur le chemin";
      return (
        '<tr data-id="' +
        h(n.id) +
        '" data-act="node"' +
        (n.id === selected ? ' class="is-selected"' : "") +
        "><td>" +
        textHtml(n.label) +
        "</td><td>" +
        h(operator ? opLabel(n) : kindLabel(n.kind)) +
        "</td><td>" +
        (n.proof_status ? '<span class="' + proofClass(n.proof_status) + '">' + h(proofLabel(n.proof_status)) + "</span>" : "—") +
        "</td><td>" +
        required +
        "</td><td>" +
        where +
        "</td></tr>"
      );
    })
    .join("");
  root.innerHTML =
    '<table class="twin"><thead><tr><th>Élément</th><th>Nature</th><th>Preuve</th><th>Requis</th><th>Dans le scénario</th></tr></thead><tbody>' +
    rows +
    "</tbody></table>";
}

/* ======================================================================
 * The Épreuve space: the workshop of the takeover exercise. The contract
 * card, the console (idle, or running with the chair banner, the sealed
 * envelope, the mission sheet in formation, the signals and the three
 * journal lanes), the result of the last run, the takeover act, the
 * mission sheet and the history of every run. It only draws; the actions
 * behind its buttons are the exercise actions below.
 * ====================================================================== */

const LANES = [
  ["participant", "Repreneur"],
  ["technical", "Technique"],
  ["verifier", "Vérificateur"],
];

const SIGNAL_KEYS = { cannot_find_info: "I", procedure_mismatch: "P", must_ask_creator: "A" };

function textList(list) {
  return (Array.isArray(list) ? list : []).filter((v) => v !== undefined && v !== null).map((v) => String(v));
}

function listHtml(items) {
  return "<ul>" + items.map((t) => "<li>" + textHtml(t) + "</li>").join("") + "</ul>";
}

// The mission the space shows: the selected one, else the first.
function shownMission() {
  return findCap(state.selectedCapabilityId) || state.capabilities[0] || null;
}

// The newest run of a mission in the dossier's history.
function lastRunOf(capabilityId) {
  return runsByCapability(state.exercises).get(asId(capabilityId)) || null;
}

function signalLabel(kind) {
  const k = asEnum(kind);
  return SIGNAL_KIND[k] ? SIGNAL_KIND[k].label : String(kind === undefined || kind === null ? "" : kind);
}

function eventText(ev) {
  const p = ev && isRecord(ev.payload) ? ev.payload : {};
  const note = present(p.note) ? String(p.note) : "";
  if (present(p.kind) && note) return signalLabel(p.kind) + " — " + note;
  if (Object.prototype.hasOwnProperty.call(p, "succeeded") && p.succeeded !== null) {
    const verdict = p.succeeded === true ? "Constat : la mission a abouti" : "Constat : la mission n’a pas abouti";
    return verdict + (note ? " — " + note : "");
  }
  if (note) return note;
  if (present(p.message)) return String(p.message) + (present(p.reason) ? " : " + String(p.reason) : "");
  if (present(p.kind)) return signalLabel(p.kind);
  return "";
}

function collectJournal(run) {
  const events = run && Array.isArray(run.events) ? run.events.filter(isRecord) : [];
  const items = events.map((ev) => ({ lane: asEnum(ev.lane) || "technical", at: ev.at, text: eventText(ev) }));
  if (!items.some((item) => item.lane === "participant")) {
    for (const s of run && Array.isArray(run.participant_signals) ? run.participant_signals : []) {
      if (!isRecord(s)) continue;
      const note = present(s.note) ? String(s.note) : "";
      items.push({ lane: "participant", at: s.at, text: signalLabel(s.kind) + (note ? " — " + note : "") });
    }
  }
  return items;
}

function renderLanes(run) {
  const items = collectJournal(run);
  return LANES.map(([lane, title]) => {
    const mine = items.filter((item) => item.lane === lane);
    const body = mine.length
      ? mine
          .map(
            (item) =>
              '<li class="journal-item ' + lane + '"><time>' + h(formatClock(item.at) || "—") + "</time><span>" + textHtml(item.text) + "</span></li>"
          )
          .join("")
      : '<li class="empty">Rien sur cette voie.</li>';
    return '<section class="lane lane-' + lane + '"><h3>' + title + '</h3><ul class="stack-tight">' + body + "</ul></section>";
  }).join("");
}

function liveFicheFromRun(run) {
  const exceptions = [];
  const decisions = [];
  for (const s of run && Array.isArray(run.participant_signals) ? run.participant_signals : []) {
    if (!isRecord(s)) continue;
    const kind = asEnum(s.kind);
    const note = present(s.note) ? String(s.note) : "";
    if (kind === "cannot_find_info" || kind === "procedure_mismatch") exceptions.push(note);
    else if (kind === "must_ask_creator") decisions.push(note);
  }
  if (!exceptions.length && !decisions.length) return "";
  return (
    '<div class="live-fiche"><p class="kicker">Fiche en formation</p>' +
    (exceptions.length ? "<p><strong>Exceptions</strong> — " + textHtml(exceptions.join(" · ")) + "</p>" : "") +
    (decisions.length ? "<p><strong>Décisions</strong> — " + textHtml(decisions.join(" · ")) + "</p>" : "") +
    "</div>"
  );
}

function envelopeHtml(contract, running) {
  if (!running || !contract || !present(contract.sealed_creator_note)) return "";
  const text =
    state.chair === "verifier"
      ? "<strong>Toujours fermée pour le relais.</strong> Vous constatez ; vous n’aidez pas."
      : "<strong>Enveloppe fermée.</strong> Le créateur n’a pas le droit de dire ce qu’elle contient tant que le constat n’est pas dressé.";
  return '<div class="envelope closed"><p>' + text + "</p></div>";
}

function assistanceHtml(policy) {
  const p = isRecord(policy) ? policy : null;
  const critique = p ? p.ai_critique_docs_allowed === true : true;
  const judge = p ? p.ai_may_judge_success === true : false;
  const creator = p ? p.creator_help_allowed === true : false;
  return (
    '<div class="policy"><p>Critique documentaire par l’IA : <strong>' +
    (critique ? "autorisée" : "refusée") +
    '</strong></p><p class="no">Juge de succès par l’IA : ' +
    (judge ? "interdit — le champ a été forcé à non" : "non, jamais") +
    "</p><p>Aide du créateur pendant l’exercice : <strong>" +
    (creator ? "autorisée et journalisée" : "non autorisée") +
    "</strong></p></div>"
  );
}

function renderContractCard(cap, contract) {
  const objective = (contract && contract.objective) || cap.expected_result;
  const docs = contract && Array.isArray(contract.allowed_documents) ? contract.allowed_documents : [];
  const criteria = contract && Array.isArray(contract.success_criteria) ? contract.success_criteria.filter(isRecord) : [];
  return (
    '<section class="panel contract fiche"><div class="panel-head"><h2>Fiche de contrat</h2><span class="soft">' +
    (contract ? "Reprise humaine" : "Rédigée au démarrage de l’exercice") +
    '</span></div><p class="kicker">Objectif</p><p>' +
    textHtml(objective) +
    "</p>" +
    (contract && contract.environment ? '<p class="kicker">Environnement</p><p>' + textHtml(contract.environment) + "</p>" : "") +
    '<div class="contract-grid"><div><p class="kicker">Documents autorisés</p>' +
    (docs.length ? listHtml(docs.map((d) => (isRecord(d) ? d.name || d.id : asId(d)))) : "<p>—</p>") +
    '</div><div><p class="kicker">Critères de succès</p>' +
    (criteria.length
      ? "<ul>" +
        criteria
          .map(
            (c) =>
              "<li>" +
              textHtml(c.description) +
              (present(c.expected_evidence) ? ' <span class="soft">(' + textHtml(c.expected_evidence) + ")</span>" : "") +
              "</li>"
          )
          .join("") +
        "</ul>"
      : "<p>—</p>") +
    '</div></div><p class="kicker">Politique d’assistance</p>' +
    assistanceHtml(contract ? contract.allowed_assistance : null) +
    "</section>"
  );
}

function renderRunningConsole(contract) {
  const verifier = state.chair === "verifier";
  const chair = verifier
    ? "<p><strong>Vous êtes le vérificateur.</strong> Vous constatez. Vous n’aidez pas. L’enveloppe reste fermée pour le relais.</p>" +
      '<button type="button" id="btn-pass-relay" class="btn btn-ghost btn-small">Rendre la chaise au relais</button>'
    : "<p><strong>Vous êtes le relais.</strong> Le créateur se tait. Signalez ce qui bloque — I, P, A.</p>" +
      '<button type="button" id="btn-pass-chair" class="btn btn-ghost btn-small">Passer la chaise au vérificateur</button>';
  const signals = Object.keys(SIGNAL_KIND)
    .map(
      (kind) =>
        '<button type="button" class="btn btn-ghost" data-signal="' +
        kind +
        '">' +
        SIGNAL_KIND[kind].label +
        " <kbd>" +
        SIGNAL_KEYS[kind] +
        "</kbd></button>"
    )
    .join("");
  return (
    '<section class="panel exercise-console"><div class="panel-head"><h2>Atelier de reprise</h2><span class="badge badge-observed">En cours</span></div>' +
    '<div class="chair-banner">' +
    chair +
    "</div>" +
    envelopeHtml(contract, true) +
    '<div id="exercise-journal">' +
    liveFicheFromRun(state.run) +
    "</div>" +
    '<label class="field"><span>Note jointe au prochain signal</span><input type="text" id="signal-note" placeholder="Précisez l’accès, la règle, le document…"></label>' +
    '<div class="btn-row signal-row">' +
    signals +
    '</div><div class="btn-row">' +
    (verifier ? '<button type="button" id="btn-complete" class="btn btn-gold">Constater et scorer</button>' : "") +
    '<button type="button" id="btn-interrupt" class="btn btn-danger">Interrompre</button></div>' +
    '<div id="exercise-lanes" class="lanes">' +
    renderLanes(state.run) +
    "</div></section>"
  );
}

function renderIdleConsole(cap, last) {
  const lastState = last ? last.run_state : "";
  let intro;
  if (last) {
    intro =
      '<p class="muted">L’exercice humain est le cœur du produit. Pas de sandbox, pas d’exécution de projet : des personnes, des documents, un constat.</p>';
  } else {
    intro =
      '<div class="empty-cta"><h3>Préparez un exercice</h3><p>Aucun exercice n’a encore éprouvé « <bdi>' +
      textHtml(cap.name) +
      "</bdi> ». Un relais reprend la mission avec les seuls documents préparés ; le créateur se tait ; un vérificateur constate. Tant que ce n’est pas fait, la reprise n’est pas démontrée.</p>" +
      (present(cap.dependency) && dependencyLeafCount(cap.dependency) === 0
        ? '<p class="muted">Cette mission n’a aucun moyen : ajoutez-en avant l’exercice, sinon le relais n’aura rien à reprendre.</p>'
        : "") +
      "</div>";
  }
  return (
    '<section class="panel">' +
    intro +
    '<div class="btn-row"><button type="button" id="btn-start-ex" class="btn btn-gold">Commencer l’exercice</button>' +
    (lastState === "interrupted" ? '<button type="button" id="btn-resume-ex" class="btn">Reprendre l’exercice interrompu</button>' : "") +
    (lastState === "completed" || lastState === "interrupted"
      ? '<button type="button" id="btn-retry-ex" class="btn btn-ghost">Nouvelle tentative (autre situation)</button>'
      : "") +
    "</div></section>"
  );
}

function renderActeCard(acte) {
  if (!isRecord(acte)) return "";
  const exceptions = textList(acte.exceptions);
  const decisions = textList(acte.decisions);
  const number = num(acte.number, 0) || 1;
  return (
    '<article class="panel acte-paper"><p class="stamp">Acte de reprise</p><h2>' +
    textHtml(acte.mission_name || "Mission") +
    '</h2><p class="muted">' +
    textHtml(textOf(acte, ["organization_name"], "")) +
    " · acte n° " +
    number +
    " · " +
    textHtml(textOf(acte, ["verdict"], "")) +
    "</p><h3>Ce que le relais n’a pas trouvé</h3>" +
    (exceptions.length ? listHtml(exceptions) : '<p class="muted">Rien n’a été signalé sur cette voie.</p>') +
    "<h3>Ce qui restait chez le créateur</h3>" +
    (decisions.length ? listHtml(decisions) : '<p class="muted">Aucune décision demandée au créateur.</p>') +
    "<h3>Prochaine situation</h3><p>" +
    textHtml(textOf(acte, ["next_situation"], "")) +
    "</p>" +
    (present(acte.sealed_revealed) ? "<h3>Enveloppe ouverte</h3><p>" + textHtml(acte.sealed_revealed) + "</p>" : "") +
    '<p class="soft">L’IA n’a pas jugé. Une personne n’est pas un actif. Déclaré n’est pas vérifié.</p></article>'
  );
}

function renderSheetCard(sheet) {
  if (!isRecord(sheet)) return "";
  const version = num(sheet.version, 0);
  const documents = textList(sheet.document_names);
  const exceptions = textList(sheet.exceptions);
  const decisions = textList(sheet.decisions);
  const markdown = present(sheet.markdown) ? String(sheet.markdown) : "";
  return (
    '<article class="panel sheet-card"><div class="panel-head"><h2>' +
    textHtml(sheet.title || "Fiche de mission") +
    '</h2><span class="badge badge-observed">' +
    (version ? "v" + version : "fiche") +
    "</span></div>" +
    (present(sheet.run_state_label) ? '<p class="muted">' + textHtml(sheet.run_state_label) + "</p>" : "") +
    (documents.length ? '<p class="kicker">Documents autorisés</p>' + listHtml(documents) : "") +
    '<p class="kicker">Exceptions constatées</p>' +
    (exceptions.length ? listHtml(exceptions) : '<p class="muted">Aucune exception signalée pendant cet exercice.</p>') +
    '<p class="kicker">Décisions demandées au créateur</p>' +
    (decisions.length ? listHtml(decisions) : '<p class="muted">Aucune décision demandée.</p>') +
    (!exceptions.length && !decisions.length && markdown ? '<pre class="sheet-md">' + textHtml(markdown) + "</pre>" : "") +
    '<p class="soft">La qualité de cette fiche se juge à l’utilité dans une nouvelle tentative, pas à son volume.</p></article>'
  );
}

function historyBadge(run) {
  if (run.run_state === "completed" && run.succeeded_mission === true) return '<span class="badge badge-maintained">Abouti</span>';
  if (run.run_state === "interrupted") return '<span class="badge badge-indeterminate">Interrompu</span>';
  return '<span class="badge badge-blocked">Non abouti</span>';
}

function renderHistory() {
  const runs = state.exercises.filter(Boolean);
  if (!runs.length) {
    return '<p class="empty">Aucun exercice enregistré dans ce dossier. Le premier exercice fera bouger le score.</p>';
  }
  return runs
    .map((run) => {
      const name = run.capability_name || missionName(run.capability_id) || "Exercice";
      const id = h(run.run_id);
      const buttons =
        (run.run_state === "interrupted"
          ? '<button type="button" class="btn btn-ghost btn-small btn-resume-one" data-run="' + id + '">Reprendre</button>'
          : "") +
        (run.run_state === "completed" || run.run_state === "interrupted"
          ? '<button type="button" class="btn btn-ghost btn-small btn-retry-one" data-run="' + id + '">Nouvelle tentative</button>'
          : "");
      return (
        '<article class="panel"><div class="panel-head"><h3>' +
        textHtml(name) +
        "</h3>" +
        historyBadge(run) +
        "</div><p>" +
        textHtml(run.summary || formatOutcomeCopy(run)) +
        "</p>" +
        (buttons ? '<div class="btn-row">' + buttons + "</div>" : "") +
        "</article>"
      );
    })
    .join("");
}

function renderExercises() {
  const root = $("exercises-root");
  if (!root) return;
  if (!state.capabilities.length) {
    root.innerHTML =
      '<div class="empty-cta"><h2>Ajoutez votre première mission</h2>' +
      "<p>Un exercice éprouve une mission : un relais la reprend avec les seuls documents préparés, un vérificateur constate. Il faut d’abord une mission.</p>" +
      '<button type="button" class="btn btn-gold" data-ex-act="new-mission">Nouvelle mission</button></div>';
    return;
  }
  const cap = shownMission();
  const running = runInProgress();
  const last = lastRunOf(cap.id);
  let contract = null;
  if (running && state.run.capability_id === cap.id) contract = state.run.contract;
  else if (last && last.contract) contract = last.contract;
  if (contract && contract.capability_id && contract.capability_id !== cap.id) contract = null;

  const options = state.capabilities
    .map((c) => '<option value="' + h(c.id) + '"' + (c.id === cap.id ? " selected" : "") + ">" + h(c.name) + "</option>")
    .join("");
  const acte = state.acte;
  const acteShown = !running && isRecord(acte) && (!present(acte.capability_id) || asId(acte.capability_id) === cap.id);
  const sheet = state.sheet;
  const sheetShown = isRecord(sheet) && asId(sheet.capability_id) === cap.id;
  root.innerHTML =
    '<label class="field" style="max-width:28rem"><span>Mission</span><select id="sel-ex-cap">' +
    options +
    "</select></label>" +
    '<div class="atelier">' +
    renderContractCard(cap, contract) +
    (running ? renderRunningConsole(contract) : renderIdleConsole(cap, last)) +
    "</div>" +
    (!running && last ? '<div class="result-copy">' + textHtml(last.summary || formatOutcomeCopy(last)) + "</div>" : "") +
    (acteShown ? renderActeCard(acte) : "") +
    (sheetShown ? renderSheetCard(sheet) : "") +
    '<section class="history stack-tight"><h2>Historique</h2>' +
    renderHistory() +
    "</section>";
}

/* ======================================================================
 * The Actions and Pack spaces and the assistant dock: the corrective
 * actions by treatment, the review before the transmission pack is handed
 * over with its export and audit buttons, and the sourced claims of
 * Sorbine with its four acts.
 * ====================================================================== */

const TREATMENTS = [
  ["blockage", "Blocages"],
  ["unknown", "Inconnus"],
  ["renewal", "Renouvellements"],
  ["secondary", "Secondaire"],
];

const SORBINE_ACTS = [
  ["explain", "Expliquer une fragilité"],
  ["compare", "Comparer deux états"],
  ["interview", "Préparer un entretien"],
  ["propose", "Proposer un exercice"],
];

function renderActions() {
  const root = $("actions-root");
  if (!root) return;
  const sections = TREATMENTS.map(([treatment, title]) => {
    const mine = state.actions.filter((a) => a && a.treatment === treatment);
    if (!mine.length) return "";
    return (
      '<section class="action-group"><h2>' +
      title +
      "</h2>" +
      mine
        .map(
          (a) =>
            '<article class="action-item ' +
            treatment +
            '" data-id="' +
            h(a.subject_id || a.id) +
            '"><span class="prio">' +
            title +
            "</span><div><h3>" +
            textHtml(a.title) +
            '</h3><p class="muted">' +
            textHtml(a.body) +
            "</p></div></article>"
        )
        .join("") +
      "</section>"
    );
  }).join("");
  root.innerHTML = sections || '<p class="empty">Aucune action corrective pour l’instant. Elles naissent des exercices.</p>';
}

function checkList(items, on) {
  return (
    '<ul class="check-list">' +
    textList(items)
      .map((t) => '<li><span class="box ' + (on ? "on" : "off") + '" aria-hidden="true"></span><span>' + textHtml(t) + "</span></li>")
      .join("") +
    "</ul>"
  );
}

function renderTransmission() {
  const root = $("transmission-root");
  if (!root) return;
  const pack = isRecord(state.pack) ? state.pack : {};
  const recipient = pack.recipient;
  let name = textOf(pack, ["recipient_label"], "");
  if (!name && typeof recipient === "string" && recipient) name = recipient;
  if (!name && isRecord(recipient)) name = textOf(recipient, ["name"], "");
  if (!name) name = "mainteneur";
  let kind = textOf(pack, ["recipient_kind"], "");
  if (!kind && isRecord(recipient)) kind = textOf(recipient, ["kind"], "");
  if (!kind) kind = "mainteneur";
  const secrets = Array.isArray(pack.secrets_out_of_band)
    ? textList(pack.secrets_out_of_band)
    : ["Les secrets restent hors du dossier documentaire. Leur transfert est une procédure séparée."];
  const buttons =
    pack.export_available === false
      ? '<div class="btn-row"><button type="button" class="btn btn-primary" disabled>Exporter le pack</button><span class="soon">bientôt</span></div>'
      : '<div class="btn-row">' +
        '<button type="button" id="btn-export-pack" class="btn btn-gold">Exporter le pack Markdown</button>' +
        '<button type="button" id="btn-export-html" class="btn btn-primary">Exporter rapport HTML / PDF</button>' +
        '<button type="button" id="btn-audit-verify" class="btn btn-ghost">Vérifier la chaîne d’audit</button></div>';
  root.innerHTML =
    '<div class="pack-layout"><section class="panel pack-paper"><p class="stamp">Remise locale · non rappelable</p><h2>Revue avant remise</h2>' +
    '<p class="kicker">Destinataire</p><p><strong>' +
    textHtml(name) +
    "</strong> — " +
    textHtml(kind) +
    "</p><h3>Inclus</h3>" +
    checkList(pack.included, true) +
    "<h3>Exclus</h3>" +
    checkList(pack.excluded, false) +
    '</section><div class="stack"><section class="panel"><h2>Secrets hors bande</h2>' +
    secrets.map((t) => "<p>" + textHtml(t) + "</p>").join("") +
    '</section><p class="warning-plain">' +
    textHtml(textOf(pack, ["recall_warning"], "") || "Impossible de rappeler à distance une copie déjà donnée. La confidentialité s’organise avant l’export.") +
    '</p><p class="muted">' +
    (pack.readable_without_lumeth === true ? "Le destinataire pourra lire l’essentiel sans Lumeth." : "") +
    "</p>" +
    buttons +
    (state.exportNotice ? '<p class="export-path">' + textHtml(state.exportNotice) + "</p>" : "") +
    "</div></div>";
}

function claimKindMeta(kind) {
  const k = asEnum(kind);
  if (k === "established_in_dossier" || k === "established") return { cls: "established", label: "Établi dans le dossier" };
  if (k === "assumed") return { cls: "assumed", label: "Supposé" };
  return { cls: "verify", label: "À vérifier" };
}

function renderSorbine() {
  const acts = $("sorbine-acts");
  if (acts) {
    acts.innerHTML = SORBINE_ACTS.map(
      ([act, label]) =>
        '<button type="button" data-act-cap="' + act + '" aria-pressed="' + (state.sorbineAct === act ? "true" : "false") + '">' + label + "</button>"
    ).join("");
  }
  const root = $("sorbine-root");
  if (!root) return;
  const claims = state.sorbine && Array.isArray(state.sorbine.claims) ? state.sorbine.claims.filter(Boolean) : [];
  if (!claims.length) {
    root.innerHTML = '<p class="empty">Sélectionnez une mission ou un nœud pour une lecture sourcée.</p>';
    return;
  }
  root.innerHTML = claims
    .map((c) => {
      const meta = claimKindMeta(c.kind);
      const source = asId(c.source_id);
      const sourceHtml = source
        ? '<button type="button" class="source-id source-btn" data-source="' + h(source) + '">' + "<bdi>" + textHtml(meanName(source)) + "</bdi></button>"
        : '<span class="source-id">sans source — non établi</span>';
      return '<div class="claim ' + meta.cls + '"><span class="kind">' + meta.label + "</span><p>" + textHtml(c.text) + "</p>" + sourceHtml + "</div>";
    })
    .join("");
}

/* ======================================================================
 * Selection and exercise actions: selecting a mission or a node, and the
 * takeover exercise driven from the Épreuve space (start after asking who
 * sits, signals, resume, new attempt, completion, interruption). Each
 * operation awaits its commands one after another; a refusal has already
 * been shown by `invoke` and ends the operation at that call.
 * ====================================================================== */

const NEED_MISSION = "Ajoutez d’abord une mission : un exercice éprouve une mission.";
const DEFAULT_SITUATION = "transmettre la méthode, pas seulement le premier cas";

// The run that the open retry dialog will retry.
let pendingRetryId = null;

async function selectCapability(id, space) {
  const capabilityId = asId(id);
  if (!findCap(capabilityId)) return;
  state.selectedCapabilityId = capabilityId;
  state.selectedNodeId = capabilityId;
  state.graphDepth = 2;
  const elements = state.entities.length;
  await loadGraphAndEval();
  await loadSorbine(capabilityId);
  try {
    state.sheet = (await invoke("mission_sheet", { capability_id: capabilityId })) || null;
  } catch (_) {
    state.sheet = null;
  }
  try {
    state.acte = (await invoke("takeover_act", { capability_id: capabilityId })) || null;
  } catch (_) {
    state.acte = null;
  }
  // The Dossier, Actions and Pack spaces do not show the selection; the
  // Dossier space shows the elements, which the graph may have added to.
  redrawPage(state.space, state.entities.length === elements ? ["assets", "actions", "transmission"] : ["actions", "transmission"]);
  if (space) goSpace(space);
}

// The element the assistant is asked about for a node or a mean. An
// operator node (ET, OU, k parmi n) names no element: the assistant then
// speaks of the selected mission.
function subjectOfNode(id) {
  const nodeId = asId(id);
  const node = graphNodesById(graphNodes()).get(nodeId);
  if (node && node.entity_id) return node.entity_id;
  if (node && isOperatorNode(node)) return asId(state.selectedCapabilityId);
  return nodeId;
}

async function selectNode(id) {
  const nodeId = asId(id);
  if (!nodeId) return;
  state.selectedNodeId = nodeId;
  const subject = subjectOfNode(nodeId);
  if (subject) await loadSorbine(subject);
  else state.sorbine = { subject_id: "", markdown: "", claims: [] };
  if (state.space === "deps") {
    renderGraph();
    renderGraphTable();
  } else staleSpaces.add("deps");
  renderSorbine();
  if (!state.sorbineOpen) {
    state.sorbineOpen = true;
    renderChrome();
  }
}

function applySession(answer, journalOnly) {
  if (answer === undefined || answer === null) return;
  const run = normalizeRun(answer);
  if (!run) return;
  if (isRecord(answer) && present(answer.contract)) {
    run.contract = decorateContract(answer.contract);
    state.contract = answer.contract;
  }
  const wasRunning = runInProgress();
  state.run = run;
  if (journalOnly && wasRunning && run.run_state === "in_progress" && $("exercise-journal") && $("exercise-lanes") && updateJournal()) {
    renderChrome();
    return;
  }
  drawSpace("exercises");
  renderChrome();
}

function updateJournal() {
  const lanes = $("exercise-lanes");
  const journal = $("exercise-journal");
  if (!lanes || !journal || !state.run) return false;
  lanes.innerHTML = renderLanes(state.run);
  journal.innerHTML = liveFicheFromRun(state.run);
  return true;
}

function askChairThenStart(opener) {
  if (!state.selectedCapabilityId && !state.capabilities.length) {
    showInfo(NEED_MISSION);
    return;
  }
  if (!openDialog("dlg-chair", opener)) swallow(startExercise());
}

async function startExercise() {
  const cap = shownMission();
  if (!cap) {
    showInfo(NEED_MISSION);
    return;
  }
  applySession(await invoke("exercise_draft_start", { capability_id: cap.id }));
  goSpace("exercises");
  announce(state.chair === "verifier" ? "Le vérificateur observe. L’aide reste interdite." : "Le relais s’assoit. Le créateur se tait.");
}

async function resumeExercise(runId) {
  applySession(await invoke("exercise_resume", { run_id: asId(runId) }));
  // The button that resumed went away with the idle console: the focus goes
  // to the space's heading rather than to nowhere.
  const heading = appShown() ? document.querySelector("#space-" + state.space + " h1") : null;
  if (heading && (!document.activeElement || document.activeElement === document.body)) heading.focus();
  announce("Exercice repris. Ce n’est pas un succès — les constats précédents restent.");
}

function askRetry(runId, opener) {
  pendingRetryId = asId(runId);
  if (!openDialog("dlg-retry", opener)) return;
  const form = $("form-retry");
  if (form) form.reset();
  const field = $("retry-situation");
  if (!field) return;
  field.value = isRecord(state.acte) && present(state.acte.next_situation) ? String(state.acte.next_situation) : "";
  field.focus();
}

async function retryExercise(runId, situation) {
  const text = String(situation === undefined || situation === null ? "" : situation).trim() || DEFAULT_SITUATION;
  applySession(await invoke("exercise_retry", { run_id: asId(runId), situation: text }));
  goSpace("exercises");
  announce("Nouvelle tentative. Nouvelle autorisation, nouveau contrat.");
}

// `fromKey`: the signal was sent with I, P or A; the focus then goes back to
// that signal's button, so that the relay can signal again with the keyboard.
async function sendSignal(kind, fromKey) {
  if (!state.run) return;
  const field = $("signal-note");
  const note = field ? field.value.trim() : "";
  let answer = await invoke("exercise_signal", { run_id: state.run.run_id, kind, note });
  if (!(isRecord(answer) && present(answer.contract) && present(answer.run))) {
    const runPart = isRecord(answer) ? answer : {};
    answer = {
      contract: state.contract || (state.run && state.run.contract) || null,
      run: runPart,
      events: Array.isArray(runPart.events) ? runPart.events : (state.run && state.run.events) || [],
    };
  }
  applySession(answer, true);
  const noteField = $("signal-note");
  if (noteField) noteField.value = "";
  if (hasDocument && noteField && document.activeElement !== noteField) {
    const button = fromKey ? document.querySelector('#exercises-root [data-signal="' + kind + '"]') : null;
    (button || noteField).focus();
  }
  announce(SIGNAL_KIND[kind] ? SIGNAL_KIND[kind].label : "Signal enregistré");
}

// Takes the answer of a completion or an interruption as the finished run.
function finishRun(answer) {
  const run = normalizeRun(answer) || normalizeRun({});
  run.capability_name = missionName(run.capability_id);
  if (isRecord(answer) && present(answer.acte)) state.acte = answer.acte;
  state.exercises.unshift(run);
  state.run = null;
  state.contract = null;
  return run;
}

async function completeExercise(succeeded, verifierNote) {
  if (!state.run) return;
  const answer = await invoke("exercise_complete", {
    run_id: state.run.run_id,
    succeeded: succeeded === true,
    verifier_note: String(verifierNote === undefined || verifierNote === null ? "" : verifierNote),
  });
  const run = finishRun(answer);
  for (const a of run.corrective_actions) {
    if (!isRecord(a)) continue;
    state.actions.push({
      id: asId(a.id),
      treatment: "blockage",
      title: textOf(a, ["description", "title"], "Correctif"),
      body: textOf(a, ["origin", "body"], "Né de l’exercice"),
      subject_id: run.capability_id,
    });
  }
  await refreshAfterExercise();
  goSpace("exercises");
  announce(run.summary);
}

async function interruptExercise(reason) {
  if (!state.run) return;
  const answer = await invoke("exercise_interrupt", {
    run_id: state.run.run_id,
    reason: String(reason === undefined || reason === null ? "" : reason),
  });
  const run = finishRun(answer);
  await refreshAfterExercise();
  goSpace("exercises");
  announce(run.summary);
}

// The reads of the loading, on the open dossier, without reopening it and
// without emptying the state first; whatever they could not read stays.
async function refreshAfterExercise() {
  try {
    await hydrate();
  } catch (_) {
    /* shown in the banner; the state gathered so far stays */
  }
  redrawPage();
}

/* ======================================================================
 * Dialogs: every entry the user makes goes through one of the page's
 * fourteen modal dialogs. This section owns their common handling (the
 * remembered opener, error lines and invalid marks, the submit lock, the
 * focus given back on closing), the dossier and mission dialogs with the
 * editor of dependency groups, the means, proof and deletion dialogs, the
 * dashboard switch, the openings of the completion and interruption
 * dialogs, and the submissions of all fourteen forms (`bindDialogs`).
 *
 * The conversions of the group editor, the delay units and the secret test
 * of an authorization note come first and touch no DOM, so Node tests them.
 * Every text from the dossier reaches a dialog through `textContent`, an
 * input's value, or markup escaped by `h`. After a successful edit the
 * page reopens the dossier and reads every view again (`refreshDossier`).
 * ====================================================================== */

const GROUP_MODES = [
  { mode: "all", label: "tous les moyens" },
  { mode: "any", label: "au moins un" },
  { mode: "k_of_n", label: "k parmi n" },
];

const DECLARABLE_PROOFS = ["declared", "observed", "reviewed"];

// The five means families and their dialogs.
const FAMILY = {
  role: {
    dialog: "dlg-role",
    form: "form-role",
    title: "role-title",
    error: "role-error",
    name: "role-name",
    command: "role_upsert",
    titleNew: "Nouveau rôle",
    titleEdit: "Modifier le rôle",
  },
  know_how: {
    dialog: "dlg-know-how",
    form: "form-know-how",
    title: "know-how-title",
    error: "know-how-error",
    name: "know-how-name",
    command: "know_how_upsert",
    titleNew: "Nouveau savoir-faire",
    titleEdit: "Modifier le savoir-faire",
  },
  digital_asset: {
    dialog: "dlg-digital-asset",
    form: "form-digital-asset",
    title: "digital-asset-title",
    error: "digital-asset-error",
    name: "digital-asset-name",
    command: "digital_asset_upsert",
    titleNew: "Nouvel actif numérique",
    titleEdit: "Modifier l’actif numérique",
  },
  technical_dependency: {
    dialog: "dlg-tech-dep",
    form: "form-tech-dep",
    title: "tech-dep-title",
    error: "tech-dep-error",
    name: "tech-dep-name",
    command: "technical_dependency_upsert",
    titleNew: "Nouvelle dépendance technique",
    titleEdit: "Modifier la dépendance technique",
  },
  document: {
    dialog: "dlg-document",
    form: "form-document",
    title: "document-title",
    error: "document-error",
    name: "document-name",
    command: "document_upsert",
    titleNew: "Nouveau document",
    titleEdit: "Modifier le document",
  },
};

const SECRET_NOTE_MESSAGE =
  "La note d’autorisation ressemble à un secret. Les secrets ne se saisissent pas dans le dossier : ils voyagent hors bande.";

// What a secret looks like in an authorization note: the word for password
// in French or English, "mdp:", "token=", the prefix of a GitHub personal
// access token, of an AWS access-key id, or the opening of a PEM block.
const SECRET_PATTERNS = [/mot\s+de\s+passe/i, /password/i, /mdp\s*:/i, /token=/i, /ghp_/i, /akia/i, /-----begin/i];

function looksLikeSecret(text) {
  const s = text === undefined || text === null ? "" : String(text);
  return SECRET_PATTERNS.some((re) => re.test(s));
}

// The display text of a failure shown in a dialog's error line.
function errText(failure) {
  if (typeof failure === "string") return failure;
  if (failure !== null && typeof failure === "object" && present(failure.message)) return String(failure.message);
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch (_) {
    /* a failure that cannot be written as JSON falls through to its text form */
  }
  return String(failure);
}

// A stored delay as the dialog shows it: whole days when it divides into
// days, else hours rounded to the nearest whole number; none, 0 or less
// shows an empty field in hours.
function delayFields(secs) {
  const n = typeof secs === "number" && Number.isFinite(secs) ? secs : 0;
  if (n > 0 && n % 86400 === 0) return { value: String(n / 86400), unit: "86400" };
  if (n > 0) return { value: String(Math.round(n / 3600)), unit: "3600" };
  return { value: "", unit: "3600" };
}

// The delay entered: `{secs}` (null for an empty field), or `{error}`.
function delaySeconds(text, unit) {
  const raw = text === undefined || text === null ? "" : String(text).trim();
  if (!raw) return { secs: null };
  const n = Number(raw);
  if (!Number.isFinite(n) || n < 0) return { error: "Le délai doit être un nombre positif." };
  const factor = Number(unit);
  return { secs: Math.round(n * (Number.isFinite(factor) ? factor : 3600)) };
}

function newGroup(mode) {
  return { mode: mode || "all", k: 1, nominal_k: null, means: [] };
}

function meanRow(entityId, required) {
  return { entity_id: asId(entityId), required: required !== false };
}

// A group as `dependency_view` answers it.
function normalizeGroup(g) {
  const rec = isRecord(g) ? g : {};
  let mode = present(rec.mode) ? String(rec.mode).trim().toLowerCase() : "all";
  if (mode === "kofn") mode = "k_of_n";
  const nominal = num(rec.nominal_k, null);
  return {
    mode: mode || "all",
    k: num(rec.k, 1),
    nominal_k: nominal,
    means: (Array.isArray(rec.means) ? rec.means : []).filter(isRecord).map((m) => meanRow(m.entity_id, m.required)),
  };
}

// The leaves of an expression in depth-first order, repeats kept.
function exprLeaves(expr, out) {
  const part = exprParts(expr);
  if (!part) return out;
  if (part.type === "leaf") out.push(meanRow(part.entity_id, part.required));
  else for (const child of part.children) exprLeaves(child, out);
  return out;
}

// A node whose children are all leaves gives one group; anything else none.
function flatGroup(part) {
  if (!part || part.type === "leaf") return null;
  const rows = [];
  for (const child of part.children) {
    const c = exprParts(child);
    if (!c || c.type !== "leaf") return null;
    rows.push(meanRow(c.entity_id, c.required));
  }
  const group = newGroup(part.type === "and" ? "all" : part.type === "or" ? "any" : "k_of_n");
  if (part.type === "kofn") {
    const k = num(part.k, 0);
    group.k = k === 0 ? 1 : k;
  }
  group.means = rows;
  return group;
}

// A stored dependency expression as the editor's groups: `{groups, lossy}`.
function exprToGroups(expr) {
  const part = exprParts(expr);
  if (!part) return { groups: [], lossy: false };
  if (part.type === "and") {
    if (!part.children.length) return { groups: [], lossy: false };
    const loose = newGroup("all");
    const others = [];
    let fits = true;
    for (const child of part.children) {
      const c = exprParts(child);
      if (c && c.type === "leaf") {
        loose.means.push(meanRow(c.entity_id, c.required));
        continue;
      }
      const group = flatGroup(c);
      if (!group) {
        fits = false;
        break;
      }
      others.push(group);
    }
    if (fits) return { groups: (loose.means.length ? [loose] : []).concat(others), lossy: false };
  } else if (part.type === "leaf") {
    const group = newGroup("all");
    group.means.push(meanRow(part.entity_id, part.required));
    return { groups: [group], lossy: false };
  } else {
    const group = flatGroup(part);
    if (group) return { groups: [group], lossy: false };
  }
  const all = newGroup("all");
  all.means = exprLeaves(expr, []);
  return { groups: [all], lossy: true };
}

// The groups sent with a mission, or the text of the first fault.
function collectGroups(groups = depGroups) {
  const out = [];
  const list = Array.isArray(groups) ? groups : [];
  for (let i = 0; i < list.length; i++) {
    const n = i + 1;
    const g = list[i];
    const rows = Array.isArray(g.means) ? g.means : [];
    const seen = new Set();
    for (const row of rows) {
      if (!row.entity_id) return "Groupe " + n + " : chaque ligne doit désigner un moyen (ou retirez-la).";
      if (seen.has(row.entity_id)) return "Groupe " + n + " : un même moyen apparaît deux fois.";
      seen.add(row.entity_id);
    }
    if (!rows.length) continue;
    const m = rows.length;
    if (g.mode === "any" && m < 2) return "Groupe " + n + " : « au moins un » demande au moins deux moyens.";
    let k = null;
    if (g.mode === "k_of_n") {
      k = Math.floor(Number(g.k));
      if (m < 2) return "Groupe " + n + " : « k parmi n » demande au moins deux moyens.";
      if (!(k >= 1 && k <= m)) return "Groupe " + n + " : k doit être compris entre 1 et " + m + ".";
    }
    const sent = { mode: g.mode, k, means: rows.map((r) => ({ entity_id: r.entity_id, required: r.required !== false })) };
    const nominal = g.nominal_k;
    if (g.mode === "k_of_n" && typeof nominal === "number" && nominal >= k && nominal <= m) sent.nominal_k = nominal;
    out.push(sent);
  }
  return out;
}

function meanOptionLabel(m) {
  let label = kindLabel(m.kind) + " — " + (m.name || "");
  if (asEnum(m.availability) === "unavailable") label += " (indisponible)";
  if (m.is_creator === true) label += " (créateur)";
  return label;
}

function rolesForSelect(leaveOut) {
  const skip = asId(leaveOut);
  return state.means
    .filter((m) => m.kind === "role" && (!skip || m.id !== skip))
    .map((m) => ({ id: m.id, name: (m.name || "") + (m.is_creator === true ? " (créateur)" : "") }));
}

function accessForSelect() {
  return state.means.filter((m) => m.kind !== "role").map((m) => ({ id: m.id, name: meanOptionLabel(m) }));
}

// The subject line of the proof dialog for a page element.
function proofSubjectText(el) {
  const name = textOf(el, ["name", "display_name", "label", "id"], "");
  const count = num(el.proof_count, 0);
  return (
    kindLabel(el.kind) +
    " « " +
    name +
    " » — preuve actuelle : " +
    proofLabel(el.proof_status) +
    (count > 1 ? " (" + count + " preuves)" : "") +
    "."
  );
}

/* ---------- Common handling ---------- */

const dialogOpener = {};
const lockedForms = new Set();

function openDialog(id, opener) {
  const dlg = $(id);
  if (!dlg || typeof dlg.showModal !== "function") return null;
  dialogOpener[id] = opener && opener.nodeType === 1 ? opener : document.activeElement;
  for (const line of dlg.querySelectorAll(".form-error")) {
    line.textContent = "";
    line.hidden = true;
  }
  for (const field of dlg.querySelectorAll('[aria-invalid="true"]')) field.removeAttribute("aria-invalid");
  if (!dlg.open) {
    try {
      dlg.showModal();
    } catch (_) {
      return null;
    }
  }
  return dlg;
}

function closeDialog(id, returnValue) {
  const dlg = $(id);
  if (dlg && dlg.open) dlg.close(returnValue);
}

function focusFirstField(id) {
  const dlg = $(id);
  const field = dlg ? dlg.querySelector('input[type="text"], input[type="number"], input:not([type]), textarea, select') : null;
  if (field) field.focus();
}

// A control that a redraw draws again is known by its tag, its id and its
// data attributes, which name the element it acts on ("Modifier" of one
// mean: `data-edit` and `data-family`). None for a control without them.
function controlSelector(el) {
  if (!el || el.nodeType !== 1 || typeof CSS !== "object" || !CSS.escape) return "";
  let selector = "";
  for (const a of Array.from(el.attributes)) {
    if (a.name === "id" || a.name.startsWith("data-")) selector += "[" + a.name + '="' + CSS.escape(a.value) + '"]';
  }
  return selector ? el.tagName.toLowerCase() + selector : "";
}

// The control that has the focus in the shown space, to be found again once
// the space is redrawn: its selector and its rank among the controls that
// match it.
function focusedControl() {
  const section = $("space-" + state.space);
  const el = hasDocument ? document.activeElement : null;
  if (!section || !el || el === section || !section.contains(el)) return null;
  const selector = controlSelector(el);
  if (!selector) return null;
  return { selector, rank: Array.prototype.indexOf.call(section.querySelectorAll(selector), el) };
}

// Whether `el` is drawn inside the workspace's view. A control in a block
// that the engine skips (content-visibility) lies out of view, and asking
// lays nothing out.
function inWorkspaceView(el) {
  const workspace = $("workspace");
  if (!workspace) return false;
  if (typeof el.checkVisibility === "function" && !el.checkVisibility({ contentVisibilityAuto: true })) return false;
  const view = workspace.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  return box.bottom > view.top && box.top < view.bottom;
}

// Focuses the same control in the redrawn shown space, without moving the
// view; false when it is no longer there or lies out of view. A focus out
// of view would be lost to the user, and it would keep the engine laying
// out the whole skipped block around it.
function focusControl(control) {
  const section = $("space-" + state.space);
  if (!control || !control.selector || !section) return false;
  const matches = section.querySelectorAll(control.selector);
  const el = matches[Math.min(Math.max(control.rank, 0), matches.length - 1)];
  if (!el || el.disabled || !inWorkspaceView(el)) return false;
  el.focus({ preventScroll: true });
  return document.activeElement === el;
}

// The shown space's heading takes the focus without moving the view.
function focusSpaceHeading() {
  const section = $("space-" + state.space);
  const heading = section ? section.querySelector("h1") : null;
  if (heading) heading.focus({ preventScroll: true });
}

// The focus goes back without moving the view: the user's place after a
// save is the one that the redraw kept, not the heading's. An opener that
// the redraw replaced is found again in the redrawn rows.
function restoreFocus(id) {
  const opener = dialogOpener[id];
  delete dialogOpener[id];
  if (opener && opener.isConnected && !opener.disabled && !opener.closest("dialog")) {
    opener.focus({ preventScroll: true });
    if (document.activeElement === opener) return;
  }
  const app = $("app");
  if (opener && !opener.isConnected && app && !app.hidden && focusControl({ selector: controlSelector(opener), rank: 0 })) return;
  if (app && !app.hidden) {
    focusSpaceHeading();
    return;
  }
  const button = $("btn-new-dossier");
  if (button) button.focus();
}

// A shown error line is brought into view in its scrolled dialog (a save
// from the dialog's bottom would otherwise show nothing happen); it is
// shown before it is filled, so that its alert is announced.
function setFormError(lineId, text, field) {
  const line = $(lineId);
  const message = text === undefined || text === null ? "" : String(text);
  if (line) {
    line.hidden = !message;
    line.textContent = message;
  }
  const el = typeof field === "string" ? $(field) : field;
  if (el) {
    el.setAttribute("aria-invalid", "true");
    el.focus();
  }
  if (line && message && typeof line.scrollIntoView === "function") line.scrollIntoView({ block: "nearest" });
}

function submitButton(form) {
  return form ? form.querySelector('button[type="submit"], input[type="submit"]') : null;
}

// Disables the form's submit button while the action runs; its failure is passed on.
async function withSubmitLock(form, action) {
  const el = typeof form === "string" ? $(form) : form;
  const button = submitButton(el);
  if (el) lockedForms.add(el);
  if (button) button.disabled = true;
  try {
    return await action();
  } finally {
    if (button) button.disabled = false;
    if (el) lockedForms.delete(el);
  }
}

// Stops the form's own submission; true when a submission is already running.
function holdSubmission(event, formId) {
  if (event && typeof event.preventDefault === "function") event.preventDefault();
  return lockedForms.has($(formId));
}

// Runs a dialog's command; a refusal is written in its error line and passed on.
function runDialogCommand(lineId, command, args) {
  return invoke(command, args).catch((failure) => {
    setFormError(lineId, errText(failure));
    throw failure;
  });
}

function val(id) {
  const el = $(id);
  return el && el.value !== undefined && el.value !== null ? String(el.value) : "";
}

function setVal(id, value) {
  const el = $(id);
  if (el) el.value = value === undefined || value === null ? "" : String(value);
}

function setChecked(id, on) {
  const el = $(id);
  if (el) el.checked = !!on;
}

function checkedValue(name) {
  const el = hasDocument ? document.querySelector('input[name="' + name + '"]:checked') : null;
  return el ? el.value : "";
}

function checkValue(name, value) {
  if (!hasDocument) return;
  for (const el of document.querySelectorAll('input[name="' + name + '"]')) el.checked = el.value === value;
}

// A select's value, else its first option when the value is not offered.
function setSelectValue(id, value, fallback) {
  const el = $(id);
  if (!el) return;
  el.value = value === undefined || value === null ? "" : String(value);
  if (el.selectedIndex < 0) el.value = fallback;
}

function optionElement(item, selected) {
  const option = document.createElement("option");
  option.value = asId(item.id);
  option.textContent = item.name === undefined || item.name === null ? "" : String(item.name);
  option.selected = selected;
  return option;
}

function fillSelect(select, items, selectedId, emptyLabel) {
  const el = typeof select === "string" ? $(select) : select;
  if (!el) return;
  const wanted = asId(selectedId);
  el.textContent = "";
  if (emptyLabel !== undefined && emptyLabel !== null) el.appendChild(optionElement({ id: "", name: emptyLabel }, !wanted));
  let found = false;
  for (const item of items || []) {
    const match = !!wanted && asId(item.id) === wanted && !found;
    found = found || match;
    el.appendChild(optionElement(item, match));
  }
  if (!found && el.options.length) el.selectedIndex = 0;
}

function fillMultiSelect(select, items, ids) {
  const el = typeof select === "string" ? $(select) : select;
  if (!el) return;
  const wanted = new Set((Array.isArray(ids) ? ids : []).map(asId));
  el.textContent = "";
  for (const item of items || []) el.appendChild(optionElement(item, wanted.has(asId(item.id))));
}

function selectedValues(select) {
  const el = typeof select === "string" ? $(select) : select;
  if (!el) return [];
  return Array.from(el.options)
    .filter((o) => o.selected && o.value !== "")
    .map((o) => o.value);
}

function resetForm(id) {
  const form = $(id);
  if (form && typeof form.reset === "function") form.reset();
}

/* ---------- New dossier and rename ---------- */

function openDossierDialog(opener) {
  if (!requireApp()) return;
  if (!openDialog("dlg-dossier-new", opener)) return;
  setVal("dossier-name", "");
  const name = $("dossier-name");
  if (name) name.focus();
}

async function submitDossierNew(event) {
  if (holdSubmission(event, "form-dossier-new")) return;
  const name = val("dossier-name").trim();
  if (!name) {
    setFormError("dossier-error", "Le nom de l’organisation est obligatoire.", "dossier-name");
    return;
  }
  const template = checkedValue("dossier-template") || "empty";
  await withSubmitLock("form-dossier-new", async () => {
    try {
      await createDossier(name, template);
    } catch (failure) {
      setFormError("dossier-error", errText(failure));
      throw failure;
    }
    closeDialog("dlg-dossier-new");
  });
}

function openRenameDossier(opener) {
  if (!state.dossierOpen || !isRecord(state.org) || state.org.is_demo === true || state.dossierId === "demo") return;
  if (!openDialog("dlg-dossier-rename", opener)) return;
  setVal("dossier-rename-input", textOf(state.org, ["name"], ""));
  const field = $("dossier-rename-input");
  if (field) field.focus();
}

async function submitDossierRename(event) {
  if (holdSubmission(event, "form-dossier-rename")) return;
  const name = val("dossier-rename-input").trim();
  if (!name) {
    setFormError("dossier-rename-error", "Le nom de l’organisation est obligatoire.", "dossier-rename-input");
    return;
  }
  await withSubmitLock("form-dossier-rename", async () => {
    const answer = await runDialogCommand("dossier-rename-error", "dossier_rename", { organization_name: name });
    const renamed = textOf(answer, ["organization_name"], name);
    state.org = Object.assign({}, state.org || {}, { name: renamed });
    closeDialog("dlg-dossier-rename");
    renderChrome();
    announce("Dossier renommé en « " + renamed + " ».");
  });
}

/* ---------- The mission dialog and its group editor ---------- */

let missionEditing = null;
let depGroups = [];
let missionOpening = 0;

async function openMissionDialog(id, opener) {
  if (!requireApp()) return;
  const cap = present(id) ? findCap(id) : undefined;
  missionEditing = cap ? cap.id : null;
  if (!openDialog("dlg-mission", opener)) return;
  const ticket = ++missionOpening;

  const title = $("mission-title");
  if (title) title.textContent = cap ? "Modifier la mission" : "Nouvelle mission";
  setVal("mission-name", cap ? cap.name : "");
  setVal("mission-result", cap ? cap.expected_result : "");
  setVal("mission-quality", cap ? cap.quality_level : "");
  const delay = delayFields(cap ? cap.max_delay_secs : null);
  setVal("mission-delay", delay.value);
  setVal("mission-delay-unit", delay.unit);
  fillSelect("mission-validator", rolesForSelect(), cap ? cap.validation_owner_role_id : "", "— aucun rôle désigné —");
  setChecked("mission-dashboard", cap ? cap.selected_for_dashboard !== false : true);

  const lossy = $("mission-lossy");
  if (lossy) lossy.hidden = true;
  depGroups = [];
  const editor = $("dep-groups");
  if (editor) editor.textContent = "";

  let groups = [];
  let isLossy = false;
  if (cap) {
    let view = null;
    try {
      view = await invoke("dependency_view", { id: cap.id });
    } catch (_) {
      view = null;
    }
    // A later opening of the dialog has taken over meanwhile.
    if (ticket !== missionOpening) return;
    if (isRecord(view) && Array.isArray(view.groups)) {
      groups = view.groups.map(normalizeGroup);
      isLossy = view.lossy === true;
    } else {
      ({ groups, lossy: isLossy } = exprToGroups(cap.dependency));
    }
  } else if (state.means.length) {
    groups = [newGroup()];
  }
  depGroups = groups;
  if (lossy) lossy.hidden = !isLossy;
  renderDepGroups();
  const name = $("mission-name");
  if (name) name.focus();
}

function depSelector(g, m, what) {
  let s = '#dep-groups [data-g="' + g + '"]';
  if (m !== undefined && m !== null) s += '[data-m="' + m + '"]';
  return s + what;
}

function renderDepGroups(focusTarget) {
  const root = $("dep-groups");
  if (!root) return;
  if (!state.means.length) {
    root.innerHTML =
      '<p class="dlg-note">Le dossier ne contient encore aucun moyen. Enregistrez la mission, puis ajoutez rôles, savoir-faire, actifs, ' +
      "dépendances et documents dans l’espace Dossier ; vous reviendrez lier les moyens ensuite.</p>";
  } else if (!depGroups.length) {
    root.innerHTML = '<p class="dlg-note">Aucun moyen déclaré : l’évaluation dira « indéterminée ». Ajoutez un groupe.</p>';
  } else {
    const parts = [];
    depGroups.forEach((group, g) => {
      const n = g + 1;
      if (g > 0) parts.push('<p class="group-sep" aria-hidden="true">ET</p>');
      const modes = GROUP_MODES.map(
        (o) => '<option value="' + o.mode + '"' + (group.mode === o.mode ? " selected" : "") + ">" + o.label + "</option>"
      ).join("");
      let head =
        '<div class="dep-group-head"><label class="field"><span>Dans ce groupe</span><select data-g="' +
        g +
        '" data-field="mode" aria-label="Mode du groupe ' +
        n +
        '">' +
        modes +
        "</select></label>";
      if (group.mode === "k_of_n") {
        head +=
          '<label class="field dep-k"><span>k</span><input type="number" min="1" step="1" data-g="' +
          g +
          '" data-field="k" value="' +
          h(num(group.k, 1)) +
          '" aria-label="k pour le groupe ' +
          n +
          '"></label>';
      }
      head +=
        '<button type="button" class="btn btn-ghost btn-small" data-g="' +
        g +
        '" data-action="add-mean">Ajouter un moyen</button>' +
        '<button type="button" class="btn btn-ghost btn-small" data-g="' +
        g +
        '" data-action="remove-group">Supprimer le groupe</button></div>';
      const rows = group.means.map((row, m) => {
        const options = state.means
          .map(
            (mean) =>
              '<option value="' + h(mean.id) + '"' + (mean.id === row.entity_id ? " selected" : "") + ">" + h(meanOptionLabel(mean)) + "</option>"
          )
          .join("");
        const at = ' data-g="' + g + '" data-m="' + m + '"';
        return (
          '<div class="mean-row"><select' +
          at +
          ' data-field="entity" aria-label="Moyen ' +
          (m + 1) +
          " du groupe " +
          n +
          '"><option value="">— choisir un moyen —</option>' +
          options +
          '</select><label class="choice"><input type="checkbox"' +
          at +
          ' data-field="required"' +
          (row.required !== false ? " checked" : "") +
          '> requis</label><button type="button" class="btn btn-ghost btn-small"' +
          at +
          ' data-action="remove-mean">Retirer</button></div>'
        );
      });
      parts.push(
        '<div class="dep-group" data-g="' +
          g +
          '">' +
          head +
          (rows.length ? rows.join("") : '<p class="dlg-note">Aucun moyen dans ce groupe.</p>') +
          "</div>"
      );
    });
    root.innerHTML = parts.join("");
  }
  if (focusTarget) {
    const el = typeof focusTarget === "string" ? document.querySelector(focusTarget) : focusTarget;
    if (el) el.focus();
  }
}

function controlIndex(el, name) {
  const v = el.getAttribute(name);
  return v === null ? -1 : Number(v);
}

function onDepGroupsClick(event) {
  const button = nearest(event, "[data-action]");
  if (!button) return;
  const g = controlIndex(button, "data-g");
  const group = depGroups[g];
  if (!group) return;
  const action = button.getAttribute("data-action");
  if (action === "add-mean") {
    group.means.push(meanRow("", true));
    renderDepGroups(depSelector(g, group.means.length - 1, '[data-field="entity"]'));
  } else if (action === "remove-mean") {
    const m = controlIndex(button, "data-m");
    if (m < 0 || m >= group.means.length) return;
    group.means.splice(m, 1);
    renderDepGroups(depSelector(g, null, '[data-action="add-mean"]'));
  } else if (action === "remove-group") {
    depGroups.splice(g, 1);
    renderDepGroups("#btn-add-group");
  }
}

function onDepGroupsChange(event) {
  const control = event.target;
  if (!control || typeof control.getAttribute !== "function") return;
  const group = depGroups[controlIndex(control, "data-g")];
  if (!group) return;
  const field = control.getAttribute("data-field");
  if (field === "mode") {
    group.mode = control.value;
    renderDepGroups(depSelector(controlIndex(control, "data-g"), null, '[data-field="mode"]'));
  } else if (field === "k") {
    const k = num(control.value, 0);
    group.k = k === 0 ? 1 : k;
  } else {
    const row = group.means[controlIndex(control, "data-m")];
    if (!row) return;
    if (field === "entity") row.entity_id = control.value;
    else if (field === "required") row.required = !!control.checked;
  }
}

function addDepGroup() {
  if (!state.means.length) {
    setFormError(
      "mission-error",
      "Aucun moyen dans le dossier : ajoutez d’abord des rôles, savoir-faire, actifs, dépendances ou documents dans l’espace Dossier."
    );
    return;
  }
  depGroups.push(newGroup());
  renderDepGroups(depSelector(depGroups.length - 1, null, '[data-field="mode"]'));
}

async function submitMission(event) {
  if (holdSubmission(event, "form-mission")) return;
  const name = val("mission-name").trim();
  if (!name) {
    setFormError("mission-error", "Le nom de la mission est obligatoire.", "mission-name");
    return;
  }
  const expected = val("mission-result").trim();
  if (!expected) {
    setFormError("mission-error", "Le résultat attendu est obligatoire : c’est ce que le vérificateur constatera.", "mission-result");
    return;
  }
  const delay = delaySeconds(val("mission-delay"), val("mission-delay-unit"));
  if (delay.error) {
    setFormError("mission-error", delay.error, "mission-delay");
    return;
  }
  const groups = collectGroups(depGroups);
  if (typeof groups === "string") {
    setFormError("mission-error", groups);
    return;
  }
  const editing = missionEditing;
  const input = {
    id: editing || null,
    name,
    expected_result: expected,
    quality_level: val("mission-quality").trim(),
    max_delay_secs: delay.secs,
    validation_owner_role_id: val("mission-validator") || null,
    selected_for_dashboard: !!($("mission-dashboard") && $("mission-dashboard").checked),
    dependency: { groups },
  };
  await withSubmitLock("form-mission", async () => {
    const answer = await runDialogCommand("mission-error", "capability_upsert", { input });
    closeDialog("dlg-mission");
    const saved = asId(isRecord(answer) ? answer.id : "") || editing;
    if (saved) {
      state.selectedCapabilityId = saved;
      state.selectedNodeId = saved;
    }
    await refreshDossier();
    announce(editing ? "Mission enregistrée." : "Mission « " + name + " » ajoutée.");
  });
}

/* ---------- Means dialogs ---------- */

let entityEditing = null;

function openEntityDialog(family, id, opener) {
  if (family === "mission") {
    swallow(openMissionDialog(id, opener));
    return;
  }
  const f = FAMILY[family];
  if (!f || !requireApp()) return;
  let el = null;
  if (present(id)) {
    el = findEntity(id);
    // A stale row names an element that is gone: nothing to edit.
    if (!el) return;
  }
  entityEditing = { family, id: el ? asId(el.id) : null };
  if (!openDialog(f.dialog, opener)) return;
  const title = $(f.title);
  if (title) title.textContent = el ? f.titleEdit : f.titleNew;

  const raw = el ? (isRecord(el.raw) ? el.raw : el) : {};
  const text = (keys) => textOf(raw, keys, "");
  const availability = asEnum(raw.availability) || (el ? asEnum(el.availability) : "") || "available";
  if (family === "role") {
    setVal("role-name", text(["display_name", "name"]) || (el ? textOf(el, ["name"], "") : ""));
    setVal("role-responsibility", text(["responsibility"]));
    setSelectValue("role-availability", availability, "available");
    fillSelect("role-relay", rolesForSelect(el ? el.id : ""), asId(raw.identified_relay), "— aucun relais identifié —");
    fillMultiSelect("role-access", accessForSelect(), Array.isArray(raw.required_access) ? raw.required_access : []);
    const creator = state.org ? asId(state.org.creator_role_id) : "";
    setChecked("role-creator", !!el && !!creator && asId(el.id) === creator);
  } else if (family === "know_how") {
    setVal("know-how-name", text(["name"]));
    setVal("know-how-method", text(["method"]));
    setVal("know-how-decisions", text(["decisions"]));
    setVal("know-how-exceptions", text(["exceptions"]));
    setVal("know-how-examples", text(["examples"]));
    setVal("know-how-conditions", text(["conditions_of_use"]));
    setSelectValue("know-how-availability", availability, "available");
  } else if (family === "digital_asset") {
    setVal("digital-asset-name", text(["name"]));
    setVal("digital-asset-kind", el && isRecord(el.raw) ? text(["kind"]) : "");
    setVal("digital-asset-version", text(["version"]));
    setVal("digital-asset-locator", text(["locator"]) || (el ? textOf(el, ["locator"], "") : ""));
    setSelectValue("digital-asset-availability", availability, "available");
  } else if (family === "technical_dependency") {
    setVal("tech-dep-name", text(["name"]));
    setVal("tech-dep-vendor", text(["service_or_machine_or_vendor"]));
    setVal("tech-dep-licence", text(["licence"]));
    setSelectValue("tech-dep-availability", availability, "available");
    setVal("tech-dep-authorization", text(["authorization_note"]));
    setChecked("tech-dep-critical", raw.critical === true);
  } else {
    setVal("document-name", text(["name"]));
    setVal("document-locator", text(["locator"]) || (el ? textOf(el, ["locator"], "") : ""));
    setSelectValue("document-availability", availability, "available");
  }
  focusFirstField(f.dialog);
}

// The family's input object, keys in the order the dossier reads them.
function entityInputFromForm(family) {
  const id = entityEditing && entityEditing.family === family ? entityEditing.id : null;
  const t = (fieldId) => val(fieldId).trim();
  const orNull = (fieldId) => t(fieldId) || null;
  const checked = (fieldId) => !!($(fieldId) && $(fieldId).checked);
  switch (family) {
    case "role":
      return {
        id,
        display_name: t("role-name"),
        responsibility: t("role-responsibility"),
        required_access: selectedValues("role-access"),
        identified_relay: orNull("role-relay"),
        availability: t("role-availability") || "available",
        is_creator: checked("role-creator"),
      };
    case "know_how":
      return {
        id,
        name: t("know-how-name"),
        method: t("know-how-method"),
        decisions: t("know-how-decisions"),
        exceptions: t("know-how-exceptions"),
        examples: t("know-how-examples"),
        conditions_of_use: t("know-how-conditions"),
        availability: t("know-how-availability") || "available",
      };
    case "digital_asset":
      return {
        id,
        name: t("digital-asset-name"),
        kind: t("digital-asset-kind"),
        locator: t("digital-asset-locator"),
        version: t("digital-asset-version"),
        availability: t("digital-asset-availability") || "available",
      };
    case "technical_dependency":
      return {
        id,
        name: t("tech-dep-name"),
        service_or_machine_or_vendor: t("tech-dep-vendor"),
        licence: orNull("tech-dep-licence"),
        authorization_note: orNull("tech-dep-authorization"),
        critical: checked("tech-dep-critical"),
        availability: t("tech-dep-availability") || "available",
      };
    case "document":
      return {
        id,
        name: t("document-name"),
        locator: t("document-locator"),
        availability: t("document-availability") || "available",
      };
    default:
      return null;
  }
}

async function submitEntity(family, event) {
  const f = FAMILY[family];
  if (!f) return;
  if (holdSubmission(event, f.form)) return;
  const input = entityInputFromForm(family);
  const name = family === "role" ? input.display_name : input.name;
  if (!name) {
    setFormError(f.error, "Le nom est obligatoire.", f.name);
    return;
  }
  if (family === "technical_dependency" && looksLikeSecret(input.authorization_note)) {
    setFormError(f.error, SECRET_NOTE_MESSAGE, "tech-dep-authorization");
    return;
  }
  await withSubmitLock(f.form, async () => {
    const answer = await runDialogCommand(f.error, f.command, { input });
    closeDialog(f.dialog);
    await refreshDossier();
    const saved = asId(isRecord(answer) ? answer.id : "");
    if (saved) state.selectedNodeId = saved;
    announce(input.id ? "Modification enregistrée." : "« " + name + " » ajouté au dossier.");
  });
}

/* ---------- Proof and deletion dialogs, the dashboard switch ---------- */

let proofSubject = null;
let pendingDelete = null;

function openProofDialog(id, opener) {
  if (!requireApp()) return;
  const el = findEntity(id);
  if (!el) return;
  proofSubject = asId(el.id);
  if (!openDialog("dlg-proof", opener)) return;
  resetForm("form-proof");
  const subject = $("proof-subject");
  if (subject) subject.textContent = proofSubjectText(el);
  setVal("proof-note", "");
  checkValue("proof-status", "declared");
  const declared = hasDocument ? document.querySelector('input[name="proof-status"][value="declared"]') : null;
  if (declared) declared.focus();
}

async function submitProof(event) {
  if (holdSubmission(event, "form-proof")) return;
  const status = checkedValue("proof-status");
  if (!DECLARABLE_PROOFS.includes(status)) {
    setFormError("proof-error", "Seuls Déclaré, Observé et Relu peuvent être saisis. « Testé » vient d’un exercice réussi.");
    return;
  }
  const note = val("proof-note").trim();
  await withSubmitLock("form-proof", async () => {
    await runDialogCommand("proof-error", "proof_declare", { subject_id: proofSubject, status, note });
    closeDialog("dlg-proof");
    await refreshDossier();
    announce("Preuve « " + proofLabel(status) + " » enregistrée. Déclaré n’est pas vérifié.");
  });
}

function askDelete(kind, id, opener) {
  if (!requireApp()) return;
  let name;
  let target;
  if (kind === "mission") {
    const cap = findCap(id);
    if (!cap) return;
    target = cap.id;
    name = cap.name;
  } else {
    const el = findEntity(id);
    if (!el) return;
    target = asId(el.id);
    name = textOf(el, ["name", "display_name"], "");
  }
  pendingDelete = { kind: kind === "mission" ? "mission" : "entity", id: target, name };
  const dlg = openDialog("dlg-confirm", opener);
  if (!dlg) return;
  const title = $("confirm-title");
  if (title) title.textContent = "Supprimer « " + name + " » ?";
  const text = $("confirm-text");
  if (text) {
    text.textContent =
      pendingDelete.kind === "mission"
        ? "La mission et sa carte de dépendances seront retirées du dossier. Les exercices passés restent dans l’historique. Le dossier refusera si un exercice est en cours sur cette mission."
        : "Ce moyen sera retiré du dossier. Le dossier refusera s’il est encore cité par une mission ou un rôle, et vous dira lesquels.";
  }
  const cancel = dlg.querySelector("[data-close-dlg]");
  if (cancel) cancel.focus();
}

async function submitConfirm(event) {
  if (holdSubmission(event, "form-confirm")) return;
  const pending = pendingDelete;
  if (!pending) return;
  await withSubmitLock("form-confirm", async () => {
    const command = pending.kind === "mission" ? "capability_delete" : "entity_delete";
    await runDialogCommand("confirm-error", command, { id: pending.id });
    closeDialog("dlg-confirm");
    if (pending.kind === "mission" && state.selectedCapabilityId === pending.id) {
      state.selectedCapabilityId = null;
      state.selectedNodeId = null;
    }
    if (state.selectedNodeId === pending.id) state.selectedNodeId = null;
    pendingDelete = null;
    await refreshDossier();
    announce("« " + pending.name + " » supprimé du dossier.");
  });
}

async function toggleDashboard(id, selected) {
  if (!requireApp()) return;
  const on = selected === true;
  await invoke("capability_set_selected", { id: asId(id), selected: on });
  await refreshDossier();
  announce(on ? "Mission affichée au tableau de bord." : "Mission retirée du tableau de bord.");
}

/* ---------- Exercise dialogs ---------- */

function openCompleteDialog(opener) {
  if (!openDialog("dlg-complete", opener)) return;
  resetForm("form-complete");
  checkValue("succeeded", "true");
  setVal("verifier-note", "");
  const note = $("verifier-note");
  if (note) note.focus();
}

function openInterruptDialog(opener) {
  if (!openDialog("dlg-interrupt", opener)) return;
  resetForm("form-interrupt");
  setVal("interrupt-reason", "");
  const reason = $("interrupt-reason");
  if (reason) reason.focus();
}

// The four exercise forms close their dialog at once, then start the action.
function submitExerciseForm(event, dialogId, start) {
  if (event && typeof event.preventDefault === "function") event.preventDefault();
  let submitter = event && event.submitter ? event.submitter : null;
  if (!submitter && event && event.currentTarget && hasDocument) {
    const active = document.activeElement;
    if (active && active.type === "submit" && event.currentTarget.contains(active)) submitter = active;
  }
  const value = submitter && submitter.value ? submitter.value : "";
  closeDialog(dialogId, value);
  swallow(start(value));
}

/* ---------- Listeners of the dialogs ---------- */

// Installed once at the page start: the fourteen forms' submissions and the group editor.
function bindDialogs() {
  const submit = (formId, handler) => on(formId, "submit", (event) => swallow(handler(event)));
  submit("form-dossier-new", submitDossierNew);
  submit("form-dossier-rename", submitDossierRename);
  submit("form-mission", submitMission);
  for (const family of Object.keys(FAMILY)) submit(FAMILY[family].form, (event) => submitEntity(family, event));
  submit("form-proof", submitProof);
  submit("form-confirm", submitConfirm);

  on("form-chair", "submit", (event) =>
    submitExerciseForm(event, "dlg-chair", (value) => {
      state.chair = value === "verifier" ? "verifier" : "relay";
      return startExercise();
    })
  );
  on("form-complete", "submit", (event) => {
    const succeeded = checkedValue("succeeded") === "true";
    const note = val("verifier-note").trim();
    submitExerciseForm(event, "dlg-complete", () => completeExercise(succeeded, note));
  });
  on("form-retry", "submit", (event) => {
    const situation = val("retry-situation").trim();
    submitExerciseForm(event, "dlg-retry", () => retryExercise(pendingRetryId, situation));
  });
  on("form-interrupt", "submit", (event) => {
    const reason = val("interrupt-reason").trim();
    submitExerciseForm(event, "dlg-interrupt", () => interruptExercise(reason));
  });

  on("dep-groups", "click", onDepGroupsClick);
  on("dep-groups", "change", onDepGroupsChange);
  on("btn-add-group", "click", () => addDepGroup());
}

/* ======================================================================
 * Event binding, the keyboard and the page start. Every listener is
 * installed once: on the fixed elements of the page, or delegated on the
 * containers that the renderers rebuild, routed by ids and data
 * attributes; one keyboard listener serves the whole document.
 * ====================================================================== */

function on(id, type, handler) {
  const el = $(id);
  if (el) el.addEventListener(type, handler);
}

function nearest(event, selector) {
  const target = event.target;
  return target && typeof target.closest === "function" ? target.closest(selector) : null;
}

function anyDialogOpen() {
  return hasDocument && !!document.querySelector("dialog.dlg[open]");
}

function appShown() {
  const app = $("app");
  return !!app && !app.hidden;
}

// Redraws a region and puts the focus back on the control that had it,
// found again by the same selector in the rebuilt region.
async function keepingFocus(selector, work) {
  await work();
  const el = selector && hasDocument ? document.querySelector(selector) : null;
  if (el && !el.disabled) el.focus();
}

async function reloadReading() {
  await loadGraphAndEval();
  drawSpace("deps");
  renderSorbine();
}

function onDepsAct(button) {
  const act = button.getAttribute("data-deps-act");
  if (act === "new-mission") swallow(openMissionDialog(null, button));
  else if (act === "edit-mission" && state.selectedCapabilityId) swallow(openMissionDialog(state.selectedCapabilityId, button));
}

function onDepsToolbarClick(event) {
  const act = nearest(event, "[data-deps-act]");
  if (act) {
    onDepsAct(act);
    return;
  }
  const mode = nearest(event, "[data-mode]");
  if (mode) {
    state.scenarioMode = mode.getAttribute("data-mode");
    swallow(keepingFocus('[data-mode="' + CSS.escape(state.scenarioMode) + '"]', reloadReading));
  }
}

function onDepsToolbarChange(event) {
  const target = event.target;
  if (!target) return;
  if (target.id === "sel-capability") swallow(keepingFocus("#sel-capability", () => selectCapability(target.value)));
  else if (target.id === "sel-rupture") {
    state.ruptureKind = target.value;
    swallow(keepingFocus("#sel-rupture", reloadReading));
  }
}

function onReveal(event) {
  if (!nearest(event, "#btn-reveal")) return;
  if (state.graphDepth >= state.graphMaxDepth) return;
  state.graphDepth += 1;
  drawSpace("deps");
  const again = $("btn-reveal");
  if (again && !again.disabled) again.focus();
  announce("Niveau " + state.graphDepth + " révélé.");
}

function onNodeGesture(node) {
  const id = node.getAttribute("data-id");
  swallow(keepingFocus('#graph-root [data-id="' + CSS.escape(id) + '"]', () => selectNode(id)));
}

function onAssetsClick(event) {
  let el;
  if ((el = nearest(event, "[data-add]"))) {
    const family = el.getAttribute("data-add");
    if (family === "mission") swallow(openMissionDialog(null, el));
    else openEntityDialog(family, null, el);
  } else if ((el = nearest(event, "[data-edit]"))) {
    openEntityDialog(el.getAttribute("data-family"), el.getAttribute("data-edit"), el);
  } else if ((el = nearest(event, "[data-edit-mission]"))) {
    swallow(openMissionDialog(el.getAttribute("data-edit-mission"), el));
  } else if ((el = nearest(event, "[data-proof]"))) {
    openProofDialog(el.getAttribute("data-proof"), el);
  } else if ((el = nearest(event, "[data-del]"))) {
    askDelete("entity", el.getAttribute("data-del"), el);
  } else if ((el = nearest(event, "[data-del-mission]"))) {
    askDelete("mission", el.getAttribute("data-del-mission"), el);
  } else if ((el = nearest(event, "[data-toggle-dashboard]"))) {
    if (!requireApp()) return;
    swallow(toggleDashboard(el.getAttribute("data-toggle-dashboard"), el.getAttribute("data-selected") !== "1"));
  } else if ((el = nearest(event, "[data-id]"))) {
    const id = el.getAttribute("data-id");
    if (el.getAttribute("data-act") === "mission") swallow(selectCapability(id, "deps"));
    else swallow(selectNode(id));
  }
}

function onExercisesClick(event) {
  let el;
  if ((el = nearest(event, '[data-ex-act="new-mission"]'))) swallow(openMissionDialog(null, el));
  else if ((el = nearest(event, "#btn-start-ex"))) askChairThenStart(el);
  else if ((el = nearest(event, "#btn-resume-ex"))) {
    const last = lastRunOf(shownMission() && shownMission().id);
    if (last) swallow(resumeExercise(last.run_id));
  } else if ((el = nearest(event, "#btn-retry-ex"))) {
    const last = lastRunOf(shownMission() && shownMission().id);
    if (last) askRetry(last.run_id, el);
  } else if (nearest(event, "#btn-pass-chair")) setChair("verifier", "btn-pass-relay");
  else if (nearest(event, "#btn-pass-relay")) setChair("relay", "btn-pass-chair");
  else if ((el = nearest(event, ".btn-resume-one"))) swallow(resumeExercise(el.getAttribute("data-run")));
  else if ((el = nearest(event, ".btn-retry-one"))) askRetry(el.getAttribute("data-run"), el);
  else if ((el = nearest(event, "[data-signal]"))) swallow(sendSignal(el.getAttribute("data-signal")));
  else if ((el = nearest(event, "#btn-complete"))) openCompleteDialog(el);
  else if ((el = nearest(event, "#btn-interrupt"))) openInterruptDialog(el);
}

// A change of chair redraws the Épreuve space; the note being typed for the
// next signal is not the chair's, so it stays in its field.
function redrawChair(chair) {
  const note = $("signal-note");
  const typed = note ? note.value : "";
  state.chair = chair;
  // Drawn at once even while hidden, so that the note typed stays.
  staleSpaces.delete("exercises");
  renderExercises();
  renderChrome();
  const again = $("signal-note");
  if (again) again.value = typed;
}

// Passing the chair during a run: the console is redrawn, so the focus goes
// to the button that passes it back.
function setChair(chair, focusId) {
  redrawChair(chair);
  const el = $(focusId);
  if (el) el.focus();
}

// Scrolls the workspace by the least that shows `el` whole, or its top when
// it is taller than the view. The page itself never scrolls.
function revealInWorkspace(el) {
  const workspace = $("workspace");
  if (!el || !workspace) return;
  const margin = 12;
  const view = workspace.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  if (box.bottom > view.bottom - margin) workspace.scrollTop += Math.min(box.bottom - view.bottom + margin, box.top - view.top - margin);
  else if (box.top < view.top + margin) workspace.scrollTop -= view.top + margin - box.top;
}

// The Pack space's three buttons: a command, then a notice under them. The
// space is drawn again: the focus goes back to the pressed button and the
// notice comes into view.
async function packAction(buttonId, command, success, failurePrefix) {
  try {
    state.exportNotice = success(await invoke(command));
    drawSpace("transmission");
    announce(state.exportNotice);
  } catch (failure) {
    console.warn("Orvane Lumeth : « " + command + " » :", failure);
    state.exportNotice = failurePrefix + errText(failure);
    drawSpace("transmission");
  }
  if (state.space !== "transmission" || !hasDocument) return;
  const button = $(buttonId);
  if (button) button.focus({ preventScroll: true });
  revealInWorkspace(document.querySelector("#transmission-root .export-path"));
}

const PACK_ACTIONS = {
  "btn-export-pack": (id) =>
    packAction(
      id,
      "transmission_export",
      (a) => (isRecord(a) && present(a.path) ? "Pack Markdown écrit : " + a.path + " — lisible sans Lumeth, secrets exclus." : "Pack exporté."),
      "Export impossible : "
    ),
  "btn-export-html": (id) =>
    packAction(
      id,
      "transmission_export_html",
      (a) =>
        isRecord(a) && present(a.path)
          ? "Rapport HTML / PDF écrit : " + a.path + " — ouvrez-le dans votre navigateur puis Imprimer → PDF."
          : "Rapport HTML exporté.",
      "Export HTML impossible : "
    ),
  "btn-audit-verify": (id) =>
    packAction(
      id,
      "audit_verify",
      (a) =>
        "Chaîne d’audit intègre : " +
        (isRecord(a) && typeof a.events === "number" ? a.events : 0) +
        " événement(s) vérifié(s) par empreinte SHA-256 chaînée.",
      "Vérification d’audit : "
    ),
};

function onTransmissionClick(event) {
  const button = nearest(event, "#btn-export-pack, #btn-export-html, #btn-audit-verify");
  if (button) PACK_ACTIONS[button.id](button.id);
}

function onSorbineActs(event) {
  const button = nearest(event, "[data-act-cap]");
  if (!button) return;
  state.sorbineAct = button.getAttribute("data-act-cap");
  const subject = state.selectedNodeId ? subjectOfNode(state.selectedNodeId) : state.selectedCapabilityId;
  swallow(
    keepingFocus('[data-act-cap="' + CSS.escape(state.sorbineAct) + '"]', async () => {
      await loadSorbine(subject);
      renderSorbine();
    })
  );
}

function onSorbineSource(event) {
  const button = nearest(event, "[data-source]");
  if (!button) return;
  const id = button.getAttribute("data-source");
  if (findCap(id)) swallow(selectCapability(id, "deps"));
  else {
    goSpace("assets");
    swallow(selectNode(id));
  }
}

// The dock's column is hidden when it closes: a focus left inside it goes
// to the top bar's button that opens it again.
function setDock(open) {
  const dock = $("sorbine");
  const inside = !open && !!dock && dock.contains(document.activeElement);
  state.sorbineOpen = open;
  renderChrome();
  const toggle = $("btn-sorbine");
  if (inside && toggle) toggle.focus();
}

function toggleDock() {
  setDock(!state.sorbineOpen);
}

// Keys typed into a field belong to the field.
function isTypingTarget(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = (el.getAttribute("type") || "text").toLowerCase();
  return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image", "hidden"].includes(type);
}

const SIGNAL_BY_KEY = { i: "cannot_find_info", p: "procedure_mismatch", a: "must_ask_creator" };

function onKeyDown(event) {
  if (isTypingTarget(event.target)) return;
  const key = event.key;
  if (key === "Escape") {
    const open = document.querySelector("dialog.dlg[open]");
    if (open) {
      event.preventDefault();
      closeDialog(open.id);
    } else if (state.sorbineOpen) {
      setDock(false);
    }
    return;
  }
  if (anyDialogOpen() || !appShown()) return;
  const index = SPACES.findIndex((s) => s.id === state.space);
  if (/^[1-6]$/.test(key)) {
    event.preventDefault();
    goSpace(SPACES[Number(key) - 1].id);
  } else if (key === "[" || key === "]") {
    const step = key === "]" ? 1 : -1;
    goSpace(SPACES[(Math.max(index, 0) + step + SPACES.length) % SPACES.length].id);
  } else if ((key === "s" || key === "S") && !event.ctrlKey && !event.metaKey) {
    toggleDock();
  } else if (state.space === "exercises" && runInProgress() && !event.ctrlKey && !event.metaKey && !event.altKey) {
    const kind = typeof key === "string" ? SIGNAL_BY_KEY[key.toLowerCase()] : undefined;
    if (kind) {
      event.preventDefault();
      swallow(sendSignal(kind, true));
    }
  }
}

function bind() {
  on("btn-new-dossier", "click", (event) => openDossierDialog(event.currentTarget));

  on("home-dossiers", "click", (event) => {
    const button = nearest(event, "[data-open-dossier]");
    if (!button || button.disabled) return;
    button.disabled = true;
    openDossier(button.getAttribute("data-open-dossier")).catch((failure) => {
      button.disabled = false;
      console.warn("Orvane Lumeth : ouverture impossible :", failure);
    });
  });

  on("btn-switch-dossier", "click", () => swallow(closeDossier()));
  on("btn-rename-dossier", "click", (event) => openRenameDossier(event.currentTarget));

  const tabs = document.querySelector("nav.spaces");
  if (tabs) {
    tabs.addEventListener("click", (event) => {
      const tab = nearest(event, ".space-btn");
      if (tab) goSpace(tab.getAttribute("data-space"));
    });
  }

  if (typeof ResizeObserver === "function") {
    // The window's width (the application screen's) and each part of the top
    // bar whose width the one-row form needs; none of them changes with the
    // form, so the observer never feeds itself.
    const watch = new ResizeObserver(() => fitTopBar());
    const app = $("app");
    if (app) watch.observe(app);
    for (const part of document.querySelectorAll(".topbar .brand, .topbar .top-meta button")) watch.observe(part);
  }

  on("btn-sorbine", "click", toggleDock);
  on("btn-sorbine-close", "click", () => setDock(false));

  on("onboarding", "click", (event) => {
    const button = nearest(event, "[data-onboard]");
    if (!button) return;
    const target = button.getAttribute("data-onboard");
    if (target === "new-mission") swallow(openMissionDialog(null, button));
    else goSpace(target);
  });

  on("overview-root", "click", (event) => {
    const act = nearest(event, "[data-act]");
    const what = act ? act.getAttribute("data-act") : "";
    if (what === "goto-exercise") goSpace("exercises");
    else if (what === "new-mission") swallow(openMissionDialog(null, act));
    else {
      const row = nearest(event, "[data-id]");
      if (row) swallow(selectCapability(row.getAttribute("data-id"), "deps"));
    }
  });

  on("assets-root", "click", onAssetsClick);

  on("deps-toolbar", "change", onDepsToolbarChange);
  on("deps-toolbar", "click", onDepsToolbarClick);
  on("deps-outcome", "click", (event) => {
    const act = nearest(event, "[data-deps-act]");
    if (act) onDepsAct(act);
  });
  on("graph-reveal", "click", onReveal);
  on("graph-root", "click", (event) => {
    const node = nearest(event, "[data-id]");
    if (node) onNodeGesture(node);
  });
  on("graph-root", "keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    const node = nearest(event, "[data-id]");
    if (!node) return;
    event.preventDefault();
    onNodeGesture(node);
  });
  on("graph-table", "click", (event) => {
    const row = nearest(event, "tr[data-id]");
    if (row) swallow(selectNode(row.getAttribute("data-id")));
  });

  on("exercises-root", "change", (event) => {
    const target = event.target;
    if (target && target.id === "sel-ex-cap") swallow(keepingFocus("#sel-ex-cap", () => selectCapability(target.value, "exercises")));
  });
  on("exercises-root", "click", onExercisesClick);

  on("btn-chair", "click", () => {
    redrawChair(state.chair === "verifier" ? "relay" : "verifier");
    announce(state.chair === "verifier" ? "Chaise du vérificateur." : "Chaise du relais.");
  });

  document.addEventListener("click", (event) => {
    const closer = nearest(event, "[data-close-dlg]");
    if (closer) closeDialog(closer.getAttribute("data-close-dlg"));
  });
  for (const dlg of document.querySelectorAll("dialog.dlg")) {
    dlg.addEventListener("close", () => restoreFocus(dlg.id));
  }

  on("transmission-root", "click", onTransmissionClick);
  on("actions-root", "click", (event) => {
    const item = nearest(event, "[data-id]");
    const id = item ? item.getAttribute("data-id") : "";
    if (id) swallow(selectNode(id));
  });
  on("sorbine-acts", "click", onSorbineActs);
  on("sorbine-root", "click", onSorbineSource);

  document.addEventListener("keydown", onKeyDown);
  bindDialogs();
}

// The page start: listeners once, the dossiers of the home screen, then the
// home screen; after a dead web process, the dossier still open instead.
async function boot() {
  bind();
  if (await reopenAfterReload()) return;
  await loadDossiers();
  showWelcome();
}

if (hasDocument) {
  const start = () => swallow(boot());
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
}

/* ======================================================================
 * Node: the pure functions, for the unit tests.
 * ====================================================================== */

if (typeof module === "object" && module.exports) {
  module.exports = {
    FAMILY, looksLikeSecret, errText, delayFields, delaySeconds, newGroup, normalizeGroup, exprToGroups, collectGroups,
    meanOptionLabel, rolesForSelect, accessForSelect, proofSubjectText,
    $, announce, showError, showInfo, swallow, loadMeans, loadGraphAndEval, loadSorbine, createDossier, closeDossier,
    renderHome, showWelcome, showApp, renderChrome, renderOnboarding, goSpace, renderAll, renderOverview, renderAssets,
    SPACES,
    SIGNAL_KIND,
    APP_ONLY_MESSAGE,
    WRITE_COMMANDS,
    ASK_DEFAULTS,
    PROOF_DISPLAY_RANK,
    state,
    h,
    textHtml,
    readsRightToLeft,
    asId,
    asEnum,
    pick,
    unwrap,
    hasBridge,
    requireApp,
    invoke,
    findCap,
    findEntity,
    availabilityLabel,
    outcomeLabel,
    proofLabel,
    proofClass,
    kindLabel,
    scenarioLabel,
    opLabel,
    formatDate,
    formatClock,
    frenchCount,
    formatOutcomeCopy,
    sentenceFr,
    normalizeCapability,
    normalizeEntity,
    normalizeItem,
    normalizeOverview,
    primaryMission,
    actionsFromOverview,
    normalizeGraph,
    exprToGraph,
    assignDepths,
    normalizeEval,
    decorateContract,
    normalizeRun,
    normalizeClaims,
    normalizeDossier,
    normalizeMeans,
    buildFixture,
    fixtureInvoke,
    fixtureEval,
    sorbineFixture,
    currentScenario,
    dependencyLeafCount,
    scoreTone,
    scoreRing,
    scoreCell,
    averageAxes,
    takenOverLabel,
    takeoverLabel,
    resetDossierState,
    absorbBundle,
    absorbProofs,
    hydrate,
    openDossier,
    loadDossiers,
    refreshDossier,
    defaultPack,
    proofCell,
    isIdLike,
    cutLabel,
    graphLayout,
    renderDepsOutcome,
    pathIds,
    unavailableIds,
    eventText,
    collectJournal,
    renderLanes,
    liveFicheFromRun,
    envelopeHtml,
    assistanceHtml,
    renderActeCard,
    renderSheetCard,
    claimKindMeta,
    subjectOfNode,
    shownMission,
    lastRunOf,
    applySession,
    selectCapability,
    selectNode,
    startExercise,
    sendSignal,
    completeExercise,
    interruptExercise,
    resumeExercise,
    retryExercise,
  };
}
