// The hold of the session on its open dossier, and its closing. Another
// holder of a dossier is a second hold of its lock file taken by the test:
// flock holds of two open files conflict within one process as they do
// between two, so this is the lock another window would hold (the invoke
// tests run two real processes). Every way the session lets a dossier go
// leaves its folder holding `dossier.sqlite` alone, and that file, copied on
// its own, holds every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumeth/core/json.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/dossier_lock.hpp"
#include "lumeth/storage/dossiers.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "test_data_home.hpp"

namespace lumeth::desktop {
namespace {

using testing_support::FreshDataHome;
namespace fs = std::filesystem;

const std::string kHeld = std::string(storage::kDossierHeldText);

std::string ok(std::string_view name, const std::string& args = "{}") {
  auto answer = route(name, args);
  EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
  return answer ? *answer : std::string();
}

std::string refusal(std::string_view name, const std::string& args = "{}") {
  auto answer = route(name, args);
  EXPECT_FALSE(answer) << name << " answered " << (answer ? *answer : "");
  return answer ? std::string() : answer.error();
}

core::JsonValue json(const std::string& text) { return *core::read_value_text(text); }

std::string open_args(const std::string& id) { return R"({"id":")" + id + R"("})"; }

// What taking the hold of `dir` answers here: its refusal, or "<taken>" (and
// the hold is let go again at once).
std::string take_answer(const fs::path& dir) {
  auto lock = storage::DossierLock::take(dir);
  return lock ? std::string("<taken>") : storage::display_storage_error(lock.error());
}

std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class DossierHold : public FreshDataHome {
 protected:
  std::string create(const std::string& name) {
    return json(ok("dossier_create", R"({"organization_name":")" + name + R"("})"))["id"].get<std::string>();
  }
  fs::path dir_of(const std::string& id) const { return storage::user_data_dir() / "dossiers" / id; }
  std::string current() { return json(ok("dossier_status"))["current"]["id"].get<std::string>(); }
};

TEST_F(DossierHold, ADossierHeldElsewhereIsRefusedAndTheOpenOneStays) {
  const std::string held = create("Atelier tenu");
  const std::string other = create("Atelier libre");
  auto elsewhere = storage::DossierLock::take(dir_of(held));
  ASSERT_TRUE(elsewhere);

  EXPECT_EQ(refusal("dossier_open", open_args(held)), kHeld);
  EXPECT_EQ(current(), other);
  EXPECT_EQ(json(ok("overview")).is_object(), true);
  // The list and the status still read it.
  EXPECT_EQ(json(ok("dossier_list")).size(), 2u);

  elsewhere->release();
  EXPECT_EQ(json(ok("dossier_open", open_args(held)))["organization"]["name"], "Atelier tenu");
  EXPECT_EQ(current(), held);
}

TEST_F(DossierHold, TheOpenDossierStaysHeldWhenOpenedAgainAndIsFreedWhenClosed) {
  const std::string id = create("Atelier");
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string& again : {id, lower, " " + id + " "}) {
    SCOPED_TRACE(again);
    ok("dossier_open", open_args(again));
    EXPECT_EQ(take_answer(dir_of(id)), kHeld);
  }
  ok("demo_open");
  EXPECT_EQ(take_answer(storage::demo_dossier_dir()), kHeld);
  EXPECT_EQ(take_answer(dir_of(id)), "<taken>") << "replacing a dossier lets it go";
  ok("dossier_close");
  EXPECT_EQ(take_answer(storage::demo_dossier_dir()), "<taken>");
}

// Each way the session lets a dossier go, after a run of edits.
TEST_F(DossierHold, EveryClosingLeavesTheFileAloneWithEveryChange) {
  const std::vector<std::pair<const char*, std::function<void()>>> closings{
      {"dossier_close", [] { ok("dossier_close"); }},
      {"opening another dossier", [] { ok("demo_open"); }},
      {"creating another dossier", [] { ok("dossier_create", R"({"organization_name":"Suivant"})"); }},
      {"the end of the program", [] { close_program_session(); }},
  };
  for (const auto& [how, close] : closings) {
    SCOPED_TRACE(how);
    const std::string id = create("Atelier Sarn");
    ok("dossier_rename", R"({"organization_name":"Atelier Sarn et fils"})");
    const std::string role = json(ok("role_upsert", R"({"input":{"display_name":"Gérante"}})"))["id"];
    const std::string mission = json(ok("capability_upsert", R"({"input":{"name":"Facturer","expected_result":"x",)"
                                                             R"("validation_owner_role_id":")" +
                                                                 role + R"("}})"))["id"];
    ok("capability_set_selected", R"({"id":")" + mission + R"(","selected":false})");
    ok("document_upsert", R"({"input":{"name":"Procédure","locator":"docs/p.md"}})");
    close();
    EXPECT_EQ(files_of(dir_of(id)), std::vector<std::string>{"dossier.sqlite"});

    const fs::path copy = data_home() / (std::string("copie-") + how);
    fs::create_directories(copy / "dossiers" / id);
    fs::copy_file(dir_of(id) / "dossier.sqlite", copy / "dossiers" / id / "dossier.sqlite");
    auto opened = storage::open_dossier(copy, id);
    ASSERT_TRUE(opened) << storage::display_storage_error(opened.error());
    auto bundle = storage::load_dossier(opened->handle);
    ASSERT_TRUE(bundle) << storage::display_storage_error(bundle.error());
    EXPECT_EQ(bundle->organization.name, "Atelier Sarn et fils");
    ASSERT_EQ(bundle->capabilities.size(), 1u);
    EXPECT_FALSE(bundle->capabilities[0].selected_for_dashboard);
    EXPECT_EQ(bundle->roles.size(), 1u);
    EXPECT_EQ(bundle->documents.size(), 1u);
    EXPECT_EQ(storage::verify_audit_chain(opened->handle).value_or(0), 6u);
    ok("dossier_close");
  }
}

}  // namespace
}  // namespace lumeth::desktop
