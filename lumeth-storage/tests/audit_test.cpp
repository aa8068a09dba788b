// The audit chain: appending inside a writer's transaction, and the check
// that finds a changed, removed or reordered event.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// The arguments come as kind, id, name, but the text starts with id because keys are sorted. The
// double quotes in the name are escaped and the apostrophe is left as it is.
TEST(AuditScope, KeysAreWrittenInByteOrder) {
  EXPECT_EQ(core::write_value(audit_scope("organization", "01J7PX8M000000000000000001", "L'atelier \"Corlis\"")),
            R"({"id":"01J7PX8M000000000000000001","kind":"organization","name":"L'atelier \"Corlis\""})");
}

// Seven fields are joined by six line feeds: id, organization, time, actor, action, scope,
// previous hash. An absent field keeps its place as empty text, so the first case has two line
// feeds after ID and ends with one. Dropping it instead would let different events share one text.
TEST(AuditHashText, FieldsJoinedByLineFeedsAbsentOnesEmpty) {
  EXPECT_EQ(audit_hash_text("ID", std::nullopt, -5, "opérateur local", "a", "{}", std::nullopt),
            "ID\n\n-5\nopérateur local\na\n{}\n");
  EXPECT_EQ(audit_hash_text("ID", "ORG", 7, "x", "a", "{}", std::string("sha256:p")), "ID\nORG\n7\nx\na\n{}\nsha256:p");
}

// The fixture's dossier already holds its creation event, so a test that appends 3 has 4 events in
// rows 1 to 4.
struct AuditChain : DossierFixture {
  // Appends a few events, each in its own transaction, as writers do.
  void append_events(int n) {
    for (int i = 0; i < n; ++i) {
      must(in_transaction(conn(), [&]() -> StorageResult<void> {
        auto h = append_audit_event(conn(), org_id().str(), "essai_" + std::to_string(i), audit_scope("k", "i", "n"));
        if (!h) return std::unexpected(h.error());
        return {};
      }));
    }
  }
  // Gives the "id (action)" form in which the chain check names an event, read from the row as it
  // stands at the time of the call.
  std::string id_at(int rowid) {
    auto stmt = must(Statement::prepare(conn(), "SELECT id, action FROM audit_events WHERE rowid = ?1"));
    must(stmt.bind_int64(1, rowid));
    EXPECT_TRUE(must(stmt.step()));
    return must(stmt.column_text(0)) + " (" + must(stmt.column_text(1)) + ")";
  }
};

// Creating the database file alone writes no organization and no event, and an empty chain counts
// as valid.
TEST(AuditChainEmpty, ADossierWithoutEventsChecksToZero) {
  TempDir tmp;
  auto handle = must(create_dossier_db(tmp.path()));
  EXPECT_EQ(must(verify_audit_chain(handle)), 0u);
}

TEST_F(AuditChain, EventsChainInInsertionOrder) {
  append_events(3);  // the same second as the creation event, most likely
  EXPECT_EQ(must(verify_audit_chain(handle())), 4u);
  EXPECT_EQ(query_texts(conn(), "SELECT prev_hash FROM audit_events ORDER BY rowid LIMIT 1"),
            std::vector<std::string>{"<null>"});
  // Pairs each event with its successor by rowid. Four events without gaps make three pairs, and
  // each must carry the hash of the one before.
  EXPECT_EQ(query_int(conn(),
                      "SELECT COUNT(*) FROM audit_events a JOIN audit_events b ON b.rowid = a.rowid + 1 "
                      "WHERE b.prev_hash = a.hash"),
            3);
  // Every event carries the actor and a hash over its own fields.
  const auto first = query_texts(conn(), "SELECT actor FROM audit_events");
  EXPECT_EQ(first, std::vector<std::string>(4, "opérateur local"));
}

TEST_F(AuditChain, TamperingIsFoundAtTheEventItTouched) {
  struct Case {
    const char* what;
    Sql tamper;
    // The row where the check is expected to stop, which need not be the row that was changed.
    // With row 2 deleted, row 3 is the first to fail, as its previous hash no longer matches the
    // hash of row 1.
    int failing_row;
    const char* reason;
  };
  const Case cases[] = {
      {"time", "UPDATE audit_events SET at = at + 1 WHERE rowid = 2", 2, "hash altéré"},
      {"scope", "UPDATE audit_events SET scope_json = '{}' WHERE rowid = 3", 3, "hash altéré"},
      {"action", "UPDATE audit_events SET action = 'autre' WHERE rowid = 1", 1, "hash altéré"},
      {"organisation", "UPDATE audit_events SET organization_id = NULL WHERE rowid = 2", 2, "hash altéré"},
      {"deleted", "DELETE FROM audit_events WHERE rowid = 2", 3, "prev_hash ne correspond pas"},
      {"first has a previous", "UPDATE audit_events SET prev_hash = 'sha256:x' WHERE rowid = 1", 1,
       "prev_hash ne correspond pas"},
  };
  append_events(3);
  for (const auto& c : cases) {
    // The savepoint lets each case start from the same intact chain without building a new
    // dossier.
    must(exec(conn(), "SAVEPOINT t"));
    must(exec(conn(), c.tamper));
    // Read after the change, because the message quotes the stored action: in the third case it is
    // already 'autre'.
    const std::string where = id_at(c.failing_row);
    EXPECT_EQ(failure_text(verify_audit_chain(handle())), "chaîne d'audit rompue à l'événement " + where + " : " + c.reason)
        << c.what;
    // Rolling back to a savepoint undoes the change but keeps the savepoint open. The release that
    // follows removes it and ends the transaction it had started.
    must(exec(conn(), "ROLLBACK TO t"));
    must(exec(conn(), "RELEASE t"));
  }
  EXPECT_EQ(must(verify_audit_chain(handle())), 4u);
}

TEST_F(AuditChain, AnEventWithoutOrganisationChecksAsTheEmptyText) {
  // Written by hand as a writer without organisation would have written it.
  const std::string prev = query_texts(conn(), "SELECT hash FROM audit_events ORDER BY rowid DESC LIMIT 1").front();
  // The hash has to cover exactly the values inserted below, time 3 and scope {} included, or the
  // check would report the event as altered.
  const std::string hash = core::content_hash_str(audit_hash_text("E", std::nullopt, 3, "x", "y", "{}", prev));
  must(execute(conn(),
               "INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, prev_hash, hash) "
               "VALUES ('E', NULL, 3, 'x', 'y', '{}', ?1, ?2)",
               prev, hash));
  EXPECT_EQ(must(verify_audit_chain(handle())), 2u);
}

TEST_F(AuditChain, AWriterThatFailsAfterItsEventLeavesNeither) {
  // The name change and the event both succeed first. The last insert then copies an existing id
  // and breaks the primary key, so its error ends the body and the rollback must take back all of
  // it.
  auto result = in_transaction(conn(), [&]() -> StorageResult<void> {
    must(execute(conn(), "UPDATE organizations SET name = 'changé'"));
    auto h = append_audit_event(conn(), org_id().str(), "essai", audit_scope("k", "i", "n"));
    if (!h) return std::unexpected(h.error());
    return execute(conn(), "INSERT INTO organizations (id, name, created_at) SELECT id, name, 0 FROM organizations");
  });
  EXPECT_EQ(failure_text(result), "sqlite : UNIQUE constraint failed: organizations.id");
  // The one event left is that of the dossier's creation.
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM audit_events"), 1);
  EXPECT_EQ(query_texts(conn(), "SELECT name FROM organizations"), std::vector<std::string>{"Atelier test"});
}

}  // namespace
}  // namespace lumeth::storage
