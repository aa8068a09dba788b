// The checks that every assembled dossier goes through (dossier_checks.hpp).

#include "dossier_checks.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "fuzz_support.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/graph.hpp"
#include "lumeth/core/overview.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/sorbine.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::fuzz {

using namespace lumeth::core;

namespace {

void require_json(const std::string& text, std::string_view what) { require(is_json(text), what, text); }

// Compares the values as well as the texts: a field that the writer left out would give the same
// text twice, and only the comparison with the input shows the loss.
void check_input_round_trip(const DossierInput& input) {
  const std::string text = write_dossier_input(input);
  auto again = read_dossier_input(text);
  require(again.has_value(), "dossier: the written lines are refused", text);
  require(*again == input, "dossier: the written lines read as another dossier", text);
  require_same_text(text, write_dossier_input(*again), "dossier: lines written twice");
}

// Evaluates the missions twice in each scenario, as a whole list and one by one, and requires
// equal results. Only the results of the current scenario are returned, in the order of
// `b.capabilities`, which check_scores relies on.
std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_every_scenario(const Bundle& b) {
  std::vector<std::pair<Id, CapabilityEvaluation>> current;
  for (const ScenarioKind kind : kAllScenarioKinds) {
    const Scenario scenario = build_scenario(b, kind);
    auto all = evaluate_with_scenario(b, b.capabilities, scenario);
    require(all.size() == b.capabilities.size(), "evaluation: one result per mission");
    for (std::size_t i = 0; i < all.size(); ++i) {
      const CapabilityEvaluation alone = evaluate_capability_in_scenario(b, b.capabilities[i], kind);
      require(alone == all[i].second, "evaluation: a mission alone is evaluated otherwise",
              write_evaluation_json(alone) + "\n" + write_evaluation_json(all[i].second));
      const auto& unknown = alone.unknown_leaves;
      // Looks for a neighbour pair whose left id is greater than or equal to the right one. Ids 1,
      // 3, 3 fail on the repeat and 1, 3, 2 on the order, so finding no pair proves both
      // properties at once.
      require(std::adjacent_find(unknown.begin(), unknown.end(), std::greater_equal<>()) == unknown.end(),
              "evaluation: unknown leaves not distinct and in id order");
    }
    if (kind == ScenarioKind::Current) current = std::move(all);
  }
  return current;
}

// A graph's nodes are distinct and at most the limit; every edge joins two of
// them and no edge is there twice; a limit of 0 counts as 1.
void check_graph(const CapabilityGraph& graph, std::size_t max_nodes) {
  require(graph.nodes.size() <= std::max<std::size_t>(max_nodes, 1), "graph: node limit");
  std::set<std::string> ids;
  for (const auto& n : graph.nodes) require(ids.insert(n.id).second, "graph: a node twice", n.id);
  std::set<std::tuple<std::string, std::string, std::string>> edges;
  for (const auto& e : graph.edges) {
    require(ids.contains(e.from) && ids.contains(e.to), "graph: an edge to no node", e.from + " -> " + e.to);
    // The relation is part of the key, so two nodes may be joined by several edges as long as
    // their relations differ.
    require(edges.emplace(e.from, e.to, e.rel).second, "graph: an edge twice", e.from + " -> " + e.to);
  }
}

void check_graphs(const Bundle& b) {
  for (const auto& c : b.capabilities) {
    auto graph = build_capability_graph(b, c.id, kGraphCommandMaxNodes);
    require(graph.has_value(), "graph: a mission of the dossier has none");
    check_graph(*graph, kGraphCommandMaxNodes);
    require_json(write_graph_json(*graph), "graph: JSON");
    // The tightest limit: with a single node left, an edge kept towards a node that was cut shows
    // at once in check_graph.
    auto one = build_capability_graph(b, c.id, 1);
    check_graph(*one, 1);
    require(build_capability_graph(b, c.id, 0) == one, "graph: a limit of 0 is not a limit of 1");
  }
}

// Computes each result by two routes, through the lookup built once for the whole bundle and
// directly from the bundle, and requires them to agree. `current` must hold one evaluation per
// mission, in the order of `b.capabilities`, because it is read by position.
void check_scores(const Bundle& b, const std::vector<std::pair<Id, CapabilityEvaluation>>& current,
                  std::int64_t now) {
  const ScoreLookup lookup(b);
  for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
    const Capability& c = b.capabilities[i];
    const MissionProofs proofs = assess_mission_proofs(lookup, c.id, now);
    require(proofs.assessments == assess_subject_proofs(b, c.id, now), "score: indexed proof assessments");
    require(proofs.best == best_proof_class(b, c.id, now), "score: indexed best proof");
    require(proofs.taken == has_demonstrated_takeover(b, c.id, now), "score: indexed takeover");
    const MissionScore indexed = score_mission(lookup, c, current[i].second, proofs);
    require(indexed == score_capability(b, c, current[i].second, now), "score: indexed score");
    require(indexed.components.size() == 5 && indexed.total <= kScoreMax, "score: shape");
    std::uint32_t sum = 0;
    for (const auto& axis : indexed.components) {
      require(axis.points <= axis.max && axis.max == kScoreAxisMax, "score: axis above its maximum");
      sum += axis.points;
    }
    // The sum is capped before the comparison. Axes of 3, 0, 5, 2 and 1 points must give 11, or
    // kScoreMax if that is lower.
    require(indexed.total == std::min(sum, kScoreMax), "score: total is not the sum of the axes");
  }
  // Content hashes are compared on their own, for documents, sources and digital assets as well as
  // missions, so that a difference is reported with the id it concerns.
  const auto same_hash = [&](const Id& id) {
    require(lookup.content_hash(id) == current_content_hash(b, id), "score: indexed content hash", id.str());
  };
  for (const auto& c : b.capabilities) same_hash(c.id);
  for (const auto& d : b.documents) same_hash(d.id);
  for (const auto& s : b.sources) same_hash(s.id);
  for (const auto& a : b.digital_assets) same_hash(a.id);
}

// Every "<" of the HTML pack opens one of the renderer's own tags.
void check_html_markup(const std::string& html) {
  // A dossier text that reached the page unescaped, such as "<script>", gives a name that is not
  // in this list. A new tag in the renderer must be added here, or each pack that uses it fails.
  static constexpr std::array<std::string_view, 26> kTags{
      "html", "head",  "meta",  "title", "style", "body", "header", "footer", "section",
      "article", "div", "h1",   "h2",    "h3",    "p",    "pre",    "span",   "strong",
      "table", "thead", "tbody", "tr",   "th",    "td",   "ul",     "li"};
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    std::size_t name = at + 1;
    // The doctype has "!" where a tag has its name, so it would be read as an empty name and
    // refused.
    if (html.compare(at, 15, "<!doctype html>") == 0) continue;
    // Closing tags are checked by the same list: "</td>" gives "td".
    if (name < html.size() && html[name] == '/') ++name;
    std::size_t end = name;
    while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end]))) ++end;
    const std::string_view tag(html.data() + name, end - name);
    const bool known = std::find(kTags.begin(), kTags.end(), tag) != kTags.end();
    // A lone "<", as in "a < b", gives an empty name and fails. The end is tested before
    // `html[end]` is read, so a tag cut off at the end of the page is refused without reading past
    // it.
    require(known && end < html.size() && (html[end] == '>' || html[end] == ' '),
            "pack: markup that the renderer does not write", html.substr(at, 40));
  }
}

void check_packs(const DossierInput& in) {
  const Bundle& b = in.bundle;
  // Both packs are rendered from this one preview, at the dossier's own time rather than the
  // clock's, so an input gives the same result when it is replayed.
  const TransmissionPreview preview = build_transmission_preview_at(b, in.sheets, in.acts, in.now);
  require_json(write_transmission_preview_json(preview), "preview: JSON");
  const std::string md = render_transmission_pack_markdown(b, preview, in.sheets, in.acts);
  const std::string html = render_transmission_pack_html_at(b, preview, in.sheets, in.acts, in.now);
  // The secret scans that follow have no expected result: they are run on both texts only to see
  // that they get through them.
  check_html_markup(html);
  (void)scan_secret_lines(md);
  (void)scan_secret_lines(html);
}

// Every operation of the run state machine, tried on a copy of the session:
// a refused one leaves the copy exactly as it was; one that moves the run
// leaves the run's state and its outcome's in step; a success after an
// interruption is never a success; a retry leaves the old session alone and
// gives a new one in draft.
void check_state_machine(const ExerciseSession& session) {
  // Runs one operation on a fresh copy and returns that copy, so the operations do not build on
  // each other: "start" is tried from the session as given, not from the one that "authorize"
  // left. `moves` tells whether the run's state and its outcome's are compared afterwards; a run
  // without an outcome has nothing to compare.
  const auto attempt = [&](std::string_view name, bool moves, auto operation) {
    ExerciseSession copy = session;
    const auto result = operation(copy);
    if (!result) {
      require(copy == session, "state machine: a refused operation changed the session", name);
    } else if (moves && copy.run.outcome) {
      require(copy.run.outcome->run_state == copy.run.state, "state machine: states out of step", name);
    }
    return copy;
  };
  attempt("authorize", true, [](ExerciseSession& s) {
    return authorize_exercise(s, build_authorization(s.contract, kLocalOperator));
  });
  attempt("start", true, [](ExerciseSession& s) { return start_exercise(s); });
  attempt("signal", false, [](ExerciseSession& s) {
    return record_participant_signal(s, SignalKind::MustAskCreator, "où est le coffre ?");
  });
  const ExerciseSession completed = attempt("complete", true, [](ExerciseSession& s) {
    return complete_exercise(s, true, "constat");
  });
  // A refused completion returns an unchanged copy, so a difference means that it was accepted and
  // that the outcome can be read. Success was asked for: with 0 interruptions it must be recorded,
  // with 2 it must not.
  if (completed != session) {
    const ExerciseOutcome& o = *completed.run.outcome;
    require(o.succeeded_mission == (o.interruptions == 0), "state machine: success after an interruption");
  }
  attempt("interrupt", true, [](ExerciseSession& s) { return interrupt_exercise(s, "panne"); });
  attempt("resume", true, [](ExerciseSession& s) { return resume_exercise(s); });
  // Needs no copy, since the retry answers a session of its own. A refusal is accepted here; only
  // a granted retry is checked.
  if (auto retried = retry_exercise(session, "autre poste")) {
    require(retried->run.state == ExerciseRunState::Draft &&
                (!retried->run.outcome || retried->run.outcome->run_state == ExerciseRunState::Draft),
            "state machine: a retry is not a new draft");
  }
}

void check_run_documents(const Bundle& b) {
  for (const auto& run : b.runs) {
    const auto contract = std::find_if(b.contracts.begin(), b.contracts.end(),
                                       [&](const ExerciseContract& c) { return c.id == run.contract_id; });
    // A run whose contract is not in the bundle cannot form a session, so it is passed over, not
    // counted as a failure.
    if (contract == b.contracts.end()) continue;
    ExerciseSession session;
    session.contract = *contract;
    session.run = run;
    // Only the run's own events go into the session, in the order the bundle has them.
    for (const auto& e : b.events) {
      if (e.run_id == run.id) session.events.push_back(e);
    }
    // The mission may be missing from the bundle. The session then keeps its default creator role,
    // and the documents are rendered under the name "Mission".
    const Capability* mission = find_capability(b, contract->capability_id);
    if (mission) session.creator_role_id = mission->validation_owner_role_id;
    const std::string name = mission ? mission->name : "Mission";
    (void)write_session_json(session);
    check_state_machine(session);

    // check_state_machine worked on copies, so the act is rendered from the session as it was
    // assembled.
    const TakeoverAct act = render_takeover_act(session, name, b.organization.name, 1);
    require(act.markdown.ends_with("\n") && !act.markdown.ends_with("\n\n"), "act: one final line feed");
    // The hash must cover the final text, with its last line feed: a change made to the markdown
    // after hashing would show here.
    require(act.content_hash == content_hash_str(act.markdown), "act: content hash");
    auto act_again = read_takeover_act(write_takeover_act_json(act));
    require(act_again && *act_again == act, "act: does not read back as itself");

    std::vector<std::string> labels;
    // One label per allowed document, in the contract's order.
    for (const auto& id : contract->allowed_documents) labels.push_back(label_of(b, id));
    const MissionSheet sheet = render_mission_sheet(session, name, 1, labels);
    require(sheet.markdown.ends_with("\n") && !sheet.markdown.ends_with("\n\n"), "sheet: one final line feed");
    require(sheet.content_hash == content_hash_str(sheet.markdown), "sheet: content hash");
    (void)write_mission_sheet_json(sheet);

    if (run.outcome) (void)summarize_outcome(*run.outcome);
    const Proof proof = build_takeover_proof(b, run, contract->capability_id, contract->organization_id);
    // Ties the proof to the mission's content as it stands in this bundle, by the same hash
    // function that check_scores compares with the lookup.
    require(proof.content_hash == current_content_hash(b, contract->capability_id), "takeover proof: hash");
  }
}

// Finds the sheet with the highest version for a mission, wherever it stands in the list: versions
// 1, 3, 2 give 3. Of two sheets with the same version the first is kept, and a mission without a
// sheet gives none.
std::optional<MissionSheet> latest_sheet(const std::vector<MissionSheet>& sheets, const Id& id) {
  std::optional<MissionSheet> latest;
  for (const auto& s : sheets) {
    if (s.capability_id == id && (!latest || s.version > latest->version)) latest = s;
  }
  return latest;
}

void check_sorbine(const DossierInput& in) {
  const Bundle& b = in.bundle;
  // Starts with an id that does not come from the dossier's lists, so the answers are also tried
  // on a subject that the caller may not know.
  std::vector<Id> ids{fixed_id(999)};
  // Generic because the lists hold different types; it needs only that their elements have an
  // `id`.
  const auto gather = [&](const auto& list) {
    for (const auto& e : list) ids.push_back(e.id);
  };
  gather(b.capabilities);
  gather(b.roles);
  gather(b.know_hows);
  gather(b.digital_assets);
  gather(b.technical_dependencies);
  gather(b.documents);
  gather(b.sources);
  gather(b.proofs);
  gather(b.runs);
  for (const auto& id : ids) {
    // Sheets are filed under mission ids, so the other kinds of element are normally asked about
    // without one.
    const auto sheet = latest_sheet(in.sheets, id);
    for (const SorbineAct act : {SorbineAct::Explain, SorbineAct::Compare, SorbineAct::Interview, SorbineAct::Propose}) {
      const SorbineAnswer answer = answer_sorbine(b, id, act, sheet);
      require(answer.act == act, "sorbine: the answer is for another act");
      for (const auto& claim : answer.claims) {
        // Binds established claims only: a claim of another kind may name no element.
        require(claim.tag.kind != ClaimKind::Established || claim.tag.pointing_to.has_value(),
                "sorbine: an established claim names no element", claim.text);
        // Lower case in the Unicode sense, so that "MISSION RÉUSSIE", with its accented capital,
        // is caught by the same search as the small letters.
        const std::string lower = to_lower_unicode(claim.text);
        require(lower.find("exercice a réussi") == std::string::npos &&
                    lower.find("mission réussie") == std::string::npos,
                "sorbine: a claim states a success", claim.text);
      }
      (void)write_sorbine_answer_json(answer);
    }
  }
}

}  // namespace

// Runs the checks in turn on one input, which none of them changes. The round trip comes first, so
// a dossier that does not survive its own text form is reported before anything computed from it.
void check_dossier(const DossierInput& input) {
  check_input_round_trip(input);
  const Bundle& b = input.bundle;
  require_json(write_bundle_json(b), "dossier: JSON");

  // Kept for check_scores, which needs the evaluations of the current scenario; the other
  // scenarios are checked inside the call and dropped.
  const auto current = evaluate_every_scenario(b);
  check_graphs(b);
  check_scores(b, current, input.now);
  const Overview overview = build_overview_at(b, input.now);
  require(overview.reprise_score <= kScoreMax, "overview: mean score above the maximum");
  // The second number of "n of m" is the count of dashboard missions, not of all missions in the
  // dossier, and n cannot exceed it: 2 of 5 passes, 6 of 5 does not.
  require(overview.taken_over_m == select_dashboard_missions(b.capabilities).size() &&
              overview.taken_over_n <= overview.taken_over_m,
          "overview: missions taken over");
  require_json(write_overview_json(overview), "overview: JSON");
  check_packs(input);
  check_run_documents(b);
  check_sorbine(input);
}

}  // namespace lumeth::fuzz
