// Deleting elements that nothing refers to: what goes with them and what
// stays. The refusals (referenced elements, proofs, unknown ids) are in
// edit_refusals_test.cpp.

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

struct DemoDeletion : DemoFixture {};

TEST_F(DemoDeletion, AnUnreferencedDocumentGoesWithItsProofsAndLinks) {
  const auto doc = must(upsert_document(handle(), document_input("Brouillon", "docs/b.md")));
  const auto proof = must(declare_proof(handle(), doc.id, "observed", ""));
  // The link runs from a demo element to the new document, so the document is its target. Such a
  // link does not count as a reference that blocks the deletion.
  core::Link link{core::new_id(), bundle().organization.id, demo_id(20), doc.id, "documents",
                  core::LinkStatus::Proposal, "", 1};
  must(upsert_link_row(conn(), link));

  must(delete_entity(handle(), doc.id));
  const auto b = bundle();
  EXPECT_FALSE(core::entity_kind_of(b, doc.id));
  EXPECT_FALSE(core::entity_kind_of(b, proof.id));
  // The expected counts, one document, four proofs and four links, are those of the demo as
  // seeded. Counting rows in the tables shows that nothing is left over which the loaded bundle
  // might simply not display.
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM entities WHERE kind = 'document'"), 1);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM proofs"), 4);
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM links"), 4);
  EXPECT_EQ(b.proofs.size(), 4u);
  EXPECT_EQ(last_audit(conn()),
            "document_delete {\"id\":\"" + doc.id.str() + "\",\"kind\":\"document\",\"name\":\"Brouillon\"}");
}

TEST_F(DemoDeletion, ASourceGoesWhileProofsKeepNamingIt) {
  must(delete_entity(handle(), demo_id(10)));
  const auto b = bundle();
  EXPECT_FALSE(core::entity_kind_of(b, demo_id(10)));
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM sources"), 1);
  ASSERT_EQ(b.proofs.size(), 4u);
  // Proofs keep the id of the deleted source, so source_id may name something that no longer
  // exists. Code that follows it has to cope with finding nothing.
  EXPECT_EQ(b.proofs[0].source_id, demo_id(10));
  EXPECT_EQ(b.proofs[1].source_id, demo_id(10));
  EXPECT_EQ(audit_actions(conn()).back(), "source_delete");
}

TEST_F(DemoDeletion, AMissionIdGoesThroughTheMissionDeletion) {
  // The generic deletion accepts a mission's id as well. The audit line names the action
  // capability_delete, as for a deletion asked for directly on the mission.
  must(delete_entity(handle(), demo_id(24)));
  EXPECT_EQ(core::find_capability(bundle(), demo_id(24)), nullptr);
  EXPECT_EQ(last_audit(conn()), "capability_delete {\"id\":\"" + demo_text(24) +
                                    "\",\"kind\":\"capability\",\"name\":\"Exécuter corlis check\"}");
}

struct Deletion : DossierFixture {};

TEST_F(Deletion, TheCreatorRoleLeavesTheOrganisationWithoutCreator) {
  auto in = role_input("Gérant");
  // This flag makes the upsert record the role as creator in the organisations row. Deleting the
  // role must then clear that column instead of being refused because of it.
  in.is_creator = true;
  const auto role = must(upsert_role(handle(), in));
  must(delete_entity(handle(), role.id));
  EXPECT_EQ(query_texts(conn(), "SELECT creator_role_id FROM organizations"), std::vector<std::string>{"<null>"});
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM roles"), 0);
  EXPECT_EQ(last_audit(conn()), "role_delete {\"id\":\"" + role.id.str() + "\",\"kind\":\"role\",\"name\":\"Gérant\"}");
}

TEST_F(Deletion, AMissionNamingAMeansTwiceIsOneReference) {
  const auto doc = must(upsert_document(handle(), document_input("Doc")));
  DependencyInput dep = all_of({doc.id.str()});
  // The document now appears three times in the mission: once in the first group and twice here,
  // with different required flags. Two entries are also the minimum for an "any" group, so the
  // mission itself is accepted.
  dep.groups.push_back(DependencyGroup{GroupMode::Any, {}, {}, {{doc.id.str(), true}, {doc.id.str(), false}}});
  must(upsert_capability(handle(), mission_input("Livrer", dep)));
  // The message names the mission once, so references are gathered per referring element and not
  // per occurrence.
  EXPECT_EQ(failure_text(delete_entity(handle(), doc.id)),
            "suppression refusée : « Doc » est encore référencé(e) par la mission « Livrer » (moyen). Retirez ces "
            "références d'abord.");
}

}  // namespace
}  // namespace lumeth::storage
