#pragma once

// A dossier database: the file `dossier.sqlite` of a dossier folder, opened
// with fixed connection settings and brought to the current schema by its
// four migrations, held as a DossierHandle by whoever works on the dossier.

#include <filesystem>

#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The schema version the migrations bring every file to.
inline constexpr int kSchemaVersion = 4;

// An open dossier: its folder (export files are written there) and its
// migrated connection. Dropping the handle closes the connection. One thread
// at a time uses it.
struct DossierHandle {
  std::filesystem::path dir;
  Connection conn;

  std::filesystem::path database_path() const;
};

// Opens (creating when absent) the database file: read-write, URI names, no
// library mutex, extended result codes; busy timeout 5 s, write-ahead
// journal, foreign keys on.
StorageResult<Connection> open_connection(const std::filesystem::path& file);
// Brings the schema up to date in one transaction; then sets foreign keys on
// again (the pragma does nothing inside a transaction).
StorageResult<void> run_migrations(const Connection& conn);

// Creates the folder (and its parents) and a new migrated database in it;
// refuses a folder that already holds `dossier.sqlite`.
StorageResult<DossierHandle> create_dossier_db(const std::filesystem::path& dir);
// Opens and migrates the database of a folder that holds one.
StorageResult<DossierHandle> open_dossier_db(const std::filesystem::path& dir);
// open_dossier_db when the folder holds `dossier.sqlite`, else create_dossier_db.
StorageResult<DossierHandle> open_or_create_dossier_db(const std::filesystem::path& dir);

}  // namespace lumeth::storage
