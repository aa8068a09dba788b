// The connection, its statements and the transaction guard. Every failure of
// the library is taken with its own message (sqlite3_errmsg) at the moment it
// happens, before anything else can overwrite it.

#include "lumeth/storage/connection.hpp"

#include <string>

namespace lumeth::storage {

namespace {

// The default branch covers SQLITE_NULL, so a NULL column is named "NULL" in the type mismatch
// text.
std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// sqlite3_errmsg describes the latest failed call on the connection, so this must run before any
// other call on `db`. Without a connection only the generic text of the code is available.
StorageError sqlite_error(sqlite3* db, int code) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return StorageError::sqlite(message != nullptr ? message : sqlite3_errstr(code), code);
}

StorageError sqlite_error_text(std::string message, int code) { return StorageError::sqlite(std::move(message), code); }

// ---------------------------------------------------------------------------
// Connection

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed before the new one is taken, or it would leak.
    // sqlite3_close_v2 accepts a connection that still has statements: SQLite frees it once the
    // last of them is finalized.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

// An empty connection answers true: without a handle no transaction can be open.
bool Connection::autocommit() const { return db_ == nullptr || sqlite3_get_autocommit(db_) != 0; }

StorageResult<void> Connection::close() {
  // Closing an already closed or moved-from connection succeeds and does nothing.
  if (db_ == nullptr) return {};
  StorageResult<void> folded;
  {
    // One try, never a wait: with another process reading the file (a backup
    // tool, an sqlite3 shell), waiting for it would hold the window for the
    // whole busy timeout and leave the journal all the same. The next clean
    // close folds it.
    sqlite3_busy_timeout(db_, 0);
    // TRUNCATE copies the whole write-ahead log into the database file, then cuts the log to zero
    // bytes. The statement lives in this inner block so that it is finalized before the connection
    // closes.
    auto stmt = Statement::prepare(*this, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!stmt) {
      folded = std::unexpected(stmt.error());
    } else if (auto row = stmt->step(); !row) {
      folded = std::unexpected(row.error());
    } else if (*row && sqlite3_column_int(stmt->get(), 0) != 0) {
      // SQLite reports a blocked checkpoint as an ordinary row with 1 in its first column, not as
      // a failed step, so the row has to be read to notice it.
      folded = std::unexpected(sqlite_error_text("le journal n'a pas pu être replié dans le fichier", SQLITE_BUSY));
    }
  }
  // The connection closes even when the checkpoint failed; the caller then gets that failure, but
  // the handle is gone either way. Clearing `db_` keeps the destructor from closing it twice.
  sqlite3_close_v2(std::exchange(db_, nullptr));
  return folded;
}

StorageResult<void> exec(const Connection& conn, Sql sql) {
  char* message = nullptr;
  // Runs every statement of the text in order and stops at the first failure. With no callback,
  // result rows are dropped.
  const int rc = sqlite3_exec(conn.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  // SQLite allocated the message, so it is copied into `text` before being freed here. Freeing
  // null does nothing.
  sqlite3_free(message);
  return std::unexpected(StorageError::sqlite(std::move(text), sqlite3_extended_errcode(conn.get())));
}

// ---------------------------------------------------------------------------
// Statement

StorageResult<Statement> Statement::prepare(const Connection& conn, Sql sql) {
  sqlite3_stmt* stmt = nullptr;
  // The tail pointer is null, so only the first statement of the text is compiled and anything
  // after it is ignored.
  const int rc = sqlite3_prepare_v2(conn.get(), sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqlite_error(conn.get(), rc));
  }
  return Statement(conn.get(), stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

StorageResult<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may
  // vanish before the step. Parameter indexes start at 1, whereas the column readers count from 0.
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return {};
}

StorageResult<void> Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return {};
}

StorageResult<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return {};
}

StorageResult<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

StorageResult<void> Statement::bind_optional_int64(int index, const std::optional<std::int64_t>& value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

StorageResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc));
}

// Steps to the end and discards rows, so a statement that yields some still completes.
StorageResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // sqlite3_reset leaves bindings in place, hence the second call: afterwards each parameter is
  // NULL until bound again.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// For an `at` column read at index 2 that holds text, this gives "datatype mismatch: column 2 (at)
// holds TEXT, expected INTEGER".
StorageError Statement::type_error(int col, std::string_view wanted) const {
  const char* name = sqlite3_column_name(stmt_, col);
  std::string text = "datatype mismatch: column ";
  text += std::to_string(col);
  text += " (";
  text += name != nullptr ? name : "?";
  text += ") holds ";
  text += type_name(sqlite3_column_type(stmt_, col));
  text += ", expected ";
  text += wanted;
  return sqlite_error_text(std::move(text));
}

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

StorageResult<std::string_view> Statement::column_text_view(int col) const {
  // The type is checked before reading because sqlite3_column_text would silently convert, turning
  // the integer 12 into "12". The returned view points into SQLite's memory and ends with the next
  // step, reset or finalize.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::unexpected(type_error(col, "TEXT"));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int len = sqlite3_column_bytes(stmt_, col);
  if (text == nullptr) return std::string_view{};
  return std::string_view(text, static_cast<std::size_t>(len));
}

StorageResult<std::string> Statement::column_text(int col) const {
  auto view = column_text_view(col);
  if (!view) return std::unexpected(view.error());
  return std::string(*view);
}

StorageResult<std::optional<std::string>> Statement::column_optional_text(int col) const {
  // NULL is tested first, since column_text would refuse it as a type mismatch.
  if (column_is_null(col)) return std::optional<std::string>{};
  auto text = column_text(col);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

StorageResult<std::int64_t> Statement::column_int64(int col) const {
  // Without this check SQLite would read the text "abc" as 0. A REAL is refused too, even a whole
  // one such as 2.0.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::unexpected(type_error(col, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

StorageResult<std::optional<std::int64_t>> Statement::column_optional_int64(int col) const {
  if (column_is_null(col)) return std::optional<std::int64_t>{};
  auto v = column_int64(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}

StorageResult<bool> Statement::column_bool(int col) const {
  auto v = column_int64(col);
  if (!v) return std::unexpected(v.error());
  return *v != 0;
}

// ---------------------------------------------------------------------------
// Transaction

StorageResult<Transaction> Transaction::begin(const Connection& conn) {
  // DEFERRED takes no lock yet: the first read or write does. SQLite refuses a BEGIN inside an
  // open transaction, so guards cannot be nested.
  if (auto b = exec(conn, "BEGIN DEFERRED"); !b) return std::unexpected(b.error());
  return Transaction(conn.get());
}

Transaction::~Transaction() { rollback_if_open(); }

// Some failures, such as a full disk, can make SQLite roll back by itself. Autocommit is then on
// again, and a further ROLLBACK would only fail.
void Transaction::rollback_if_open() {
  if (db_ == nullptr) return;
  // A failed rollback leaves nothing more to do: SQLite rolls back on close.
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  db_ = nullptr;
}

StorageResult<void> Transaction::commit() {
  if (db_ == nullptr) return std::unexpected(sqlite_error_text("no transaction is open", SQLITE_MISUSE));
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    // Disarms the guard, so the destructor has nothing to roll back and a second commit is
    // refused.
    db_ = nullptr;
    return {};
  }
  // A COMMIT refused by a deferred constraint, or by a busy lock, keeps the
  // transaction open: take the message, then roll back.
  StorageError error = sqlite_error(db_, sqlite3_extended_errcode(db_));
  rollback_if_open();
  return std::unexpected(std::move(error));
}

}  // namespace lumeth::storage
