#pragma once

// The four numbered migrations of the dossier schema, for run_migrations and
// for tests that build a file at an older version.

#include <array>

#include "lumeth/storage/connection.hpp"

namespace lumeth::storage::detail {

struct Migration {
  int version;
  const char* name;
  Sql script;
};

extern const std::array<Migration, 4> kMigrations;

// Runs the migration's script, the steps that go with it, and records its
// row in schema_migrations; inside the caller's transaction.
StorageResult<void> apply_migration(const Connection& conn, const Migration& migration);

}  // namespace lumeth::storage::detail
