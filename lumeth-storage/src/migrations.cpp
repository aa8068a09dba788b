// The dossier schema and its migrations. The scripts are the file format:
// once a version has shipped, its script never changes; a change of schema
// is a new numbered migration. Migration 001 creates its tables without
// IF NOT EXISTS on purpose: a file that holds tables but no migration record
// is not a dossier of ours, and opening it must fail without touching it.
//
// Every migration of one opening runs in one transaction, so a failure leaves
// the file at the version it had.

#include "migrations.hpp"

#include <cstdint>

#include "lumeth/core/ids.hpp"
#include "lumeth/storage/database.hpp"

namespace lumeth::storage {

namespace detail {

namespace {

// The four mirror tables capabilities, roles, proofs and sources take their id from entities with
// ON DELETE CASCADE: the entity row has to exist first, and deleting it removes its mirror row.
// Runs point to their contract without a cascade, so with foreign keys on a contract that still
// has runs cannot be deleted, while deleting a run removes its events. The CHECK lists hold the
// same texts that rows.cpp writes through enum_name and that load.cpp parses, so the three have to
// agree.
constexpr Sql kMigration001 = R"sql(
-- Orvane Lumeth schema v1
CREATE TABLE organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  schema_epoch INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE entities (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('capability', 'know_how', 'digital_asset', 'role',
                                     'technical_dependency', 'proof', 'source', 'document')),
  name TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_entities_org_kind ON entities(organization_id, kind);
CREATE TABLE capabilities (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  expected_result TEXT NOT NULL,
  quality_level TEXT NOT NULL,
  max_delay_secs INTEGER,
  validation_owner_role_id TEXT,
  dependency_json TEXT NOT NULL,
  selected INTEGER NOT NULL DEFAULT 1 CHECK (selected IN (0, 1))
);
CREATE TABLE roles (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  responsibility TEXT NOT NULL,
  identified_relay_id TEXT,
  CHECK (id NOT NULL)
);
CREATE TABLE links (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  src_id TEXT NOT NULL,
  dst_id TEXT NOT NULL,
  rel_type TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('proposal', 'established', 'rejected')),
  note TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (organization_id, src_id, dst_id, rel_type)
);
CREATE TABLE proofs (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('declared', 'observed', 'tested', 'reviewed')),
  subject_id TEXT NOT NULL,
  source_id TEXT,
  exercise_id TEXT,
  reviewer_role_id TEXT,
  content_hash TEXT,
  observed_at INTEGER NOT NULL,
  limits TEXT NOT NULL DEFAULT ''
);
CREATE TABLE sources (
  id TEXT PRIMARY KEY REFERENCES entities(id) ON DELETE CASCADE,
  organization_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('dir', 'git', 'file', 'twin_import', 'pi_import', 'scanner_import')),
  locator TEXT NOT NULL,
  last_seen_hash TEXT,
  authorized INTEGER NOT NULL DEFAULT 0,
  watch INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE exercise_contracts (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('human_takeover', 'technical_reconstruction', 'substitution')),
  body_json TEXT NOT NULL,
  plan_version INTEGER NOT NULL,
  parameters_hash TEXT NOT NULL,
  authorization_json TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE exercise_runs (
  id TEXT PRIMARY KEY,
  contract_id TEXT NOT NULL REFERENCES exercise_contracts(id),
  organization_id TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('draft', 'authorized', 'in_progress', 'interrupted', 'completed',
                                       'aborted')),
  outcome_json TEXT,
  started_at INTEGER,
  ended_at INTEGER
);
CREATE TABLE exercise_events (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES exercise_runs(id) ON DELETE CASCADE,
  lane TEXT NOT NULL CHECK (lane IN ('technical', 'participant', 'verifier')),
  at INTEGER NOT NULL,
  payload_json TEXT NOT NULL
);
CREATE TABLE mission_sheets (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  body_markdown TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (capability_id, version)
);
CREATE TABLE audit_events (
  id TEXT PRIMARY KEY,
  organization_id TEXT,
  at INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  scope_json TEXT NOT NULL,
  prev_hash TEXT,
  hash TEXT NOT NULL
);
CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  applied_at INTEGER NOT NULL
);
CREATE TABLE scan_jobs (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  state TEXT NOT NULL,
  preview_json TEXT,
  started_at INTEGER,
  finished_at INTEGER
);
CREATE TABLE passports (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  asset_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  body_json TEXT NOT NULL,
  manifest_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (asset_id, version)
);
CREATE TABLE imported_scores (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  subject_id TEXT,
  method TEXT NOT NULL,
  methodology_version TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  imported_at INTEGER NOT NULL
);
CREATE TABLE validity_events (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  source_id TEXT NOT NULL,
  affected_capability_ids TEXT NOT NULL,
  affected_proof_ids TEXT NOT NULL,
  summary TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE exploitation_hypotheses (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  subject_id TEXT NOT NULL,
  body_json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE packs (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  recipient_kind TEXT NOT NULL,
  manifest_hash TEXT NOT NULL,
  included_json TEXT NOT NULL,
  excluded_json TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

// SQLite adds a NOT NULL column to a table only with a default that is not NULL. Sheets written
// before this version therefore get an empty title and '[]' for both lists, which
// text_list_or_empty reads as empty lists.
constexpr Sql kMigration002 = R"sql(
-- champs structurés de la fiche de mission
ALTER TABLE mission_sheets ADD COLUMN title TEXT NOT NULL DEFAULT '';
ALTER TABLE mission_sheets ADD COLUMN exceptions_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE mission_sheets ADD COLUMN decisions_json TEXT NOT NULL DEFAULT '[]';
)sql";

// UNIQUE on run_id allows one act per run, and insert_takeover_act relies on it to replace an
// earlier act of the same run. The number has no such constraint.
constexpr Sql kMigration003 = R"sql(
-- constat humain daté, pas un score
CREATE TABLE takeover_acts (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  run_id TEXT NOT NULL UNIQUE,
  number INTEGER NOT NULL,
  body_markdown TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

// creator_role_id has no default, so existing rows hold NULL, which load_organization reads as no
// creator. is_demo starts at 0 everywhere, and the UPDATE then sets it for the matching name. That
// has to be done before set_demo_creator_role runs, because its WHERE clause tests is_demo = 1.
constexpr Sql kMigration004 = R"sql(
-- rôle créateur désigné explicitement + marqueur démo
ALTER TABLE organizations ADD COLUMN creator_role_id TEXT;
ALTER TABLE organizations ADD COLUMN is_demo INTEGER NOT NULL DEFAULT 0;
-- Les bases de démo antérieures à 004 sont reconnues par leur nom scellé.
UPDATE organizations SET is_demo = 1 WHERE name = 'Atelier Corlis';
)sql";

// Older demo dossiers get the demo's fixed creator role, when they hold it.
StorageResult<void> set_demo_creator_role(const Connection& conn) {
  // Kept out of the script because the identifier comes from demo_creator_role_id() and is bound
  // as a parameter; ?1 is bound once and used twice. A creator that is already set stays as it is.
  // When the roles table lacks that role no row is updated, which still counts as success, and the
  // column stays NULL.
  return execute(conn,
                 "UPDATE organizations SET creator_role_id = ?1 "
                 "WHERE is_demo = 1 AND creator_role_id IS NULL AND EXISTS (SELECT 1 FROM roles WHERE id = ?1)",
                 core::demo_creator_role_id().str());
}

}  // namespace

// Must stay in ascending order of version: run_migrations takes the first entry as the one that
// creates the tables and applies the others in array order. A new migration goes at the end, and
// the size 4 changes here and in the header together.
const std::array<Migration, 4> kMigrations{{
    {1, "001_init", kMigration001},
    {2, "002_sheet_fields", kMigration002},
    {3, "003_takeover_acts", kMigration003},
    {4, "004_organization_fields", kMigration004},
}};

// Works in three steps: script, extra step, record. A failure at any of them returns at once and
// leaves it to the caller's transaction to undo what was done, so this must not be called outside
// one.
StorageResult<void> apply_migration(const Connection& conn, const Migration& migration) {
  if (auto s = exec(conn, migration.script); !s) return s;
  // Version 4 needs a step with a bound value, and it has to follow the script, which adds the two
  // columns it uses.
  if (migration.version == 4) {
    if (auto u = set_demo_creator_role(conn); !u) return u;
  }
  // Recorded last, so a version appears in the table only when its script and extra step have
  // succeeded. For migration 001 the script has just created schema_migrations itself. The version
  // is the primary key, so applying the same migration twice fails here if its script has not
  // failed already.
  return execute(conn, "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)",
                 migration.version, migration.name, core::now_secs());
}

}  // namespace detail

namespace {

// Whether the file has its migration record yet.
StorageResult<bool> has_migrations_table(const Connection& conn) {
  // Asks sqlite_master instead of querying schema_migrations directly, because preparing a query
  // on a table that does not exist would be an error and not an answer.
  auto probe =
      Statement::prepare(conn, "SELECT name FROM sqlite_master WHERE type='table' AND name='schema_migrations'");
  if (!probe) return std::unexpected(probe.error());
  // The result of the step is the answer: true when a row came back, false when there is none.
  return probe->step();
}

// MAX over an empty table gives one row holding NULL, which COALESCE turns into 0. There is thus a
// row to read in either case, and only a failed step needs checking.
StorageResult<std::int64_t> current_version(const Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  return stmt->column_int64(0);
}

}  // namespace

// Brings a file to the newest version, whatever it starts from. A new file has no migration table:
// 001 runs, the version reads as 1, then 2, 3 and 4 follow. A file at version 3 gets 4 alone, and
// a file at version 4 is left unchanged.
StorageResult<void> run_migrations(const Connection& conn) {
  auto migrated = in_transaction(conn, [&]() -> StorageResult<void> {
    auto found = has_migrations_table(conn);
    if (!found) return std::unexpected(found.error());
    if (!*found) {
      // Runs before current_version, which needs the table that this script creates. On a file
      // that already has tables of the same names but no migration table, the script fails and the
      // transaction is undone.
      if (auto first = detail::apply_migration(conn, detail::kMigrations[0]); !first) return first;
    }
    auto version = current_version(conn);
    if (!version) return std::unexpected(version.error());
    // A file without any row counts as version 1: its tables exist.
    const std::int64_t from = *version < 1 ? 1 : *version;
    // Compares with the version read before the loop, so gaps are not looked for: a file whose
    // highest record is 3 is taken to have 1 and 2 as well.
    for (const auto& migration : detail::kMigrations) {
      if (migration.version > from) {
        if (auto applied = detail::apply_migration(conn, migration); !applied) return applied;
      }
    }
    return {};
  });
  if (!migrated) return migrated;
  // Placed after the transaction because SQLite ignores this setting inside one. It belongs to the
  // connection and is not stored in the file, so it is set again on each call, even when no
  // migration was due.
  return exec(conn, "PRAGMA foreign_keys = ON");
}

}  // namespace lumeth::storage
