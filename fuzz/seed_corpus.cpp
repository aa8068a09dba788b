// Writes the seed corpus of every fuzz target into a folder, one sub-folder a
// target: the records of the demo dossier (each in its object form and in its
// array form), a second exercise on a demo mission taken through the run
// state machine (signals, a call to the creator, a completion) with its
// journal, sheet and act, the whole demo as one dossier input, the golden
// packs for the secret scan, and a few names and texts of the column readers.
//
// The second exercise draws fresh ids and times, so two runs of the tool give
// different files; the corpus checked in is one such run, kept as it is.
//
//   fuzz-seed-corpus <output folder> <folder of the golden packs>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dossier_input.hpp"
#include "lumeth/core/demo.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;
using namespace lumeth::core;

namespace {

std::filesystem::path g_root;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const auto folder = g_root / target;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The array form of a record written as an object: its values in key order.
std::string array_form(const std::string& object_text) {
  const auto object = nlohmann::ordered_json::parse(object_text);
  auto array = nlohmann::ordered_json::array();
  for (const auto& [key, value] : object.items()) array.push_back(value);
  return array.dump();
}

// Both forms of every record of a list.
template <class T, class Write>
void put_records(const std::string& target, const std::vector<T>& list, Write write) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string text = write(list[i]);
    put(target, "demo-" + std::to_string(i), text);
    if (i == 0) put(target, "demo-array-" + std::to_string(i), array_form(text));
  }
}

// A part of an exercise record, after the byte that picks its reader.
void put_part(char selector, const std::string& name, const std::string& text) {
  put("exercise_parts", name, std::string(1, selector) + text);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo's own exercise, and a second one on mission 24 run through the
// state machine: two signals, a call to the creator, a failed completion.
ExerciseSession demo_session(const Bundle& demo) {
  return ExerciseSession{demo.contracts.front(), demo.runs.front(), {}, demo_creator_role_id()};
}

ExerciseSession exercised_session(const Bundle& demo) {
  const Capability& mission = *find_capability(demo, fixed_id(24));
  auto session = draft_exercise_for_capability(demo.organization.id, mission, {fixed_id(7)});
  (void)authorize_exercise(*session, build_authorization(session->contract, kLocalOperator));
  (void)start_exercise(*session);
  (void)record_participant_signal(*session, SignalKind::CannotFindInfo, "où est la clé de signature ?");
  (void)record_participant_signal(*session, SignalKind::MustAskCreator, "  quel serveur de build ?  ");
  (void)complete_exercise(*session, false, "la publication n'est pas allée au bout");
  return *session;
}

// A small ordinary dossier that the demo lacks: missions that name missions
// (shared, and on a cycle), k-of-n nodes with and without a nominal regime, an
// Or whose branches share a required means, a role whose access is a mission,
// unknown and unavailable leaves, proofs stale by version and by age, a relay
// link, runs in every state (one of them on a contract the dossier lacks),
// a journal, two sheet versions and an act.
fuzz::DossierInput web_dossier() {
  constexpr std::int64_t kT = 1'800'000'000;
  const OrganizationId org = to_organization_id(fixed_id(500));
  const auto id = [](std::uint64_t n) { return fixed_id(n); };
  const auto req = [&](std::uint64_t n) { return DependencyExpr::leaf(id(n), true); };
  const auto opt = [&](std::uint64_t n) { return DependencyExpr::leaf(id(n), false); };

  fuzz::DossierInput in;
  Bundle& b = in.bundle;
  b.organization = Organization{org, "Coopérative Vellan", kT, id(2), false};
  b.roles = {Role{id(2), org, "Ysé (créatrice)", "décide", {id(4), id(13)}, id(3), std::nullopt, Availability::Available},
             Role{id(3), org, "Tam (relais)", "reprend", {}, std::nullopt, id(41), Availability::Unknown}};
  b.technical_dependencies = {
      TechnicalDependency{id(4), org, "compte personnel", "hébergeur", std::nullopt, "", true, Availability::Unavailable},
      TechnicalDependency{id(5), org, "serveur", "atelier", "GPL", std::nullopt, true, Availability::Available}};
  b.know_hows = {KnowHow{id(9), org, "clôture", "méthode", "", "", "", "", Availability::Available}};
  b.digital_assets = {DigitalAsset{id(6), org, "dépôt", "git", "ici", "1.0", Availability::Available}};
  b.documents = {Document{id(7), org, "procédure", "docs/p.md", content_hash_str("docs/p.md"), Availability::Available}};
  b.sources = {Source{id(10), org, "journal", SourceKind::File, "j.txt", "sha256:00", true, false, Availability::Unknown}};

  const auto mission = [&](std::uint64_t n, std::string name, DependencyExpr dep, bool selected) {
    return Capability{id(n), org, std::move(name), "résultat", "", 3600, id(2), std::move(dep), selected, kT, kT};
  };
  b.capabilities = {
      mission(11, "Payer", DependencyExpr::k_of_n(2, {req(12), req(13), req(2)}, 3), true),
      mission(12, "Facturer", DependencyExpr::any({DependencyExpr::all({req(4), opt(9)}), DependencyExpr::all({req(4), req(7)})}), true),
      mission(13, "Relancer", DependencyExpr::all({req(14), opt(6), req(63)}), true),
      mission(14, "Archiver", DependencyExpr::any({req(15), req(5)}), false),
      mission(15, "Classer", DependencyExpr::all({req(14), opt(10)}), true),
      mission(16, "Tout", DependencyExpr::all({DependencyExpr::k_of_n(1, {opt(11), opt(12), req(10)}),
                                                DependencyExpr::k_of_n(3, {req(9), req(6)})}), true),
  };
  const auto proof = [&](std::uint64_t n, ProofStatus status, std::uint64_t subject, std::optional<Id> exercise,
                         std::int64_t at, std::optional<std::string> hash) {
    return Proof{id(n), org, status, id(subject), id(10), exercise, std::nullopt, "note", at, hash, ""};
  };
  b.proofs = {proof(30, ProofStatus::Tested, 11, id(41), kT, "sha256:ancienne"),
              proof(31, ProofStatus::Observed, 12, std::nullopt, kT, std::nullopt),
              proof(32, ProofStatus::Declared, 4, std::nullopt, kT, std::nullopt),
              proof(33, ProofStatus::Reviewed, 14, std::nullopt, 0, std::nullopt),
              proof(34, ProofStatus::Tested, 13, id(42), kT, std::nullopt)};
  b.links = {Link{id(60), org, id(2), id(3), "identified_relay", LinkStatus::Established, "", kT},
             Link{id(61), org, id(3), id(2), "identified_relay", LinkStatus::Rejected, "non", kT}};

  ExerciseContract contract;
  contract.id = id(40);
  contract.organization_id = org;
  contract.capability_id = id(11);
  contract.objective = "Payer sans la créatrice.";
  contract.allowed_documents = {id(7), id(62)};
  contract.plan_version = 1;
  contract.parameters_hash = compute_parameters_hash(contract);
  ExerciseContract other = contract;
  other.id = id(43);
  other.capability_id = id(13);
  other.kind = ExerciseKind::Substitution;
  b.contracts = {contract, other};

  const auto run = [&](std::uint64_t n, std::uint64_t contract_n, ExerciseRunState state, bool succeeded,
                       std::uint32_t interruptions) {
    ExerciseOutcome o;
    o.exercise_id = id(n);
    o.run_state = state;
    o.succeeded_mission = succeeded;
    o.interruptions = interruptions;
    o.participant_signals = {ParticipantSignal{kT, SignalKind::MustAskCreator, "quel compte ?"},
                             ParticipantSignal{kT, SignalKind::ProcedureMismatch, " \n "}};
    o.creator_interventions = {Intervention{kT, id(2), "quel compte ?"}};
    o.verifier_findings = {VerifierFinding{kT, "sc-1", "vu"}, VerifierFinding{kT, std::nullopt, "  "}};
    o.corrective_actions = {CorrectiveAction{id(50 + n % 8), "écrire le compte", "creator"}};
    o.partial_results = {PartialResult{kT, "à moitié"}};
    return ExerciseRun{id(n), id(contract_n), org, state, o, kT - 60, kT};
  };
  b.runs = {run(41, 40, ExerciseRunState::Completed, true, 0), run(42, 43, ExerciseRunState::Interrupted, false, 1),
            run(44, 40, ExerciseRunState::InProgress, false, 0), run(45, 59, ExerciseRunState::Draft, false, 0)};
  b.runs[2].ended_at = std::nullopt;
  b.events = {ExerciseEvent{id(46), id(44), EventLane::Technical, kT, JsonValue{{"message", "exercice démarré"}}},
              ExerciseEvent{id(47), id(44), EventLane::Participant, kT, JsonValue{{"kind", "must_ask_creator"}}}};
  rebuild_bundle_indexes(b);
  b.proofs[4].content_hash = current_content_hash(b, id(13));

  const ExerciseSession session{contract, b.runs[0], {}, id(2)};
  MissionSheet sheet = render_mission_sheet(session, "Payer", 1, {"procédure"});
  in.sheets = {sheet, sheet};
  in.sheets[1].version = 2;
  in.acts = {render_takeover_act(session, "Payer", b.organization.name, 1)};
  in.now = kT + 86400;
  return in;
}

void put_dossier(const std::string& name, const fuzz::DossierInput& input) {
  put("dossier_analysis", name, fuzz::write_dossier_input(input));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output folder> <folder of the golden packs>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  const std::filesystem::path goldens = argv[2];
  const Bundle demo = build_demo_dossier();

  put_records("capability", demo.capabilities, [](const Capability& v) { return write_capability_json(v); });
  put_records("role", demo.roles, [](const Role& v) { return write_role_json(v); });
  put_records("know_how", demo.know_hows, [](const KnowHow& v) { return write_know_how_json(v); });
  put_records("digital_asset", demo.digital_assets, [](const DigitalAsset& v) { return write_digital_asset_json(v); });
  put_records("technical_dependency", demo.technical_dependencies,
              [](const TechnicalDependency& v) { return write_technical_dependency_json(v); });
  put_records("document", demo.documents, [](const Document& v) { return write_document_json(v); });
  put_records("source", demo.sources, [](const Source& v) { return write_source_json(v); });
  put_records("proof", demo.proofs, [](const Proof& v) { return write_proof_json(v); });
  for (std::size_t i = 0; i < demo.capabilities.size(); ++i) {
    put("dependency_expr", "demo-" + std::to_string(i), write_dependency_expr(demo.capabilities[i].dependency));
  }
  put("dependency_expr", "kofn-array", R"({"KOfN":[1,[{"Leaf":["01j7px8m000000000000000004",true]}],null]})");

  const ExerciseSession first = demo_session(demo);
  const ExerciseSession second = exercised_session(demo);
  std::vector<ExerciseContract> contracts{first.contract, second.contract};
  std::vector<ExerciseOutcome> outcomes{*first.run.outcome, *second.run.outcome};
  put_records("contract", contracts, [](const ExerciseContract& v) { return write_contract_json(v); });
  put_records("outcome", outcomes, [](const ExerciseOutcome& v) { return write_outcome_json(v); });

  const std::string org = demo.organization.name;
  std::vector<TakeoverAct> acts{render_takeover_act(first, "Restaurer la documentation", org, 1),
                                render_takeover_act(second, "Exécuter corlis check", org, 2)};
  std::vector<MissionSheet> sheets{render_mission_sheet(first, "Restaurer la documentation", 1, {"RELEASE.md"}),
                                   render_mission_sheet(second, "Exécuter corlis check", 1, {"RELEASE.md"})};
  put_records("takeover_act", acts, [](const TakeoverAct& v) { return write_takeover_act_json(v); });

  // The parts, by the byte that picks each reader ('@' + its place).
  const ExerciseContract& c = second.contract;
  const ExerciseOutcome& o = *second.run.outcome;
  put_part('@', "environment", write_json(c.environment));
  put_part('A', "criterion", write_json(c.success_criteria.front()));
  put_part('B', "assistance", write_json(c.allowed_assistance));
  put_part('B', "assistance-array", "[false,true]");
  put_part('C', "authorization", write_authorization_json(*c.authorization));
  put_part('C', "authorization-array", array_form(write_authorization_json(*c.authorization)));
  put_part('D', "scope", write_json(c.authorization->scope));
  put_part('E', "kind", R"({"substitution":null})");
  put_part('F', "intervention", write_json(o.creator_interventions.front()));
  put_part('G', "signal", write_json(o.participant_signals.front()));
  put_part('H', "technical-event", R"({"at":-5,"message":"arrêt"})");
  put_part('I', "finding", write_json(o.verifier_findings.front()));
  put_part('I', "finding-array", R"([1,null,"note"])");
  put_part('J', "corrective-action", write_json(o.corrective_actions.front()));
  put_part('K', "partial-result", write_json(o.partial_results.front()));
  put_part('L', "provenance", write_json(o.provenance));
  put_part('M', "signal-kind", R"("must_ask_creator")");
  put_part('N', "run-state", R"({"interrupted":null})");
  put_part('O', "mission-state", "null");

  // Column texts, by the byte that picks each reader ('@' + its place).
  const auto column = [](char selector, const std::string& name, const std::string& text) {
    put("column_texts", name, std::string(1, selector) + text);
  };
  column('@', "id", fixed_id(41).str());
  column('@', "id-lower", "01j7px8m00000000000000001r");
  column('A', "run-state", "in_progress");
  column('B', "lane", "participant");
  column('C', "link-status", "established");
  column('D', "entity-kind", "technical_dependency");
  column('E', "run-state-value", R"({"completed":null})");
  column('F', "text-list", R"(["RELEASE.md","","\u00e9t\u00e9 \ud83d\ude00"])");
  column('G', "scenario", "missing-document");
  column('H', "signal-kind", "cannot-find-info");

  put("json_value", "event-payload", write_value(second.events.front().payload));
  put("json_value", "outcome-value", write_value(outcome_to_value(o)));
  put("json_value", "numbers-and-keys",
      R"({"b":[1,-0,1E2,1.5e-3,18446744073709551615,-9223372036854775809],"a":{"a":null,"a":true}})");

  fuzz::DossierInput input;
  input.bundle = demo;
  input.now = kDemoT0;
  input.sheets = {sheets.front()};
  input.acts = {acts.front()};
  put_dossier("demo", input);

  input.bundle.contracts.push_back(second.contract);
  input.bundle.runs.push_back(second.run);
  input.bundle.events = second.events;
  input.sheets = sheets;
  input.acts = acts;
  put_dossier("demo-exercised", input);

  fuzz::DossierInput ordinary = input;
  ordinary.bundle.organization.id = to_organization_id(fixed_id(500));
  ordinary.bundle.organization.is_demo = false;
  ordinary.bundle.organization.creator_role_id = std::nullopt;
  ordinary.now = kDemoT0 + 200 * 86400;
  put_dossier("ordinary", ordinary);

  put_dossier("web", web_dossier());

  // One mission each, without sheets and acts: small dossiers run faster.
  for (std::size_t i = 0; i < demo.capabilities.size(); ++i) {
    fuzz::DossierInput one;
    one.bundle = demo;
    one.bundle.capabilities = {demo.capabilities[i]};
    rebuild_bundle_indexes(one.bundle);
    one.now = kDemoT0;
    put_dossier("demo-mission-" + std::to_string(i), one);
  }

  for (const char* act : {"explain", "compare", "interview", "propose"}) put("sorbine_act", act, act);

  put("secret_scan", "demo-pack-md", read_file(goldens / "demo_transmission_pack.md"));
  put("secret_scan", "demo-pack-html", read_file(goldens / "demo_transmission_pack.html"));
  put("secret_scan", "secrets",
      "token = ghp_0123456789abcdefABCDEF\nMot de passe : Corlis-2024!\r\n"
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig\n\u00a0 mdp=abc123 \n");
  return 0;
}
