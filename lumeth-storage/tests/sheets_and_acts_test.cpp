// Mission sheet versions and takeover act numbers.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Sheets and acts are built in memory, stored through the insert functions and read back through
// the list and latest functions. Their numbering differs: a sheet's version counts within one
// mission, while an act's number runs across the dossier. The caller asks for the next number and
// puts it in the record before inserting, so each test follows that order or picks a number itself
// to provoke a clash.
struct SheetsAndActs : DossierFixture {
  core::Id mission_a = core::fixed_id(20);
  core::Id mission_b = core::fixed_id(21);

  // Each call makes a new id, so two sheets with the same mission and version clash on that pair
  // and not on their id.
  core::MissionSheet sheet(const core::Id& mission, std::uint32_t version) {
    core::MissionSheet s;
    s.id = core::new_id();
    s.organization_id = org_id();
    s.capability_id = mission;
    s.version = version;
    s.title = "Fiche " + std::to_string(version);
    s.markdown = "# Fiche\n";
    s.exceptions = {"exception « une »", "deux"};
    s.decisions = {"décision"};
    s.document_names = {"RELEASE.md"};
    // This label, the document names and the success flag are given values other than their
    // defaults so that a test can see them missing after a read.
    s.run_state_label = "terminé";
    s.succeeded = true;
    s.content_hash = core::content_hash_str(s.markdown);
    s.created_at = 1234;
    return s;
  }
  core::TakeoverAct act(const core::Id& mission, const core::Id& run, std::uint32_t number) {
    core::TakeoverAct a;
    a.id = core::new_id();
    a.organization_id = org_id();
    a.capability_id = mission;
    a.run_id = run;
    a.number = number;
    a.mission_name = "Mission";
    a.organization_name = "Atelier test";
    a.verdict = "réussie";
    a.markdown = "# Acte " + std::to_string(number) + "\n";
    a.content_hash = core::content_hash_str(a.markdown);
    a.created_at = 99;
    return a;
  }
  // Returns the numbers in the order of the list, so a comparison checks both which acts remain
  // and how they are sorted.
  std::vector<std::uint32_t> act_numbers() {
    std::vector<std::uint32_t> n;
    for (const auto& a : must(all_takeover_acts(handle()))) n.push_back(a.number);
    return n;
  }
};

TEST_F(SheetsAndActs, SheetVersionsCountPerMission) {
  EXPECT_EQ(must(next_sheet_version(handle(), mission_a)), 1u);
  must(insert_mission_sheet(handle(), sheet(mission_a, 1)));
  EXPECT_EQ(must(next_sheet_version(handle(), mission_a)), 2u);
  // Mission A already has a sheet, yet mission B still starts at 1.
  EXPECT_EQ(must(next_sheet_version(handle(), mission_b)), 1u);
  must(insert_mission_sheet(handle(), sheet(mission_a, 2)));
  must(insert_mission_sheet(handle(), sheet(mission_b, 1)));

  std::vector<std::string> order;
  for (const auto& s : must(all_mission_sheets(handle()))) {
    // In the base 32 of the ids, 20 is written M and 21 is written N, so mission A shows as "0M"
    // and mission B as "0N".
    order.push_back(s.capability_id.str().substr(24) + "v" + std::to_string(s.version));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"0Mv1", "0Mv2", "0Nv1"}));
  EXPECT_EQ(must(latest_mission_sheet(handle(), mission_a))->version, 2u);
  EXPECT_EQ(must(latest_mission_sheet(handle(), core::fixed_id(99))), std::nullopt);
}

TEST_F(SheetsAndActs, ASheetReadBackKeepsOnlyWhatIsStored) {
  const auto stored = sheet(mission_a, 1);
  must(insert_mission_sheet(handle(), stored));
  auto expected = stored;
  // These three fields are not stored, so a sheet read back has them empty or false; the rest must
  // be equal.
  expected.document_names.clear();
  expected.run_state_label.clear();
  expected.succeeded = false;
  EXPECT_EQ(must(latest_mission_sheet(handle(), mission_a)), expected);
}

TEST_F(SheetsAndActs, ADuplicateVersionIsRefusedAndTheStoredSheetKept) {
  const auto first = sheet(mission_a, 1);
  must(insert_mission_sheet(handle(), first));
  auto other = sheet(mission_a, 1);
  other.title = "Autre";
  EXPECT_EQ(failure_text(insert_mission_sheet(handle(), other)),
            "sqlite : UNIQUE constraint failed: mission_sheets.capability_id, mission_sheets.version");
  // The refused insert must leave the first sheet in place, not replace it.
  EXPECT_EQ(must(latest_mission_sheet(handle(), mission_a))->title, first.title);
}

TEST_F(SheetsAndActs, UnreadableListsReadAsEmpty) {
  must(insert_mission_sheet(handle(), sheet(mission_a, 1)));
  // Four kinds of damage: an object instead of a list, text that is not JSON, a list of numbers,
  // and a valid list followed by extra text. None may fail the read, and the last must not yield
  // its "a".
  for (Sql damage : {Sql("UPDATE mission_sheets SET decisions_json = '{}', exceptions_json = 'pas du JSON'"),
                     Sql("UPDATE mission_sheets SET decisions_json = '[1]', exceptions_json = '[\"a\"] x'")}) {
    must(exec(conn(), damage));
    auto s = must(latest_mission_sheet(handle(), mission_a));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->decisions.empty());
    EXPECT_TRUE(s->exceptions.empty());
  }
  // A mission id gets no such tolerance: one that does not parse fails the whole listing.
  must(exec(conn(), "UPDATE mission_sheets SET capability_id = 'pas-un-id'"));
  EXPECT_EQ(failure_text(all_mission_sheets(handle())),
            "sqlite : identifiant ULID invalide (26 caractères attendus) : pas-un-id");
}

TEST_F(SheetsAndActs, ActsAreNumberedAcrossTheDossierAndOneRunKeepsItsLastAct) {
  const core::Id run1 = core::new_id(), run2 = core::new_id();
  EXPECT_EQ(must(next_act_number(handle())), 1u);
  must(insert_takeover_act(handle(), act(mission_a, run1, must(next_act_number(handle())))));
  must(insert_takeover_act(handle(), act(mission_b, run2, must(next_act_number(handle())))));
  EXPECT_EQ(act_numbers(), (std::vector<std::uint32_t>{1, 2}));
  // The run of act 1 is recorded again (interrupted, resumed, completed).
  const auto again = act(mission_a, run1, must(next_act_number(handle())));
  must(insert_takeover_act(handle(), again));
  EXPECT_EQ(act_numbers(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(must(latest_takeover_act(handle(), mission_a)), again);
  EXPECT_EQ(must(latest_takeover_act(handle(), mission_b))->number, 2u);
  EXPECT_EQ(must(latest_takeover_act(handle(), core::fixed_id(99))), std::nullopt);

  // Acts are rebuilt from this payload, so an empty object lacks required fields and is an error,
  // unlike the lists of a sheet.
  must(exec(conn(), "UPDATE takeover_acts SET payload_json = '{}' WHERE number = 3"));
  EXPECT_TRUE(failure_text(all_takeover_acts(handle())).starts_with("json : missing field"));
  EXPECT_TRUE(failure_text(latest_takeover_act(handle(), mission_a)).starts_with("json : "));
}

TEST_F(SheetsAndActs, EmptyDossierHasNoSheetNorAct) {
  EXPECT_TRUE(must(all_mission_sheets(handle())).empty());
  EXPECT_TRUE(must(all_takeover_acts(handle())).empty());
}

}  // namespace
}  // namespace lumeth::storage
