// Dossier summaries and the dossier list.

#include <gtest/gtest.h>

#include <fstream>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Builds small dossiers under a temporary data folder and checks what the listing and the single
// summary report about them. Each test writes its dossiers with chosen times, mostly through make,
// then compares listed_ids, which flattens every summary to "id@time" in list order, so one
// comparison covers which dossiers show, their times and their order. The later tests read one
// summary directly from an open handle, and the last checks the JSON text without a database.
struct DataFolder : ::testing::Test {
  TempDir data;

  std::filesystem::path dossier_dir(std::string_view name) { return data.path() / "dossiers" / name; }

  // A migrated dossier with an organisation and, optionally, an audit event
  // and an element at given times.
  DossierHandle make(std::string_view name, std::int64_t created_at, std::optional<std::int64_t> event_at = {},
                     std::optional<std::int64_t> element_at = {}) {
    auto handle = must(create_dossier_db(dossier_dir(name)));
    // The organisation gets a fresh id unrelated to the folder name, so the ids the tests expect
    // back can only come from the folder.
    const std::string org = core::new_id().str();
    must(execute(handle.conn, "INSERT INTO organizations (id, name, created_at) VALUES (?1, ?2, ?3)", org,
                 "org " + std::string(name), created_at));
    // Tests whether a time was given, not its value: an event at 0 would still be inserted.
    if (event_at) {
      must(execute(handle.conn,
                   "INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, hash) "
                   "VALUES (?1, ?2, ?3, 'a', 'b', '{}', 'h')",
                   core::new_id().str(), org, *event_at));
    }
    if (element_at) {
      must(insert_entity_row(handle.conn, core::new_id().str(), org, "document", "d", "{}", 1, *element_at));
    }
    return handle;
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    // must returns the list by value, so it lives for the whole loop. A failed listing throws here
    // and fails the test instead of looking empty.
    for (const auto& s : must(list_dossiers(data.path()))) ids.push_back(s.id + "@" + std::to_string(s.updated_at));
    return ids;
  }
};

TEST_F(DataFolder, AnEmptyDataFolderListsNothingAndCreatesNothing) {
  EXPECT_TRUE(must(list_dossiers(data.path())).empty());
  EXPECT_TRUE(must(list_dossiers(data.path() / "absent")).empty());
  // Checked after both calls, so neither a "dossiers" folder nor the "absent" one may have been
  // created by listing.
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(DataFolder, UpdatedAtIsTheLatestChangeElseTheCreation) {
  const std::string a = core::fixed_id(1).str(), b = core::fixed_id(2).str(), c = core::fixed_id(3).str(),
                    d = core::fixed_id(4).str();
  make(a, 10);              // nothing but the organisation: its creation
  make(b, 10, 50);          // an audit event alone
  make(c, 10, 50, 70);      // an element updated after the last event
  make(d, 10, 90, 70);      // an event after the last element
  // Newest first, the reverse of the order of creation. For d the event at 90 wins over the
  // element at 70; for c the element at 70 wins over the event at 50.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{d + "@90", c + "@70", b + "@50", a + "@10"}));
}

TEST_F(DataFolder, DemoFirstThenByTimeThenGreaterIdFirst) {
  must(open_dossier(data.path(), "demo"));
  // Moves the demo's audit events back to 1, so that its elements, last updated at 1789257600,
  // decide the listed time.
  must(execute(must(open_dossier_db(data.path() / "demo")).conn, "UPDATE audit_events SET at = 1"));
  const std::string low = core::fixed_id(7).str(), high = core::fixed_id(8).str();
  // Both have an event at 500, so only the id can separate them; the greater one is expected first
  // although it is made second.
  make(low, 0, 500);
  make(high, 0, 500);
  // An id in lower case is accepted as a folder name and listed exactly as written.
  const std::string lower_case = "01j7px8m000000000000000009";
  make(lower_case, 0, 400);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"demo@1789257600", high + "@500", low + "@500", lower_case + "@400"}));
}

TEST_F(DataFolder, EntriesThatAreNotReadableDossiersAreLeftOut) {
  make(core::fixed_id(1).str(), 5);
  std::filesystem::create_directories(dossier_dir("tmp"));
  std::ofstream(data.path() / "dossiers" / "stray.txt") << "x";
  std::filesystem::create_directories(dossier_dir(core::fixed_id(2).str()));  // no dossier.sqlite
  // The folder must exist first: ofstream creates no directories and would fail silently, leaving
  // the same case as the line above.
  std::filesystem::create_directories(dossier_dir(core::fixed_id(3).str()));
  // The text lacks the header SQLite expects. SQLite opens files lazily, so the error comes at the
  // first read rather than at the opening. The stream is a temporary, closed and flushed before
  // the listing runs.
  std::ofstream(dossier_dir(core::fixed_id(3).str()) / "dossier.sqlite") << "ceci n'est pas une base de données, "
                                                                              "mais un texte assez long pour le dire";
  EXPECT_EQ(listed_ids(), std::vector<std::string>{core::fixed_id(1).str() + "@5"});
}

TEST_F(DataFolder, AnUnreadableDemoIsLeftOutAndTheUserDossiersStillShow) {
  make(core::fixed_id(1).str(), 5);
  std::filesystem::create_directories(data.path() / "demo");
  std::ofstream(data.path() / "demo" / "dossier.sqlite") << "ceci n'est pas une base de données, mais un texte "
                                                           "assez long pour le dire";
  // The unreadable demo neither appears nor turns the whole listing into an error, which
  // listed_ids would throw.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{core::fixed_id(1).str() + "@5"});
}

TEST_F(DataFolder, SummaryOfADossierWithoutOrganisation) {
  auto handle = must(create_dossier_db(dossier_dir(core::fixed_id(1).str())));
  auto s = must(read_dossier_summary(handle, core::fixed_id(1).str()));
  EXPECT_EQ(s.organization_name, "");
  EXPECT_FALSE(s.is_demo);
  EXPECT_EQ(s.updated_at, 0);
  // The demo flag follows the id passed in, not the content: the same handle gave false just
  // above.
  EXPECT_TRUE(must(read_dossier_summary(handle, "demo")).is_demo);
}

TEST_F(DataFolder, SummaryCountsMissionRowsAndRunningExercises) {
  auto handle = make(core::fixed_id(1).str(), 5);
  const auto org = query_texts(handle.conn, "SELECT id FROM organizations").front();
  // A mission element without its mission row does not count.
  must(insert_entity_row(handle.conn, "M1", org, "capability", "m", "{}", 1, 1));
  must(insert_entity_row(handle.conn, "M2", org, "capability", "m", "{}", 1, 1));
  // Only M1 gets a row here, so two elements of this kind give a count of 1. The contract C then
  // names M1, and both runs name C.
  must(execute(handle.conn,
               "INSERT INTO capabilities (id, organization_id, expected_result, quality_level, dependency_json) "
               "VALUES ('M1', ?1, '', '', '{}')",
               org));
  must(execute(handle.conn,
               "INSERT INTO exercise_contracts (id, organization_id, capability_id, kind, body_json, plan_version, "
               "parameters_hash, created_at) VALUES ('C', ?1, 'M1', 'substitution', '{}', 1, 'h', 1)",
               org));
  must(execute(handle.conn, "INSERT INTO exercise_runs (id, contract_id, organization_id, state) VALUES ('R1', 'C', ?1, 'completed')", org));
  // A completed run alone does not count as in progress.
  auto s = must(read_dossier_summary(handle, "x"));
  EXPECT_EQ(s.capabilities, 1u);
  EXPECT_FALSE(s.in_progress);
  must(execute(handle.conn, "INSERT INTO exercise_runs (id, contract_id, organization_id, state) VALUES ('R2', 'C', ?1, 'in_progress')", org));
  // The summary is read again from the database; one running exercise is enough, even beside a
  // completed one.
  EXPECT_TRUE(must(read_dossier_summary(handle, "x")).in_progress);
}

TEST(DossierSummaryJson, KeysInOrderNoneLeftOut) {
  // Positional values in field order, picked for the edge cases: quotes to escape, a negative time
  // and a false flag that must still be written.
  DossierSummary s{"demo", "Atelier \"C\"", "/d/demo", true, -3, 6, false};
  EXPECT_EQ(write_dossier_summary_json(s),
            R"({"id":"demo","organization_name":"Atelier \"C\"","path":"/d/demo","is_demo":true,"updated_at":-3,)"
            R"("capabilities":6,"in_progress":false})");
}

}  // namespace
}  // namespace lumeth::storage
