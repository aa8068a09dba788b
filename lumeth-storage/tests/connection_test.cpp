// The transaction guard and the strict column readers, on a real dossier file.

#include <gtest/gtest.h>

#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

struct TransactionGuard : DossierFixture {};

TEST_F(TransactionGuard, AFailingCommitLeavesNoOpenTransaction) {
  // Counted first, so the test does not depend on how many elements the fixture creates.
  const auto before = query_int(conn(), "SELECT COUNT(*) FROM entities");
  // With foreign keys deferred, an element of an unknown organisation is only
  // refused by COMMIT, which then keeps the transaction open unless rolled back.
  auto result = in_transaction(conn(), [&]() -> StorageResult<void> {
    // SQLite clears this setting at the end of each transaction, so it has to be made inside the
    // body and does not leak into later writes.
    if (auto r = exec(conn(), "PRAGMA defer_foreign_keys = ON"); !r) return r;
    return insert_entity_row(conn(), core::new_id().str(), "01J7PX8M00000000000000ZZZZ", "know_how", "orphelin", "{}",
                             1, 1);
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(display_storage_error(result.error()), "sqlite : FOREIGN KEY constraint failed");
  // Autocommit is back on once no transaction is open. If the failed COMMIT had left one, the
  // rename below could not begin its own.
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM entities"), before);

  // The next write on the same connection works.
  auto renamed = rename_dossier(handle(), "Atelier renommé");
  ASSERT_TRUE(renamed) << failure_text(renamed);
  EXPECT_EQ(query_texts(conn(), "SELECT name FROM organizations"), std::vector<std::string>{"Atelier renommé"});
}

TEST_F(TransactionGuard, AFailingBodyRollsBackWhatItWrote) {
  const auto events = query_int(conn(), "SELECT COUNT(*) FROM audit_events");
  // The event is really written before the body returns its error, so the unchanged count at the
  // end shows a rollback and not a write that never happened.
  auto result = in_transaction(conn(), [&]() -> StorageResult<void> {
    auto appended = append_audit_event(conn(), org_id().str(), "essai", audit_scope("k", "i", "n"));
    if (!appended) return std::unexpected(appended.error());
    return std::unexpected(StorageError::msg("refusé après coup"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(display_storage_error(result.error()), "refusé après coup");
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM audit_events"), events);
}

TEST_F(TransactionGuard, ADroppedGuardRollsBack) {
  {
    // The guard leaves its block without a commit, and its destructor has to undo the update.
    // Autocommit being off inside the block proves that the transaction was open.
    auto tx = must(Transaction::begin(conn()));
    must(execute(conn(), "UPDATE organizations SET name = ?1", "jamais validé"));
    EXPECT_FALSE(conn().autocommit());
  }
  EXPECT_TRUE(conn().autocommit());
  EXPECT_EQ(query_texts(conn(), "SELECT name FROM organizations"), std::vector<std::string>{"Atelier test"});
}

TEST_F(TransactionGuard, ColumnReadersRefuseNullsAndOtherTypes) {
  // One column for each storage class to be refused. SQLite names an unnamed column after its
  // expression, which is why the messages show (NULL) and ('douze').
  auto stmt = must(Statement::prepare(conn(), "SELECT NULL, 'douze', 12, 1.5"));
  ASSERT_TRUE(must(stmt.step()));
  EXPECT_EQ(failure_text(stmt.column_text(0)), "sqlite : datatype mismatch: column 0 (NULL) holds NULL, expected TEXT");
  EXPECT_EQ(failure_text(stmt.column_int64(1)),
            "sqlite : datatype mismatch: column 1 ('douze') holds TEXT, expected INTEGER");
  // SQLite itself would convert 12 to "12" and cut 1.5 down to 1. The readers check the stored
  // type first and refuse both.
  EXPECT_FALSE(stmt.column_text(2));
  EXPECT_FALSE(stmt.column_int64(3));
  EXPECT_EQ(must(stmt.column_optional_text(0)), std::nullopt);
  EXPECT_EQ(must(stmt.column_int64(2)), 12);
}

TEST_F(TransactionGuard, BindAllNumbersTheParametersInOrder) {
  // The statement makes each binding visible: the first two are joined as "a/b", the empty
  // optional arrives as NULL, so its test gives 1, and true is stored as the integer 1.
  auto stmt = must(Statement::prepare(conn(), "SELECT ?1 || '/' || ?2, ?3, ?4 IS NULL, ?5"));
  must(stmt.bind_all(std::string("a"), "b", std::int64_t{7}, std::optional<std::string>{}, true));
  ASSERT_TRUE(must(stmt.step()));
  EXPECT_EQ(must(stmt.column_text(0)), "a/b");
  EXPECT_EQ(must(stmt.column_int64(1)), 7);
  EXPECT_EQ(must(stmt.column_int64(2)), 1);
  EXPECT_EQ(must(stmt.column_int64(3)), 1);
}

}  // namespace
}  // namespace lumeth::storage
