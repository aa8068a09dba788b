// Two lumeth-invoke processes on one data folder, as two windows of the
// program would be: a dossier open in one is refused to the other, which can
// still list it; a holder killed with SIGKILL lets it go; two processes that
// race for one dossier lose no acknowledged change and leave no reference to
// a deleted element; the end of a process's input leaves the dossier's
// folder holding `dossier.sqlite` alone, a file that holds every change; a
// new dossier is its creator's before any other process can see it; and
// closing never waits for a reader in another process.
//
// LUMETH_RACE_TRIALS sets the number of trials of each race (200 by default).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "invoke_calls.hpp"

namespace {

using namespace lumeth::invoke_testing;

int trials_from_env() {
  const char* text = std::getenv("LUMETH_RACE_TRIALS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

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

// Whether some open file holds the flock of the dossier's lock file now.
bool lock_is_held(const fs::path& dir) {
  const int fd = ::open((dir / "dossier.lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A second process is told through inotify of each folder moved into
// `dossiers` and asks at once to open it. The creator holds each dossier
// from its staging folder on, so every creation answers OK and the dossier
// is the creator's; the opener is refused, or gets a dossier that the
// creator has already let go.
TEST(TwoProcesses, ADossierIsItsCreatorsFromItsFirstMomentAgainstAnOpenerAtTheReady) {
  const TempDataHome home;
  const fs::path dossiers = home.path() / "Orvane" / "Lumeth" / "dossiers";
  fs::create_directories(dossiers);
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dossiers.c_str(), IN_MOVED_TO | IN_CREATE | IN_ONLYDIR), 0);

  Invoke creator(home.path());
  Invoke opener(home.path());
  std::atomic<bool> done{false};
  int opener_refused = 0;
  int opener_opened = 0;
  std::thread watcher([&] {
    alignas(inotify_event) char events[4096];
    while (!done) {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.empty() || name.starts_with(".")) continue;
        opener.send(line("dossier_open", {{"id", name}}));
        const std::string answer = opener.receive().value_or("(no answer)");
        if (answer == "ERR " + kHeld) {
          ++opener_refused;
        } else if (answer.starts_with("OK ")) {
          ++opener_opened;
        }
      }
    }
  });

  const int trials = trials_from_env();
  int refused = 0;
  for (int t = 1; t <= trials; ++t) {
    SCOPED_TRACE("creation " + std::to_string(t));
    creator.send(line("dossier_create", {{"organization_name", "Atelier " + std::to_string(t)}}));
    const std::string answer = creator.receive().value_or("(no answer)");
    if (!answer.starts_with("OK ")) {
      ++refused;
      EXPECT_EQ(answer, "ERR " + kHeld);
      continue;
    }
    const std::string id = Json::parse(answer.substr(3))["id"];
    EXPECT_EQ(ok(creator, "dossier_status")["current"]["id"], id);
    EXPECT_TRUE(lock_is_held(dossier_dir(home.path(), id)));
  }
  done = true;
  watcher.join();
  ::close(watch);
  EXPECT_EQ(refused, 0);
  // Refused or not, every creation made its dossier.
  EXPECT_EQ(ok(creator, "dossier_list").size(), static_cast<std::size_t>(trials));
  std::cout << trials << " creations against an opener: " << refused << " refused to their creator; "
            << "the opener was refused " << opener_refused << " times and opened " << opener_opened
            << " dossiers let go\n";
}

// A reader of the file in another process (a backup tool, an sqlite3 shell)
// holds a read transaction. Closing tries to fold the journal once and does
// not wait for it; the next clean close, without the reader, folds it.
TEST(TwoProcesses, ClosingDoesNotWaitForAReaderAndTheNextCleanCloseFoldsTheJournal) {
  const TempDataHome home;
  Invoke a(home.path());
  const std::string id = ok(a, "dossier_create", {{"organization_name", "Atelier Sarn"}})["id"];
  ok(a, "dossier_close");
  const fs::path dir = dossier_dir(home.path(), id);

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "dossier.sqlite").c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT name FROM organizations", -1, &read, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);

  const auto start = std::chrono::steady_clock::now();
  ok(a, "dossier_open", {{"id", id}});
  ok(a, "dossier_rename", {{"organization_name", "Atelier Sarn et fils"}});
  ok(a, "dossier_close");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The busy timeout is 5 s: waiting for the reader would take all of it.
  EXPECT_LT(took.count(), 2.0);
  std::cout << "open, rename and close with a reader present: " << took.count() << " s\n";

  sqlite3_finalize(read);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(ok(a, "dossier_open", {{"id", id}})["organization"]["name"], "Atelier Sarn et fils");
  ok(a, "dossier_close");
  EXPECT_EQ(files_of(dir), std::vector<std::string>{"dossier.sqlite"});
}

}  // namespace
