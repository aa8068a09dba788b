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

  for (const char* act : {"explain", "compare", "interview", "propose"}) put("sorbine_act", act, act);

  put("secret_scan", "demo-pack-md", read_file(goldens / "demo_transmission_pack.md"));
  put("secret_scan", "demo-pack-html", read_file(goldens / "demo_transmission_pack.html"));
  put("secret_scan", "secrets",
      "token = ghp_0123456789abcdefABCDEF\nMot de passe : Corlis-2024!\r\n"
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig\n\u00a0 mdp=abc123 \n");
  return 0;
}
