// The open-dossier session under the commands: which commands refresh the
// summary it holds, a refresh that fails after a stored change, and the
// access step seen from inside. The summary refresh
// is made to fail for real: the table of mission rows, which only the
// summary and the mission edits read, is dropped from the open dossier, so
// the changes of a rename, of an edit of another kind or of an exercise still
// go through and only the refresh that follows them fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "answer.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/sheets_and_acts.hpp"
#include "session.hpp"
#include "test_data_home.hpp"

namespace lumeth::desktop {
namespace {

using testing_support::FreshDataHome;

constexpr std::string_view kMissingTable = "sqlite : no such table: capabilities";
const std::string kDemoMission = "01J7PX8M00000000000000000M";

std::string ok(std::string_view name, std::string_view args = "{}") {
  auto answer = route(name, args);
  EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
  return answer ? *answer : std::string();
}

std::string refusal(std::string_view name, std::string_view args = "{}") {
  auto answer = route(name, args);
  EXPECT_FALSE(answer) << name << " answered " << (answer ? *answer : "");
  return answer ? std::string() : answer.error();
}

core::JsonValue json(const std::string& text) { return *core::read_value_text(text); }

void break_summary_of_open_dossier() {
  auto dropped = with_open_dossier([](OpenDossier& open) -> Step<void> {
    return from_storage(storage::exec(open.handle.conn, "DROP TABLE capabilities"));
  });
  ASSERT_TRUE(dropped) << dropped.error();
}

class FailingRefresh : public FreshDataHome {};

TEST_F(FailingRefresh, ARenameIsStoredAlthoughItsAnswerIsTheRefreshFailure) {
  ok("dossier_create", R"({"organization_name":"Atelier Sarn"})");
  break_summary_of_open_dossier();
  EXPECT_EQ(refusal("dossier_rename", R"({"organization_name":"  Atelier Sarn et fils "})"), kMissingTable);

  auto name = with_open_dossier([](OpenDossier& open) -> Step<std::string> {
    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!bundle) return std::unexpected(bundle.error());
    return bundle->organization.name;
  });
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "Atelier Sarn et fils");
  // The session keeps the summary of before.
  EXPECT_EQ(json(ok("dossier_status"))["current"]["organization_name"], "Atelier Sarn");
  EXPECT_EQ(json(ok("audit_verify"))["events"], 2);
}

TEST_F(FailingRefresh, AnEditAndAProofAreStoredAndTheSessionKeepsItsSummary) {
  ok("dossier_create", R"({"organization_name":"Atelier Sarn"})");
  const auto before = json(ok("dossier_status"))["current"];
  break_summary_of_open_dossier();
  EXPECT_EQ(refusal("document_upsert", R"({"input":{"name":"Procédure","locator":"docs/p.md"}})"), kMissingTable);
  const auto means = json(ok("means_list"));
  ASSERT_EQ(means.size(), 1u);
  EXPECT_EQ(means[0]["name"], "Procédure");
  const std::string document = means[0]["id"];
  EXPECT_EQ(refusal("proof_declare", R"({"subject_id":")" + document + R"(","status":"observed","note":""})"),
            kMissingTable);
  EXPECT_EQ(refusal("entity_delete", R"({"id":")" + document + R"("})"), kMissingTable);
  EXPECT_EQ(json(ok("means_list")).size(), 0u);
  // Creation, document, proof, deletion: each change has its event.
  EXPECT_EQ(json(ok("audit_verify"))["events"], 4);
  EXPECT_EQ(json(ok("dossier_status"))["current"], before);
}

TEST_F(FailingRefresh, AStartedExerciseAndACompletedOneStayStoredWithTheirProofSheetAndAct) {
  ok("dossier_open", R"({"id":"demo"})");
  break_summary_of_open_dossier();
  EXPECT_EQ(refusal("exercise_draft_start", R"({"capability_id":")" + kDemoMission + R"("})"), kMissingTable);
  // The session still shows no exercise in progress, though one is stored.
  EXPECT_EQ(json(ok("dossier_status"))["in_progress"], false);
  const auto sessions = json(ok("exercise_list"));
  ASSERT_FALSE(sessions.empty());
  const auto& started = sessions[0];
  ASSERT_EQ(started["run"]["state"], "in_progress");
  const std::string run_id = started["run"]["id"];

  // Asking again answers the running exercise, and refreshes all the same.
  EXPECT_EQ(refusal("exercise_draft_start", R"({"capability_id":")" + kDemoMission + R"("})"), kMissingTable);
  EXPECT_EQ(json(ok("exercise_list")).size(), sessions.size());

  EXPECT_EQ(refusal("exercise_complete",
                    R"({"run_id":")" + run_id + R"(","succeeded":true,"verifier_note":"publiée par le relais"})"),
            kMissingTable);
  const auto mission = *core::parse_id(kDemoMission);
  auto stored = with_open_dossier([&](OpenDossier& open) -> Step<bool> {
    auto session = from_storage(storage::find_exercise(open.handle, *core::parse_id(run_id)));
    auto sheet = from_storage(storage::latest_mission_sheet(open.handle, mission));
    auto act = from_storage(storage::latest_takeover_act(open.handle, mission));
    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!session || !sheet || !act || !bundle) return std::unexpected(std::string("lecture impossible"));
    EXPECT_TRUE(std::ranges::any_of(bundle->proofs, [&](const core::Proof& p) {
      return p.status == core::ProofStatus::Tested && p.exercise_id && p.exercise_id->str() == run_id;
    }));
    EXPECT_EQ(session->run.state, core::ExerciseRunState::Completed);
    EXPECT_TRUE(sheet->has_value());
    EXPECT_TRUE(act->has_value() && (*act)->run_id.str() == run_id);
    return true;
  });
  ASSERT_TRUE(stored) << stored.error();
}

// The summary the session holds is read anew after exactly the commands that
// refresh it. Before each call, one element's update time is moved far ahead
// behind the session's back, to a new value each time: the summary shows that
// value only once a refresh has read the file.
class SummaryRefresh : public FreshDataHome {
 protected:
  static void move_marker(std::int64_t at) {
    auto moved = with_open_dossier([&](OpenDossier& open) -> Step<void> {
      return from_storage(storage::execute(open.handle.conn, "UPDATE entities SET updated_at = ?1 WHERE id = ?2", at,
                                           std::string(kDemoSource)));
    });
    ASSERT_TRUE(moved) << moved.error();
  }
  static constexpr std::string_view kDemoSource = "01J7PX8M00000000000000000A";
};

TEST_F(SummaryRefresh, EveryCommandOnTheOpenDossierRefreshesTheSummaryExactlyWhenItsRowSaysSo) {
  ok("dossier_open", R"({"id":"demo"})");
  const std::string m = kDemoMission;
  // What the commands make along the way, named by later calls.
  std::string mission, document, run;
  const auto id_of = [](std::string& into) { return [&into](const core::JsonValue& v) { into = v["id"]; }; };
  struct Call {
    std::string name;
    std::function<std::string()> args;
    bool refreshes;
    std::function<void(const core::JsonValue&)> keep = {};
  };
  const auto fixed = [](std::string args) { return [args] { return args; }; };
  const std::vector<Call> calls = {
      {"audit_verify", fixed("{}"), false},
      {"capability_upsert", fixed(R"({"input":{"name":"Relire","expected_result":"Relu"}})"), true, id_of(mission)},
      {"capability_set_selected", [&] { return R"({"id":")" + mission + R"(","selected":false})"; }, true},
      {"dependency_view", fixed(R"({"id":")" + m + R"("})"), false},
      {"role_upsert", fixed(R"({"input":{"display_name":"Relectrice"}})"), true},
      {"know_how_upsert", fixed(R"({"input":{"name":"Relecture"}})"), true},
      {"digital_asset_upsert", fixed(R"({"input":{"name":"Grille"}})"), true},
      {"technical_dependency_upsert", fixed(R"({"input":{"name":"Imprimante"}})"), true},
      {"document_upsert", fixed(R"({"input":{"name":"Guide"}})"), true, id_of(document)},
      {"means_list", fixed("{}"), false},
      {"proof_declare", [&] { return R"({"subject_id":")" + mission + R"(","status":"declared","note":""})"; }, true},
      {"entity_delete", [&] { return R"({"id":")" + document + R"("})"; }, true},
      {"capability_delete", [&] { return R"({"id":")" + mission + R"("})"; }, true},
      {"overview", fixed("{}"), false},
      {"capability_list", fixed("{}"), false},
      {"eval_capability", fixed(R"({"id":")" + m + R"(","scenario":"current"})"), false},
      {"graph_for_capability", fixed(R"({"id":")" + m + R"("})"), false},
      {"transmission_preview", fixed("{}"), false},
      {"transmission_export", fixed("{}"), false},
      {"transmission_export_html", fixed("{}"), false},
      {"mission_sheet", fixed(R"({"capability_id":")" + m + R"("})"), false},
      {"takeover_act", fixed(R"({"capability_id":")" + m + R"("})"), false},
      {"sorbine_explain", fixed(R"({"subject_id":")" + m + R"("})"), false},
      {"exercise_draft_start", fixed(R"({"capability_id":")" + m + R"("})"), true,
       [&](const core::JsonValue& v) { run = v["run"]["id"]; }},
      {"exercise_list", fixed("{}"), false},
      {"exercise_signal", [&] { return R"({"run_id":")" + run + R"(","kind":"cannot_find_info","note":"où ?"})"; },
       false},
      {"exercise_interrupt", [&] { return R"({"run_id":")" + run + R"(","reason":"pause"})"; }, true},
      {"exercise_resume", [&] { return R"({"run_id":")" + run + R"("})"; }, false},
      {"exercise_complete", [&] { return R"({"run_id":")" + run + R"(","succeeded":true,"verifier_note":"fait"})"; },
       true},
      {"exercise_retry", [&] { return R"({"run_id":")" + run + R"(","situation":"autre cas"})"; }, false},
  };
  std::int64_t marker = 4'000'000'000;
  for (const Call& call : calls) {
    move_marker(++marker);
    const auto answer = json(ok(call.name, call.args()));
    if (call.keep) call.keep(answer);
    const auto shown = json(ok("dossier_status"))["current"]["updated_at"];
    EXPECT_EQ(shown == marker, call.refreshes) << call.name;
  }
}

class Session : public FreshDataHome {};

TEST_F(Session, TheAccessStepAnswersTheSessionTextsAndElseTheWork) {
  const auto work = [](OpenDossier& open) -> Step<std::string> { return open.summary.id; };
  EXPECT_EQ(with_open_dossier(work), std::unexpected(std::string(kNoOpenDossierText)));
  ok("dossier_open", R"({"id":"demo"})");
  EXPECT_EQ(with_open_dossier(work), std::string("demo"));
  // The work's own refusal comes back unchanged, and the dossier stays open.
  EXPECT_EQ(with_open_dossier([](OpenDossier&) -> Step<int> { return std::unexpected(std::string("refus")); }),
            std::unexpected(std::string("refus")));
  EXPECT_EQ(with_open_dossier(work), std::string("demo"));
  ok("dossier_close");
  EXPECT_EQ(refresh_open_summary(), std::unexpected(std::string(kNoOpenDossierText)));
}

}  // namespace
}  // namespace lumeth::desktop
