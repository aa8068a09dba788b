// Opening a dossier database and creating one. The connection settings are
// fixed: a five-second busy timeout so that a second handle on the same file
// (the dossier list beside the open dossier) waits rather than fails, the
// write-ahead journal, and foreign keys, which the mirror tables and the
// journal of exercise runs rely on for their cascades.

#include "lumeth/storage/database.hpp"

#include <string>
#include <system_error>

#include "lumeth/core/text.hpp"
#include "lumeth/storage/paths.hpp"

namespace lumeth::storage {

std::filesystem::path DossierHandle::database_path() const { return dir / kDatabaseFileName; }

StorageResult<Connection> open_connection(const std::filesystem::path& file) {
  const std::string& text = file.native();
  if (!core::is_valid_utf8(text) || text.find('\0') != std::string::npos) {
    return std::unexpected(
        sqlite_error_text("chemin de base de données non représentable : " + display_path(file), SQLITE_CANTOPEN));
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(text.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(raw, rc));
  sqlite3_extended_result_codes(raw, 1);

  if (const int busy = sqlite3_busy_timeout(raw, 5000); busy != SQLITE_OK) {
    return std::unexpected(sqlite_error(raw, busy));
  }
  if (auto wal = exec(conn, "PRAGMA journal_mode = WAL"); !wal) return std::unexpected(wal.error());
  if (auto fk = exec(conn, "PRAGMA foreign_keys = ON"); !fk) return std::unexpected(fk.error());
  return conn;
}

namespace {

StorageResult<DossierHandle> open_and_migrate(const std::filesystem::path& dir) {
  auto conn = open_connection(dir / kDatabaseFileName);
  if (!conn) return std::unexpected(conn.error());
  if (auto m = run_migrations(*conn); !m) return std::unexpected(m.error());
  return DossierHandle{dir, std::move(*conn)};
}

}  // namespace

StorageResult<DossierHandle> create_dossier_db(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(StorageError::io(ec.message()));
  const auto file = dir / kDatabaseFileName;
  if (path_exists(file)) return std::unexpected(StorageError::msg("le dossier existe déjà : " + display_path(file)));
  return open_and_migrate(dir);
}

StorageResult<DossierHandle> open_dossier_db(const std::filesystem::path& dir) {
  if (!path_exists(dir / kDatabaseFileName)) {
    return std::unexpected(StorageError::msg("aucun dossier.sqlite dans " + display_path(dir)));
  }
  return open_and_migrate(dir);
}

StorageResult<DossierHandle> open_or_create_dossier_db(const std::filesystem::path& dir) {
  if (path_exists(dir / kDatabaseFileName)) return open_dossier_db(dir);
  return create_dossier_db(dir);
}

}  // namespace lumeth::storage
