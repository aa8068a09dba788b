// Exercise persistence: whole-session saves and the readers that join the
// loaded dossier.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using core::ExerciseRunState;
using core::ExerciseSession;

// Adds one stored mission to the dossier. Sessions on it are built in memory and reach the file
// only when a test saves them.
struct Exercises : DossierFixture {
  core::Capability mission;

  void SetUp() override {
    mission.id = core::new_id();
    mission.organization_id = org_id();
    mission.name = "Livrer";
    // The tests expect this same id back as the session's creator_role_id, and none once the
    // mission's row is deleted.
    mission.validation_owner_role_id = core::fixed_id(2);
    must(insert_entity_row(conn(), mission.id.str(), mission.organization_id.str(), "capability", mission.name,
                           core::write_json(mission), 1, 1));
  }

  // Overwrites state and times directly on a fresh draft, so a test can form combinations such as
  // an aborted run with an end but no start.
  ExerciseSession session(ExerciseRunState state, std::optional<std::int64_t> started,
                          std::optional<std::int64_t> ended = {}, int events = 0) {
    auto s = core::draft_exercise_for_capability(mission.organization_id, mission, {});
    EXPECT_TRUE(s);
    s->run.state = state;
    s->run.started_at = started;
    s->run.ended_at = ended;
    for (int i = 0; i < events; ++i) {
      // Numbered payloads make the events distinguishable, so a comparison also catches a changed
      // order.
      core::append_exercise_event(*s, core::EventLane::Participant, core::JsonValue{{"n", i}});
    }
    return *s;
  }

  std::vector<std::string> run_ids(const std::vector<ExerciseSession>& sessions) {
    std::vector<std::string> ids;
    for (const auto& s : sessions) ids.push_back(s.run.id.str());
    return ids;
  }
};

TEST_F(Exercises, SavingTwiceKeepsOneSessionWithTheLatestSaveTime) {
  auto s = session(ExerciseRunState::InProgress, 100, {}, 3);
  must(save_exercise(handle(), s));
  // Sets the stored time far back; otherwise two saves within the same second could not show that
  // the second one refreshes it.
  must(execute(conn(), "UPDATE exercise_contracts SET created_at = 1"));
  const auto before = core::now_secs();
  must(save_exercise(handle(), s));
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM exercise_contracts"), 1);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM exercise_runs"), 1);
  // Three and not six: the second save replaces the journal instead of appending to it.
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM exercise_events"), 3);
  EXPECT_GE(query_int(conn(), "SELECT created_at FROM exercise_contracts"), before);

  auto found = must(find_exercise(handle(), s.run.id));
  EXPECT_EQ(found.contract, s.contract);
  EXPECT_EQ(found.run, s.run);
  EXPECT_EQ(found.events, s.events);
  EXPECT_EQ(found.creator_role_id, core::fixed_id(2));
}

TEST_F(Exercises, AShorterJournalReplacesTheStoredOne) {
  auto s = session(ExerciseRunState::InProgress, 100, {}, 3);
  must(save_exercise(handle(), s));
  // Two of the three stored events must go. A save that only overwrote matching rows would leave
  // them behind.
  s.events.resize(1);
  must(save_exercise(handle(), s));
  EXPECT_EQ(must(find_exercise(handle(), s.run.id)).events, s.events);
}

TEST_F(Exercises, EachSaveIsRecordedWithTheRunState) {
  auto s = session(ExerciseRunState::Completed, 100, 200);
  must(save_exercise(handle(), s));
  // The action is built from the run's state, and the scope is compared as text, so the order of
  // its keys matters too.
  EXPECT_EQ(query_texts(conn(), "SELECT action || ' ' || scope_json FROM audit_events ORDER BY rowid DESC LIMIT 1"),
            std::vector<std::string>{"exercise_completed {\"capability_id\":\"" + mission.id.str() + "\",\"id\":\"" +
                                     s.run.id.str() + "\",\"kind\":\"exercise_run\"}"});
  EXPECT_EQ(query_texts(conn(), "SELECT organization_id FROM audit_events ORDER BY rowid DESC LIMIT 1"),
            std::vector<std::string>{org_id().str()});
}

TEST_F(Exercises, AFailureOnTheThirdEventLeavesThePreviousSaveUntouched) {
  auto s = session(ExerciseRunState::InProgress, 100, {}, 1);
  must(save_exercise(handle(), s));
  const auto events_before = query_int(conn(), "SELECT COUNT(*) FROM audit_events");
  // The count is taken before each insert: with 0 or 1 events stored for the run the insert
  // passes, with 2 it aborts. The save thus fails midway through the journal.
  must(exec(conn(),
            "CREATE TRIGGER third_event BEFORE INSERT ON exercise_events "
            "WHEN (SELECT COUNT(*) FROM exercise_events WHERE run_id = NEW.run_id) >= 2 "
            "BEGIN SELECT RAISE(ABORT, 'journal plein'); END"));
  auto changed = s;
  changed.run.state = ExerciseRunState::Interrupted;
  // The copy now differs from the stored session in both state and journal (four events against
  // one), so a partial write of either would show below.
  for (int i = 0; i < 3; ++i) core::append_exercise_event(changed, core::EventLane::Technical, core::JsonValue(i));
  EXPECT_EQ(failure_text(save_exercise(handle(), changed)), "sqlite : journal plein");
  EXPECT_TRUE(conn().autocommit());
  auto stored = must(find_exercise(handle(), s.run.id));
  EXPECT_EQ(stored.run, s.run);
  EXPECT_EQ(stored.events, s.events);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM audit_events"), events_before);
}

TEST_F(Exercises, MissingRunOrContract) {
  EXPECT_TRUE(must(list_exercises(handle())).empty());
  EXPECT_EQ(must(find_running_exercise(handle(), mission.id)), std::nullopt);
  EXPECT_EQ(failure_text(find_exercise(handle(), core::new_id())), "exercice introuvable");

  auto orphan = session(ExerciseRunState::Draft, {});
  auto kept = session(ExerciseRunState::Draft, {});
  must(save_exercise(handle(), orphan));
  must(save_exercise(handle(), kept));
  // With enforcement off, the contract can be deleted while its run stays behind, which produces
  // the orphan.
  must(exec(conn(), "PRAGMA foreign_keys = OFF"));
  must(execute(conn(), "DELETE FROM exercise_contracts WHERE id = ?1", orphan.contract.id.str()));
  EXPECT_EQ(failure_text(find_exercise(handle(), orphan.run.id)), "contrat d'exercice introuvable");
  // The list skips a run without a contract, whereas looking that run up directly is an error.
  EXPECT_EQ(run_ids(must(list_exercises(handle()))), std::vector<std::string>{kept.run.id.str()});
}

TEST_F(Exercises, ASessionOutlivesItsMission) {
  auto s = session(ExerciseRunState::Completed, 100, 200);
  must(save_exercise(handle(), s));
  // Removes only the mission's row: the session must still load and be listed, merely without a
  // creator role.
  must(execute(conn(), "DELETE FROM entities WHERE id = ?1", mission.id.str()));
  EXPECT_EQ(must(find_exercise(handle(), s.run.id)).creator_role_id, std::nullopt);
  EXPECT_EQ(must(list_exercises(handle())).size(), 1u);
}

// The sort keys are 200 for late, 150 for ended_only, 100 for early and 0 for draft. The end of
// early, 300, must not count because it has a start; otherwise it would come first.
TEST_F(Exercises, ListedByStartElseEndElseZeroNewestFirst) {
  auto draft = session(ExerciseRunState::Draft, {});
  auto ended_only = session(ExerciseRunState::Aborted, {}, 150);
  auto early = session(ExerciseRunState::Completed, 100, 300);
  auto late = session(ExerciseRunState::Interrupted, 200);
  for (const auto* s : {&draft, &ended_only, &early, &late}) must(save_exercise(handle(), *s));
  EXPECT_EQ(run_ids(must(list_exercises(handle()))),
            (std::vector<std::string>{late.run.id.str(), ended_only.run.id.str(), early.run.id.str(),
                                      draft.run.id.str()}));
}

TEST_F(Exercises, TheRunningExerciseIsTheOneThatStartedLast) {
  // Both runs started later than the ones below, but neither is in progress, so they must not be
  // picked.
  must(save_exercise(handle(), session(ExerciseRunState::Completed, 500, 600)));
  must(save_exercise(handle(), session(ExerciseRunState::Interrupted, 700)));
  EXPECT_EQ(must(find_running_exercise(handle(), mission.id)), std::nullopt);

  auto first = session(ExerciseRunState::InProgress, 100);
  auto second = session(ExerciseRunState::InProgress, 300);
  // The later start is saved first, so picking the most recently saved run would give the wrong
  // answer.
  must(save_exercise(handle(), second));
  must(save_exercise(handle(), first));
  auto running = must(find_running_exercise(handle(), mission.id));
  ASSERT_TRUE(running);
  EXPECT_EQ(running->run.id, second.run.id);
  EXPECT_EQ(must(find_running_exercise(handle(), core::new_id())), std::nullopt);
}

}  // namespace
}  // namespace lumeth::storage
