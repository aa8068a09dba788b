// Mission edits: what an upsert stores and keeps, what deleting a mission
// removes and leaves, the dashboard selection and the dependency view. The
// refusals are in edit_refusals_test.cpp.

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Both members are created by default initialisers, which run after the base fixture's constructor
// and before `SetUp`. The dossier must thus be open once the base is constructed. Each test starts
// with one document and one role already saved.
struct MissionEdits : DossierFixture {
  core::Document doc = must(upsert_document(handle(), document_input("Procédure", "docs/p.md")));
  core::Role owner = must(upsert_role(handle(), role_input("Gérant")));
};

std::string lower(std::string text) {
  // Only ASCII letters matter here, since the function is applied to ids.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(MissionEdits, ANewMissionIsStoredWithItsMirrorRowAndItsEvent) {
  // Blanks around the name, the result, the quality level and the owner id must all be gone from
  // what is stored. The owner id is also sent in lower case and must come back in its canonical
  // form.
  auto in = mission_input("  Livrer  ", all_of({doc.id.str()}));
  in.expected_result = "\tLivré ";
  in.quality_level = " bon ";
  // A negative delay is stored as sent; the upsert does not bound it.
  in.max_delay_secs = -5;
  in.validation_owner_role_id = " " + lower(owner.id.str()) + " ";
  in.selected_for_dashboard = false;
  const auto before = core::now_secs();
  const auto m = must(upsert_capability(handle(), in));

  EXPECT_EQ(m.name, "Livrer");
  EXPECT_EQ(m.expected_result, "Livré");
  EXPECT_EQ(m.quality_level, "bon");
  EXPECT_EQ(m.max_delay_secs, -5);
  EXPECT_EQ(m.validation_owner_role_id, owner.id);
  EXPECT_EQ(m.dependency, core::DependencyExpr::all({core::DependencyExpr::leaf(doc.id, true)}));
  EXPECT_FALSE(m.selected_for_dashboard);
  EXPECT_EQ(m.organization_id, org_id());
  EXPECT_GE(m.created_at, before);
  // A new mission gets one reading of the clock for both times. Two separate readings could differ
  // when the second changes between them.
  EXPECT_EQ(m.created_at, m.updated_at);

  // A mission is written in two places: the `entities` table, whose payload feeds the dossier, and
  // a row in `capabilities` with its own columns. The checks below cover both, because an upsert
  // that forgot one of them would still look right from the other.
  EXPECT_EQ(must(load_dossier(handle())).capabilities, std::vector<core::Capability>{m});
  EXPECT_EQ(query_texts(conn(), "SELECT kind || '|' || name || '|' || created_at || '|' || updated_at FROM entities "
                                "WHERE kind = 'capability'"),
            std::vector<std::string>{"capability|Livrer|" + std::to_string(m.created_at) + "|" +
                                     std::to_string(m.created_at)});
  // In SQL, joining text with a null gives null, so a single column left empty by mistake would
  // turn the whole row into `<null>` and fail the comparison.
  EXPECT_EQ(query_texts(conn(), "SELECT organization_id || '|' || expected_result || '|' || quality_level || '|' || "
                                "max_delay_secs || '|' || validation_owner_role_id || '|' || dependency_json || '|' || "
                                "selected FROM capabilities"),
            std::vector<std::string>{org_id().str() + "|Livré|bon|-5|" + owner.id.str() + "|" +
                                     core::write_dependency_expr(m.dependency) + "|0"});
  EXPECT_EQ(last_audit(conn()),
            "capability_create {\"id\":\"" + m.id.str() + "\",\"kind\":\"capability\",\"name\":\"Livrer\"}");
}

TEST_F(MissionEdits, SavingAgainKeepsTheCreationTimeAndReplacesTheRest) {
  const auto first = must(upsert_capability(handle(), mission_input("Livrer", all_of({doc.id.str()}))));
  // The creation time is stored both as a column and inside the JSON payload. Both are set to 5 so
  // that the two copies agree before the mission is saved again.
  must(execute(conn(), "UPDATE entities SET created_at = 5, payload_json = json_set(payload_json, '$.created_at', 5)"
                       " WHERE id = ?1",
               first.id.str()));

  auto in = mission_input("Livrer vite");
  // The id in lower case must find the existing mission. If it did not, the save could not count
  // as an update.
  in.id = lower(first.id.str());
  in.expected_result = "Autre";
  const auto before = core::now_secs();
  const auto m = must(upsert_capability(handle(), in));
  EXPECT_EQ(m.id, first.id);
  EXPECT_EQ(m.created_at, 5);
  EXPECT_GE(m.updated_at, before);
  // The second input names no dependency, and the stored one is replaced by an empty `all`, not
  // kept. An upsert writes the whole input: apart from the id and the creation time, what the
  // caller leaves out is lost.
  EXPECT_EQ(m.dependency, core::DependencyExpr::all({}));
  EXPECT_EQ(query_texts(conn(), "SELECT id || '|' || kind || '|' || name || '|' || created_at FROM entities WHERE kind"
                                " = 'capability'"),
            std::vector<std::string>{first.id.str() + "|capability|Livrer vite|5"});
  EXPECT_EQ(query_texts(conn(), "SELECT expected_result || '|' || dependency_json FROM capabilities"),
            std::vector<std::string>{"Autre|{\"And\":[]}"});
  EXPECT_EQ(last_audit(conn()),
            "capability_update {\"id\":\"" + m.id.str() + "\",\"kind\":\"capability\",\"name\":\"Livrer vite\"}");
}

TEST_F(MissionEdits, ABlankOwnerClearsTheOwner) {
  auto in = mission_input("Livrer");
  in.validation_owner_role_id = owner.id.str();
  // The first save sets the owner and supplies the id, so the second one updates the same mission.
  in.id = must(upsert_capability(handle(), in)).id.str();
  // A blank owner means no owner; it is not looked up as an id, which would be refused.
  in.validation_owner_role_id = " ";
  EXPECT_EQ(must(upsert_capability(handle(), in)).validation_owner_role_id, std::nullopt);
  EXPECT_EQ(query_texts(conn(), "SELECT validation_owner_role_id FROM capabilities"),
            std::vector<std::string>{"<null>"});
}

TEST_F(MissionEdits, AMissionMayDependOnAMissionAndASource) {
  const auto first = must(upsert_capability(handle(), mission_input("Préparer")));
  core::Source source;
  source.id = core::new_id();
  source.organization_id = org_id();
  source.name = "Dépôt";
  // The source is inserted straight into `entities`, with its JSON as payload. That is enough for
  // a leaf to resolve.
  must(insert_entity_row(conn(), source.id.str(), source.organization_id.str(), "source", source.name,
                         core::write_source_json(source), 1, 1));
  DependencyInput dep;
  // One of two means is enough, with a nominal count of 2. The order of the means and their
  // required flags must survive the conversion to an expression.
  dep.groups.push_back(DependencyGroup{GroupMode::KOfN, 1, 2, {{first.id.str(), true}, {source.id.str(), false}}});
  const auto m = must(upsert_capability(handle(), mission_input("Livrer", dep)));
  EXPECT_EQ(m.dependency, core::DependencyExpr::k_of_n(1,
                                                       {core::DependencyExpr::leaf(first.id, true),
                                                        core::DependencyExpr::leaf(source.id, false)},
                                                       2));
}

TEST_F(MissionEdits, DeletingAMeansOfAnotherMissionLeavesItsLeafDangling) {
  const auto first = must(upsert_capability(handle(), mission_input("Préparer")));
  auto second_in = mission_input("Livrer", all_of({first.id.str(), doc.id.str()}));
  // The id is kept in the input so that the same record can be sent again after the deletion.
  second_in.id = must(upsert_capability(handle(), second_in)).id.str();
  // Being a means of another mission does not prevent a deletion, and the other mission is not
  // rewritten.
  must(delete_capability(handle(), first.id));

  const auto b = must(load_dossier(handle()));
  ASSERT_EQ(b.capabilities.size(), 1u);
  // The leaf still carries the id of the deleted mission, so code that walks a dependency must
  // expect ids that no longer resolve.
  EXPECT_EQ(core::list_leaves(b.capabilities[0].dependency).front().first, first.id);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM capabilities"), 1);
  EXPECT_EQ(last_audit(conn()),
            "capability_delete {\"id\":\"" + first.id.str() + "\",\"kind\":\"capability\",\"name\":\"Préparer\"}");
  // The dangling leaf is tolerated in storage but not in an input: saving the second mission
  // again, unchanged, is refused until that means is taken out.
  EXPECT_EQ(failure_text(upsert_capability(handle(), second_in)), "moyen : entité introuvable (" + first.id.str() + ")");
}

TEST_F(MissionEdits, AShapeGroupsCannotShowComesBackFlattenedAndIsResavedSo) {
  const auto other = must(upsert_document(handle(), document_input("Autre")));
  auto in = mission_input("Livrer");
  const auto m = must(upsert_capability(handle(), in));
  using core::DependencyExpr;
  // A choice between a document and a nested pair. Groups are a flat list in which each one holds
  // only means, so an `all` inside an `any` has no exact counterpart.
  const auto stored = DependencyExpr::any({DependencyExpr::leaf(doc.id, true),
                                           DependencyExpr::all({DependencyExpr::leaf(other.id, false),
                                                                DependencyExpr::leaf(owner.id, true)})});
  // The expression is written directly into the payload because an upsert takes groups and could
  // not produce this shape. The `capabilities` row is left alone, so the view below must come from
  // the payload.
  must(execute(conn(), "UPDATE entities SET payload_json = json_set(payload_json, '$.dependency', json(?1)) WHERE id = ?2",
               core::write_dependency_expr(stored), m.id.str()));

  const auto groups = must(dependency_groups_of(handle(), m.id));
  EXPECT_TRUE(groups.lossy);
  in.id = m.id.str();
  // The lossy view is sent back as it is, and the upsert accepts it. The meaning changes on the
  // way: "the document, or the other two together" becomes "all three". The required flags are
  // kept, including the false one.
  in.dependency = groups;
  EXPECT_EQ(must(upsert_capability(handle(), in)).dependency,
            DependencyExpr::all({DependencyExpr::leaf(doc.id, true), DependencyExpr::leaf(other.id, false),
                                 DependencyExpr::leaf(owner.id, true)}));
  // Once saved in the flattened shape, the expression fits the groups exactly and the flag drops.
  EXPECT_FALSE(must(dependency_groups_of(handle(), m.id)).lossy);
}

struct DemoMissions : DemoFixture {};

TEST_F(DemoMissions, DeletingAMissionTakesItsProofsAndLinksAndLeavesItsExercises) {
  must(delete_capability(handle(), demo_id(24)));
  const auto b = bundle();
  EXPECT_EQ(core::find_capability(b, demo_id(24)), nullptr);
  EXPECT_FALSE(core::entity_kind_of(b, demo_id(31)));  // its observed proof
  // Ids are written in base 32, where the last character `Z` stands for 31: this is the same proof
  // as `demo_id(31)`, looked up here in its own table.
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM proofs WHERE id = '01J7PX8M00000000000000000Z'"), 0);
  // Listing the links that remain, rather than counting them, shows that only those of the deleted
  // mission went.
  EXPECT_EQ(query_texts(conn(), "SELECT id FROM links ORDER BY id"),
            (std::vector<std::string>{demo_text(60), demo_text(61), demo_text(62)}));
  EXPECT_EQ(b.proofs.size(), 3u);
  EXPECT_EQ(b.capabilities.size(), 5u);
}

TEST_F(DemoMissions, AMissionGoesOnceItsExerciseIsNoLongerRunning) {
  auto session = start_exercise(22);
  // `rfind` with position 0 can match only at the very start, so this tests that the refusal
  // begins with these words, whatever detail follows.
  ASSERT_EQ(failure_text(delete_capability(handle(), demo_id(22))).rfind("suppression refusée", 0), 0u);
  // The run has to leave the running state and be saved before the deletion is tried again, since
  // the check looks at what is stored.
  session.run.state = core::ExerciseRunState::Interrupted;
  must(save_exercise(handle(), session));
  must(delete_capability(handle(), demo_id(22)));
  EXPECT_EQ(core::find_capability(bundle(), demo_id(22)), nullptr);
  // The exercise outlives its mission and its contract still holds the deleted id. Code that goes
  // from an exercise to its mission must therefore handle a lookup that finds nothing.
  EXPECT_EQ(must(find_exercise(handle(), session.run.id)).contract.capability_id, demo_id(22));
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM exercise_runs"), 2);
}

TEST_F(DemoMissions, SelectingWritesAndRecordsEvenWithoutChange) {
  const auto before = core::now_secs();
  // The call does not compare the flag with the stored one first: it writes the mission, moves its
  // update time and records an event each time. The creation time stays.
  const auto m = must(set_capability_selected(handle(), demo_id(20), true));
  EXPECT_TRUE(m.selected_for_dashboard);
  EXPECT_EQ(m.created_at, core::kDemoT0);
  EXPECT_GE(m.updated_at, before);
  EXPECT_EQ(*core::find_capability(bundle(), demo_id(20)), m);
  EXPECT_EQ(last_audit(conn()), "capability_set_selected {\"id\":\"" + demo_text(20) +
                                    "\",\"kind\":\"capability\",\"name\":\"Publier une version de corlis-cli\","
                                    "\"selected\":true}");

  must(set_capability_selected(handle(), demo_id(20), false));
  EXPECT_FALSE(core::find_capability(bundle(), demo_id(20))->selected_for_dashboard);
  // The final `M` is 20 in base 32, so this is the mission edited above. The column is checked as
  // well as the payload, since the flag is kept in both.
  EXPECT_EQ(query_int(conn(), "SELECT selected FROM capabilities WHERE id = '01J7PX8M00000000000000000M'"), 0);
  // The expected ending is 17 characters long: 10 for the quoted key, 1 for the colon, 5 for
  // `false` and 1 for the brace.
  EXPECT_EQ(last_audit(conn()).substr(last_audit(conn()).size() - 17), "\"selected\":false}");
}

TEST_F(DemoMissions, TheDependencyViewShowsTheStoredGroups) {
  const auto groups = must(dependency_groups_of(handle(), demo_id(20)));
  // Two groups, in their stored order. An unset `k` is written as null, while a nominal count does
  // not appear at all, and the flag is false because these groups match the stored expression.
  EXPECT_EQ(write_dependency_input_json(groups),
            "{\"groups\":[{\"mode\":\"all\",\"k\":null,\"means\":[{\"entity_id\":\"" + demo_text(7) +
                "\",\"required\":true},{\"entity_id\":\"" + demo_text(8) + "\",\"required\":true},{\"entity_id\":\"" +
                demo_text(4) + "\",\"required\":true}]},{\"mode\":\"any\",\"k\":null,\"means\":[{\"entity_id\":\"" +
                demo_text(2) + "\",\"required\":true},{\"entity_id\":\"" + demo_text(3) +
                "\",\"required\":true}]}],\"lossy\":false}");
  // Entity 7 exists, as a means of the mission above, but it is not a mission, and the view
  // answers as it would for an unknown id.
  EXPECT_EQ(failure_text(dependency_groups_of(handle(), demo_id(7))), "mission introuvable : " + demo_text(7));
}

}  // namespace
}  // namespace lumeth::storage
