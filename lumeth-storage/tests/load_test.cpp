// Loading a whole dossier: orders, the rows that are skipped, and the variant
// of each failure.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using core::Id;

// The tests put rows into a dossier that already has its organisation, mostly past the editing
// functions, then call load_dossier and look at the bundle or at the failure text. Writing rows
// directly lets them choose ids, times and malformed values. Tests that need references to rows
// that are not stored, or values that a constraint forbids, turn the matching SQLite check off
// first, so the reader and not the schema decides what happens.
struct Load : DossierFixture {
  core::KnowHow know_how(std::uint64_t n, std::string name) {
    core::KnowHow k;
    k.id = core::fixed_id(n);
    k.organization_id = org_id();
    k.name = std::move(name);
    return k;
  }
  // The id, kind and name columns and the JSON body come from the same element, so they agree;
  // created_at also fills the second time column.
  void store(const core::KnowHow& k, std::int64_t created_at) {
    must(insert_entity_row(conn(), k.id.str(), k.organization_id.str(), "know_how", k.name, core::write_json(k),
                           created_at, created_at));
  }
  // The id and status are plain text, so a test can pass a value as it would stand in the
  // database. An absent note is bound as NULL, which is not the same stored value as an empty
  // string.
  void add_link(std::string_view id, std::string_view status, std::optional<std::string> note) {
    must(execute(conn(),
                 "INSERT INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, 'documents', ?5, ?6, 9)",
                 id, org_id().str(), core::fixed_id(1).str(), core::fixed_id(2).str(), status, note));
  }
};

// A plain TEST, because the fixture would supply an organisation. The new database has its tables
// but no organisation row, and the four reads and the rename must answer with the same text.
TEST(LoadWithoutOrganisation, EveryReadFails) {
  TempDir tmp;
  auto handle = must(create_dossier_db(tmp.path()));
  const std::string text = "aucune organisation dans le dossier";
  EXPECT_EQ(failure_text(load_dossier(handle)), text);
  EXPECT_EQ(failure_text(load_overview(handle)), text);
  EXPECT_EQ(failure_text(list_capabilities(handle)), text);
  EXPECT_EQ(failure_text(list_exercises(handle)), text);
  EXPECT_EQ(failure_text(rename_dossier(handle, "x")), text);
}

TEST_F(Load, OrganisationColumnsAreReadLeniently) {
  // An empty creator id must read as no creator instead of failing as an invalid id, and a flag of
  // 2 must count as true.
  must(execute(conn(), "UPDATE organizations SET creator_role_id = '', is_demo = 2"));
  auto b = must(load_dossier(handle()));
  EXPECT_EQ(b.organization.creator_role_id, std::nullopt);
  EXPECT_TRUE(b.organization.is_demo);
  EXPECT_EQ(b.organization.name, "Atelier test");

  // The id is written in lower case and must still equal fixed_id(2), so its letter case does not
  // matter when it is parsed.
  must(execute(conn(), "UPDATE organizations SET creator_role_id = ?1", "01j7px8m000000000000000002"));
  EXPECT_EQ(must(load_dossier(handle())).organization.creator_role_id, core::fixed_id(2));
}

TEST_F(Load, ElementsComeByCreationTimeThenId) {
  // Times 50, 100, 100, 200 give ids 40, 20, 30, 10. The tie at 100 is settled by the id, 20
  // before 30, although 30 was stored first.
  store(know_how(30, "c"), 100);
  store(know_how(20, "b"), 100);
  store(know_how(10, "z"), 200);
  store(know_how(40, "a"), 50);
  auto b = must(load_dossier(handle()));
  std::vector<std::string> names;
  for (const auto& k : b.know_hows) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "z"}));
  EXPECT_EQ(core::label_of(b, core::fixed_id(10)), "z");  // indexes are built
}

TEST_F(Load, AnElementOfAnUnknownKindIsSkipped) {
  store(know_how(10, "gardé"), 1);
  // The table's CHECK would refuse the two kinds below, so it is suspended to let them reach the
  // loader.
  must(exec(conn(), "PRAGMA ignore_check_constraints = ON"));
  must(insert_entity_row(conn(), core::fixed_id(11).str(), org_id().str(), "widget", "w", "pas du JSON", 1, 1));
  // Kinds are matched with their case: "Role" is not a role. Its body is not JSON either, and the
  // load still succeeds, so a skipped row's body cannot make the load fail.
  must(insert_entity_row(conn(), core::fixed_id(12).str(), org_id().str(), "Role", "r", "pas du JSON", 1, 1));
  auto b = must(load_dossier(handle()));
  EXPECT_EQ(b.know_hows.size(), 1u);
  EXPECT_TRUE(b.roles.empty());
}

TEST_F(Load, NullNoteAndEmptyOutcomeReadAsNothing) {
  add_link(core::fixed_id(60).str(), "established", std::nullopt);
  // The run below names contract 40, which is not stored, so the foreign key check has to be off
  // before the insert.
  must(exec(conn(), "PRAGMA foreign_keys = OFF"));
  must(execute(conn(),
               "INSERT INTO exercise_runs (id, contract_id, organization_id, state, outcome_json) "
               "VALUES (?1, ?2, ?3, 'aborted', '')",
               core::fixed_id(41).str(), core::fixed_id(40).str(), org_id().str()));
  auto b = must(load_dossier(handle()));
  ASSERT_EQ(b.links.size(), 1u);
  // The two columns end differently: a NULL note becomes an empty string, while an empty outcome
  // becomes no outcome at all.
  EXPECT_EQ(b.links[0].note, "");
  EXPECT_EQ(b.links[0].status, core::LinkStatus::Established);
  ASSERT_EQ(b.runs.size(), 1u);
  EXPECT_EQ(b.runs[0].outcome, std::nullopt);
  EXPECT_EQ(b.runs[0].state, core::ExerciseRunState::Aborted);
}

TEST_F(Load, EventsOfAllRunsComeTogetherByTimeThenId) {
  must(exec(conn(), "PRAGMA foreign_keys = OFF"));
  // Even numbers go to run 41 and odd ones to run 42. Sorted by time, 70 comes at 1, then 72 and
  // 73 share 5 and are settled by id, and 71 comes last at 9.
  const std::pair<std::uint64_t, std::int64_t> events[] = {{73, 5}, {71, 9}, {72, 5}, {70, 1}};
  for (const auto& [n, at] : events) {
    must(execute(conn(), "INSERT INTO exercise_events (id, run_id, lane, at, payload_json) VALUES (?1, ?2, 'verifier', ?3, ?4)",
                 core::fixed_id(n).str(), core::fixed_id(n % 2 == 0 ? 41 : 42).str(), at, "{\"n\":" + std::to_string(n) + "}"));
  }
  auto b = must(load_dossier(handle()));
  std::vector<std::string> order;
  // The last two of the 26 characters are base 32 digits: 70 is 2 × 32 + 6, hence "26", and 73 is
  // 2 × 32 + 9, hence "29".
  for (const auto& e : b.events) order.push_back(e.id.str().substr(24));
  EXPECT_EQ(order, (std::vector<std::string>{"26", "28", "29", "27"}));  // 70, 72, 73, 71
  EXPECT_EQ(b.events[0].payload["n"], 70);
}

TEST_F(Load, EachFailureHasTheVariantOfWhatFailed) {
  struct Case {
    const char* what;
    Sql damage;
    std::string expected_prefix;
  };
  // The prefix tells which variant is raised. A bad element or contract body gives "json : ", but
  // a bad event payload gives "sqlite : ", as do ids, statuses and column types that cannot be
  // converted. Some cases expect only the prefix, leaving the parser's own wording free.
  const Case cases[] = {
      {"payload that is not JSON",
       "INSERT INTO entities VALUES ('01J7PX8M000000000000000010', 'o', 'know_how', 'k', '{\"id\":', 1, 1)", "json : "},
      {"link status with a capital",
       "INSERT INTO links VALUES ('01J7PX8M000000000000000060', '01J7PX8M000000000000000001', "
       "'01J7PX8M000000000000000001', '01J7PX8M000000000000000001', 'r', 'Established', NULL, 1)",
       "sqlite : unknown variant `Established`"},
      {"link id that does not parse",
       "INSERT INTO links VALUES ('lien-1', '01J7PX8M000000000000000001', '01J7PX8M000000000000000001', "
       "'01J7PX8M000000000000000001', 'r', 'established', NULL, 1)",
       "sqlite : identifiant ULID invalide (26 caractères attendus) : lien-1"},
      {"note that is a blob",
       "INSERT INTO links VALUES ('01J7PX8M000000000000000060', '01J7PX8M000000000000000001', "
       "'01J7PX8M000000000000000001', '01J7PX8M000000000000000001', 'r', 'established', x'6e6f7465', 1)",
       "sqlite : datatype mismatch"},
      {"run state unknown",
       "INSERT INTO exercise_runs VALUES ('01J7PX8M000000000000000041', '01J7PX8M000000000000000040', "
       "'01J7PX8M000000000000000001', 'paused', NULL, NULL, NULL)",
       "sqlite : unknown variant `paused`"},
      {"contract body that is not a contract",
       "INSERT INTO exercise_contracts VALUES ('C', 'o', 'm', 'substitution', '[]', 1, 'h', NULL, 1)", "json : "},
      {"event payload that is not JSON",
       "INSERT INTO exercise_events VALUES ('01J7PX8M000000000000000070', '01J7PX8M000000000000000041', 'verifier', "
       "1, 'nope')",
       "sqlite : "},
      {"organisation id that does not parse", "UPDATE organizations SET id = 'org'",
       "sqlite : identifiant ULID invalide (26 caractères attendus) : org"},
  };
  // SQLite ignores a change of foreign_keys inside a transaction, and SAVEPOINT opens one, so this
  // must come before the loop.
  must(exec(conn(), "PRAGMA foreign_keys = OFF"));
  must(exec(conn(), "PRAGMA ignore_check_constraints = ON"));
  for (const auto& c : cases) {
    must(exec(conn(), "SAVEPOINT t"));
    must(exec(conn(), c.damage));
    const std::string text = failure_text(load_dossier(handle()));
    EXPECT_TRUE(text.starts_with(c.expected_prefix)) << c.what << ": " << text;
    // ROLLBACK TO undoes the damage but leaves the savepoint open; RELEASE then closes it, so that
    // the next case starts from the same undamaged rows and savepoints do not pile up.
    must(exec(conn(), "ROLLBACK TO t"));
    must(exec(conn(), "RELEASE t"));
  }
  // The dossier loads again once the damage is undone, so each failure above came from its own
  // case.
  EXPECT_TRUE(load_dossier(handle()));
}

TEST_F(Load, ContractsComeByTheirLatestSave) {
  // The contract is taken from the demo dossier, not from the one under test, so its references
  // are not checked here.
  must(exec(conn(), "PRAGMA foreign_keys = OFF"));
  core::Bundle demo = core::build_demo_dossier();
  core::ExerciseContract older = demo.contracts.at(0);
  core::ExerciseContract newer = older;
  newer.id = core::fixed_id(90);
  must(upsert_contract_row(conn(), newer));
  // Only the row of newer exists at this point, so it alone moves 10 ahead. older is stored second
  // and still comes first, which shows an ascending order by time and not by insertion.
  must(execute(conn(), "UPDATE exercise_contracts SET created_at = created_at + 10"));
  must(upsert_contract_row(conn(), older));
  auto b = must(load_dossier(handle()));
  ASSERT_EQ(b.contracts.size(), 2u);
  EXPECT_EQ(b.contracts[0], older);
  EXPECT_EQ(b.contracts[1], newer);
}

}  // namespace
}  // namespace lumeth::storage
