#pragma once

// The one place that talks to SQLite: the connection, prepared statements
// with numbered parameters and typed column readers, and the transaction
// guard that every writer goes through.
//
// SQL reaches the database only as `Sql`, whose constructor accepts nothing
// but a constant expression: a query is text written next to the function
// that runs it, and values travel as bound parameters, never spliced in.
//
// The guard begins with "BEGIN DEFERRED" and commits with "COMMIT". Dropping
// it uncommitted rolls back; a COMMIT that fails is rolled back as well, so a
// connection never stays inside a transaction after a write returned.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// Constant SQL text. Built only from a string literal (or any other constant
// expression), so that no SQL is ever assembled from input.
class Sql {
 public:
  consteval Sql(const char* text) : text_(text) {}  // NOLINT: implicit by design
  const char* c_str() const { return text_; }

 private:
  const char* text_;
};

// The library's current message on the connection, with its extended code.
StorageError sqlite_error(sqlite3* db, int code);
// A failure of ours reported as a database failure (an identifier or an
// enumeration column that does not read, a column of the wrong type).
StorageError sqlite_error_text(std::string message, int code = SQLITE_MISMATCH);

// Owns one database connection; dropping it closes the connection.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // True when no transaction is open on the connection.
  bool autocommit() const;
  // Folds the write-ahead journal into the database file (a TRUNCATE
  // checkpoint) and closes the connection, which is closed whatever the
  // answer. Fails when the checkpoint fails or cannot fold the whole journal
  // (another connection still reading); committed changes are never lost by
  // that, they stay in the journal for the next opening.
  StorageResult<void> close();

 private:
  sqlite3* db_ = nullptr;
};

// Runs constant SQL, one statement or a batch, rows ignored.
StorageResult<void> exec(const Connection& conn, Sql sql);

// One prepared statement. Parameters are numbered from 1, columns from 0.
// Column readers are strict: a NULL where a value is required, or a value of
// another type than the one asked for, is a database failure.
class Statement {
 public:
  static StorageResult<Statement> prepare(const Connection& conn, Sql sql);

  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  StorageResult<void> bind_text(int index, std::string_view value);
  StorageResult<void> bind_int64(int index, std::int64_t value);
  StorageResult<void> bind_bool(int index, bool value) { return bind_int64(index, value ? 1 : 0); }
  StorageResult<void> bind_null(int index);
  StorageResult<void> bind_optional_text(int index, const std::optional<std::string>& value);
  StorageResult<void> bind_optional_int64(int index, const std::optional<std::int64_t>& value);

  // Binds every value to ?1, ?2, ... in order. Each value is a text
  // (std::string, std::string_view, const char*), an integer, a bool, an
  // optional text or integer, or std::nullopt.
  template <class... Values>
  StorageResult<void> bind_all(const Values&... values) {
    StorageResult<void> result;
    int index = 0;
    ((result = result ? bind_value(++index, values) : result), ...);
    return result;
  }

  // Moves to the next row (true) or to the end (false).
  StorageResult<bool> step();
  // Steps to the end; for statements that write.
  StorageResult<void> run();
  // Clears the bindings and rewinds, so the statement can run again.
  void reset();

  bool column_is_null(int col) const;
  // The text of a TEXT column, valid until the next step.
  StorageResult<std::string_view> column_text_view(int col) const;
  StorageResult<std::string> column_text(int col) const;
  StorageResult<std::optional<std::string>> column_optional_text(int col) const;
  StorageResult<std::int64_t> column_int64(int col) const;
  StorageResult<std::optional<std::int64_t>> column_optional_int64(int col) const;
  StorageResult<bool> column_bool(int col) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  StorageError type_error(int col, std::string_view wanted) const;

  StorageResult<void> bind_value(int i, std::string_view v) { return bind_text(i, v); }
  StorageResult<void> bind_value(int i, const std::string& v) { return bind_text(i, v); }
  StorageResult<void> bind_value(int i, const char* v) { return bind_text(i, v); }
  StorageResult<void> bind_value(int i, bool v) { return bind_bool(i, v); }
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  StorageResult<void> bind_value(int i, I v) {
    return bind_int64(i, static_cast<std::int64_t>(v));
  }
  StorageResult<void> bind_value(int i, const std::optional<std::string>& v) { return bind_optional_text(i, v); }
  StorageResult<void> bind_value(int i, const std::optional<std::int64_t>& v) { return bind_optional_int64(i, v); }
  StorageResult<void> bind_value(int i, std::nullopt_t) { return bind_null(i); }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepares, binds the values to ?1, ?2, ... and runs a statement that writes.
template <class... Values>
StorageResult<void> execute(const Connection& conn, Sql sql, const Values&... values) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(values...); !b) return b;
  return stmt->run();
}

// The transaction of one change. Begun with "BEGIN DEFERRED"; `commit` ends
// it with "COMMIT". Dropped without a successful commit, it rolls back when
// the connection is still inside a transaction. A COMMIT that fails is rolled
// back at once and its error returned, so the connection is left in
// autocommit whatever happened.
class Transaction {
 public:
  static StorageResult<Transaction> begin(const Connection& conn);

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  StorageResult<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  void rollback_if_open();

  sqlite3* db_ = nullptr;
};

// Runs `body` inside one transaction and commits when it succeeds; its
// failure, or the commit's, rolls everything back. `body` returns a
// StorageResult.
template <class Body>
auto in_transaction(const Connection& conn, Body&& body) -> decltype(body()) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto result = body();
  if (!result) return result;
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return result;
}

}  // namespace lumeth::storage
