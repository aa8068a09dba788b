// Writing a whole dossier and seeding the demo into its file.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Seeds the demo into a fresh database file and checks the rows, the audit trail and the bundle
// read back against the one built in memory. Seeding first looks for an organisation of the demo's
// name: if there is one it loads what the file holds, otherwise it writes everything together with
// one audit event. The remaining tests cover a write refused midway and a rewrite of the
// organisation over existing elements.
struct DemoFile : ::testing::Test {
  // Declared before the handle, so it is destroyed after it: the folder is removed only once the
  // handle is gone.
  TempDir tmp;
  DossierHandle handle = must(create_dossier_db(tmp.path()));
};

TEST_F(DemoFile, SeededOnceAndReadBackEqualToTheBuiltDossier) {
  const core::Bundle built = core::build_demo_dossier();
  const core::Bundle seeded = must(seed_demo_dossier(handle));
  EXPECT_EQ(seeded, built);

  // The second call takes the loading path, so this compares what the rows give back, and the
  // single audit event below shows that nothing was seeded twice.
  const core::Bundle reloaded = must(seed_demo_dossier(handle));
  // The contract row records when it was saved, not its content: the rest of
  // the dossier comes back exactly as built.
  EXPECT_EQ(reloaded, built);
  EXPECT_EQ(query_texts(handle.conn, "SELECT action || ' ' || scope_json FROM audit_events"),
            std::vector<std::string>{"seed_atelier_corlis {\"capabilities\":6}"});
  EXPECT_EQ(must(verify_audit_chain(handle)), 1u);
}

TEST_F(DemoFile, EveryElementHasItsRowAndItsMirror) {
  const core::Bundle built = must(seed_demo_dossier(handle));
  const auto& conn = handle.conn;
  // Links, contracts and runs are not elements and stay out of the sum, which comes to 20 for the
  // demo.
  const std::size_t elements = built.capabilities.size() + built.roles.size() + built.know_hows.size() +
                               built.digital_assets.size() + built.technical_dependencies.size() +
                               built.documents.size() + built.sources.size() + built.proofs.size();
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM entities"), static_cast<std::int64_t>(elements));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM capabilities"), 6);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM roles"), 2);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM sources"), 2);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM proofs"), 4);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM links"), 4);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM exercise_contracts"), 1);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM exercise_runs"), 1);
  // Means carry the organisation's creation time, proofs their observation.
  EXPECT_EQ(query_int(conn,
                      "SELECT COUNT(*) FROM entities WHERE kind NOT IN ('capability', 'proof') "
                      "AND (created_at <> 1789257600 OR updated_at <> 1789257600)"),
            0);
  // Ordered by id, as is the status query below, so the two lists line up proof by proof. The
  // first two carry a time 86400 lower than the organisation's creation.
  EXPECT_EQ(query_texts(conn, "SELECT name || '@' || created_at FROM entities WHERE kind = 'proof' ORDER BY id"),
            (std::vector<std::string>{"preuve:Tested@1789171200", "preuve:Observed@1789171200",
                                      "preuve:Declared@1789257600", "preuve:Declared@1789257600"}));
  EXPECT_EQ(query_texts(conn, "SELECT status FROM proofs ORDER BY id"),
            (std::vector<std::string>{"tested", "observed", "declared", "declared"}));
  EXPECT_EQ(query_texts(conn, "SELECT DISTINCT kind FROM sources ORDER BY kind"),
            (std::vector<std::string>{"dir", "file"}));
  EXPECT_EQ(query_texts(conn, "SELECT DISTINCT status FROM links"), std::vector<std::string>{"established"});
  // In SQL, joining with NULL gives NULL, so a missing creator role would show as "<null>" and
  // fail the comparison.
  EXPECT_EQ(query_texts(conn, "SELECT is_demo || ' ' || creator_role_id || ' ' || schema_epoch FROM organizations"),
            std::vector<std::string>{"1 " + core::demo_creator_role_id().str() + " 1"});
}

TEST_F(DemoFile, AnyOrganisationOfTheDemoNameCountsAsSeeded) {
  // Only the name matches the demo; the id is new. Seeding then returns this nearly empty dossier
  // and adds neither elements nor an audit event.
  must(execute(handle.conn, "INSERT INTO organizations (id, name, created_at) VALUES (?1, 'Atelier Corlis', 3)",
               core::new_id().str()));
  auto b = must(seed_demo_dossier(handle));
  EXPECT_TRUE(b.capabilities.empty());
  EXPECT_EQ(query_int(handle.conn, "SELECT COUNT(*) FROM audit_events"), 0);
}

TEST_F(DemoFile, ARefusedRowLeavesNothingAndTheNextOpeningSeedsAgain) {
  // ABORT undoes only the failing statement and leaves the transaction open, so rows written
  // before the links disappear only if the seeding rolls back itself.
  must(exec(handle.conn, "CREATE TRIGGER refuse_links BEFORE INSERT ON links BEGIN SELECT RAISE(ABORT, 'lien refusé'); END"));
  EXPECT_EQ(failure_text(seed_demo_dossier(handle)), "sqlite : lien refusé");
  // Back in autocommit mode, meaning no transaction was left open on the connection.
  EXPECT_TRUE(handle.conn.autocommit());
  for (Sql count : {Sql("SELECT COUNT(*) FROM organizations"), Sql("SELECT COUNT(*) FROM entities"),
                    Sql("SELECT COUNT(*) FROM audit_events")}) {
    EXPECT_EQ(query_int(handle.conn, count), 0);
  }
  must(exec(handle.conn, "DROP TRIGGER refuse_links"));
  // This depends on the rollback: a leftover organisation row would count as seeded, and the
  // result would lack the demo's elements.
  EXPECT_EQ(must(seed_demo_dossier(handle)), core::build_demo_dossier());
}

TEST_F(DemoFile, RewritingTheOrganisationKeepsTheDossier) {
  // An upsert, not a replace: replacing the row would cascade through entities.
  must(seed_demo_dossier(handle));
  // A value the seeding does not write (it leaves 1), so finding 7 afterwards shows that the row
  // was updated in place.
  must(execute(handle.conn, "UPDATE organizations SET schema_epoch = 7"));
  core::Bundle organization_only;
  // Keeps the demo organisation's id, so the write meets the existing row; the bundle's element
  // lists stay empty.
  organization_only.organization = core::build_demo_dossier().organization;
  organization_only.organization.name = "Atelier Corlis bis";
  must(in_transaction(handle.conn, [&] { return write_whole_dossier(handle.conn, organization_only); }));
  // Empty lists delete nothing: the 20 seeded elements are still there.
  EXPECT_EQ(query_int(handle.conn, "SELECT COUNT(*) FROM entities"), 20);
  EXPECT_EQ(query_texts(handle.conn, "SELECT name || ' ' || schema_epoch FROM organizations"),
            std::vector<std::string>{"Atelier Corlis bis 7"});
}

}  // namespace
}  // namespace lumeth::storage
