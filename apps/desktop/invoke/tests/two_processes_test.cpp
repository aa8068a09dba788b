// Two lumeth-invoke processes on one data folder, as two windows of the
// program would be: a dossier open in one is refused to the other, which can
// still list it; a holder killed with SIGKILL lets it go; two processes that
// race for one dossier lose no acknowledged change and leave no reference to
// a deleted element; and the end of a process's input leaves the dossier's
// folder holding `dossier.sqlite` alone, a file that holds every change.
//
// LUMETH_RACE_TRIALS sets the number of trials of each race (200 by default).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "invoke_process.hpp"

namespace {

using lumeth::invoke_testing::Invoke;
using lumeth::invoke_testing::TempDataHome;
using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kHeld = "\"Ce dossier est déjà ouvert dans une autre fenêtre d’Orvane Lumeth.\"";
const std::string kNoneOpen = "\"aucun dossier ouvert ; ouvrez un dossier d'abord\"";

int trials_from_env() {
  const char* text = std::getenv("LUMETH_RACE_TRIALS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

std::string line(const std::string& cmd, const Json& args = Json::object()) {
  return Json{{"cmd", cmd}, {"args", args}}.dump();
}

// One call: the answer's JSON, failing the test on a refusal.
Json ok(Invoke& p, const std::string& cmd, const Json& args = Json::object()) {
  p.send(line(cmd, args));
  const auto answer = p.receive();
  EXPECT_TRUE(answer && answer->starts_with("OK ")) << cmd << ": " << answer.value_or("(no answer)");
  if (!answer || !answer->starts_with("OK ")) return Json();
  return Json::parse(answer->substr(3));
}

// Several calls sent at once, then their answers read, one line each.
std::vector<std::string> batch(Invoke& p, const std::vector<std::string>& lines) {
  for (const auto& l : lines) p.send(l);
  std::vector<std::string> answers;
  for (std::size_t i = 0; i < lines.size(); ++i) answers.push_back(p.receive().value_or("(no answer)"));
  return answers;
}

// The files of a folder, sorted.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

fs::path dossier_dir(const fs::path& home, const std::string& id) { return home / "Orvane" / "Lumeth" / "dossiers" / id; }

Json mission_input(const std::string& id, const std::string& name, const Json& owner = nullptr) {
  return {{"input", {{"id", id}, {"name", name}, {"expected_result", "Factures émises"},
                     {"validation_owner_role_id", owner}}}};
}

TEST(TwoProcesses, AHeldDossierIsRefusedListedStillAndReleasedByAKilledHolder) {
  const TempDataHome home;
  Invoke a(home.path());
  const std::string id = ok(a, "dossier_create", {{"organization_name", "Atelier Sarn"}})["id"];
  ok(a, "demo_open");
  ok(a, "dossier_open", {{"id", id}});

  Invoke b(home.path());
  for (const Json& args : {Json{{"id", id}}, Json{{"id", " " + id + " "}}}) {
    b.send(line("dossier_open", args));
    EXPECT_EQ(b.receive(), "ERR " + kHeld);
  }
  // The demo was closed by a's second opening, so b may hold it meanwhile.
  ok(b, "demo_open");
  b.send(line("dossier_open", {{"id", id}}));
  EXPECT_EQ(b.receive(), "ERR " + kHeld);
  EXPECT_EQ(ok(b, "dossier_status")["current"]["id"], "demo");
  const Json listed = ok(b, "dossier_list");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1]["organization_name"], "Atelier Sarn");

  a.kill();
  EXPECT_EQ(ok(b, "dossier_open", {{"id", id}})["organization"]["name"], "Atelier Sarn");
  EXPECT_EQ(ok(b, "audit_verify")["events"], 1);
  EXPECT_EQ(b.finish(), 0);
}

TEST(TwoProcesses, TheEndOfTheInputLeavesOneFileThatHoldsEveryChange) {
  const TempDataHome home;
  Invoke a(home.path());
  const std::string id = ok(a, "dossier_create", {{"organization_name", "Atelier Sarn"}})["id"];
  ok(a, "dossier_rename", {{"organization_name", "Atelier Sarn et fils"}});
  const std::string role = ok(a, "role_upsert", {{"input", {{"display_name", "Gérante"}}}})["id"];
  const std::string mission = ok(a, "capability_upsert", mission_input("", "Facturer", role))["id"];
  ok(a, "capability_set_selected", {{"id", mission}, {"selected", false}});
  ok(a, "document_upsert", {{"input", {{"name", "Procédure"}, {"locator", "docs/p.md"}}}});
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(files_of(dossier_dir(home.path(), id)), std::vector<std::string>{"dossier.sqlite"});

  // Only that file, copied into another data folder.
  const TempDataHome elsewhere;
  fs::create_directories(dossier_dir(elsewhere.path(), id));
  fs::copy_file(dossier_dir(home.path(), id) / "dossier.sqlite", dossier_dir(elsewhere.path(), id) / "dossier.sqlite");
  Invoke b(elsewhere.path());
  const Json bundle = ok(b, "dossier_open", {{"id", id}});
  EXPECT_EQ(bundle["organization"]["name"], "Atelier Sarn et fils");
  const Json missions = ok(b, "capability_list");
  ASSERT_EQ(missions.size(), 1u);
  EXPECT_EQ(missions[0]["selected_for_dashboard"], false);
  EXPECT_EQ(missions[0]["validation_owner_role_id"], role);
  EXPECT_EQ(ok(b, "means_list").size(), 2u);
  EXPECT_EQ(ok(b, "audit_verify")["events"], 6);
}

// Two processes race for one dossier in each trial: each opens it, makes its
// changes and closes it, all sent at once. The one that comes second while
// the first holds the dossier is refused at the opening, and every change it
// then sends is refused for want of an open dossier; none is acknowledged and
// lost.
class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = ok(a_, "dossier_create", {{"organization_name", "Atelier Sarn"}})["id"];
    mission_ = ok(a_, "capability_upsert", mission_input("", "Nom 0"))["id"];
    ok(a_, "dossier_close");
  }

  // The answers of one process in a trial: its opening, its changes, its
  // closing. Answers whether its changes went through; a refused opening
  // must refuse every change after it.
  bool went_through(const std::vector<std::string>& answers) {
    EXPECT_EQ(answers.back(), "OK null");
    if (answers.front() == "ERR " + kHeld) {
      ++refused_;
      for (std::size_t i = 1; i + 1 < answers.size(); ++i) EXPECT_EQ(answers[i], "ERR " + kNoneOpen);
      return false;
    }
    EXPECT_TRUE(answers.front().starts_with("OK {")) << answers.front();
    return true;
  }

  // Runs the two batches at once and answers both processes' answers.
  std::pair<std::vector<std::string>, std::vector<std::string>> race(const std::vector<std::string>& for_a,
                                                                    const std::vector<std::string>& for_b) {
    for (const auto& l : for_a) a_.send(l);
    for (const auto& l : for_b) b_.send(l);
    std::vector<std::string> from_a, from_b;
    for (std::size_t i = 0; i < for_a.size(); ++i) from_a.push_back(a_.receive().value_or("(no answer)"));
    for (std::size_t i = 0; i < for_b.size(); ++i) from_b.push_back(b_.receive().value_or("(no answer)"));
    return {from_a, from_b};
  }

  std::string open() const { return line("dossier_open", {{"id", id_}}); }
  static std::string close() { return line("dossier_close"); }

  // The stored mission, read by a alone.
  Json stored_mission() {
    ok(a_, "dossier_open", {{"id", id_}});
    const Json missions = ok(a_, "capability_list");
    ok(a_, "dossier_close");
    return missions.empty() ? Json() : missions[0];
  }

  const TempDataHome home_;
  Invoke a_{home_.path()};
  Invoke b_{home_.path()};
  std::string id_;
  std::string mission_;
  int refused_ = 0;
};

TEST_F(Race, ARenameAgainstDashboardMarksIsNeverLost) {
  const int trials = trials_from_env();
  std::string name = "Nom 0";
  bool selected = true;
  for (int t = 1; t <= trials && !HasFailure(); ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    std::vector<std::string> marks{open()};
    for (int i = 0; i < 10; ++i) {
      marks.push_back(line("capability_set_selected", {{"id", mission_}, {"selected", i % 2 == 1}}));
    }
    marks.push_back(close());
    const std::string renamed = "Nom " + std::to_string(t);
    const auto [from_a, from_b] =
        race(marks, {open(), line("capability_upsert", mission_input(mission_, renamed)), close()});
    if (went_through(from_a)) selected = true;  // the last mark sent
    if (went_through(from_b)) name = renamed;
    const Json stored = stored_mission();
    ASSERT_EQ(stored["name"], name);
    ASSERT_EQ(stored["selected_for_dashboard"], selected);
  }
  std::cout << "[ race     ] rename against marks: " << trials << " trials, one process refused at the opening in "
            << refused_ << "\n";
}

TEST_F(Race, DeletingARoleAgainstSavingAMissionNamingItLeavesNoDanglingReference) {
  const int trials = trials_from_env();
  int deleted = 0, named = 0;
  for (int t = 1; t <= trials && !HasFailure(); ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    ok(a_, "dossier_open", {{"id", id_}});
    ok(a_, "capability_upsert", mission_input(mission_, "Facturer"));
    const std::string role = ok(a_, "role_upsert", {{"input", {{"display_name", "Rôle " + std::to_string(t)}}}})["id"];
    ok(a_, "dossier_close");

    const auto [from_a, from_b] = race({open(), line("entity_delete", {{"id", role}}), close()},
                                       {open(), line("capability_upsert", mission_input(mission_, "Facturer", role)), close()});
    const bool a_deleted = went_through(from_a) && from_a[1] == "OK null";
    const bool b_named = went_through(from_b) && from_b[1].starts_with("OK {");
    ASSERT_FALSE(a_deleted && b_named) << "both acknowledged";
    deleted += a_deleted;
    named += b_named;

    ok(a_, "dossier_open", {{"id", id_}});
    const Json missions = ok(a_, "capability_list");
    const Json means = ok(a_, "means_list");
    const bool role_kept = std::any_of(means.begin(), means.end(), [&](const Json& m) { return m["id"] == role; });
    ASSERT_EQ(role_kept, !a_deleted);
    ASSERT_EQ(missions[0]["validation_owner_role_id"], b_named ? Json(role) : Json());
    // The mission saves again as it stands.
    ok(a_, "capability_upsert", mission_input(mission_, "Facturer", missions[0]["validation_owner_role_id"]));
    ok(a_, "dossier_close");
  }
  std::cout << "[ race     ] delete against save: " << trials << " trials, role deleted " << deleted
            << ", mission saved naming it " << named << ", one process refused at the opening in " << refused_
            << "\n";
}

}  // namespace
