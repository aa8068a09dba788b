// The dossier file format as a reader of the file sees it: every column with
// its type, NOT NULL and default, every key, unique constraint, index and
// check, the migration records, and the settings of every connection. These
// are what older and newer releases of the application rely on when they
// open the same file, so they are compared whole, as the database reports
// them, rather than through the storage code.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "migrations.hpp"
#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using Rows = std::vector<std::string>;

// Every row of a query built by the test itself (table names only), each row
// as its columns joined by spaces, NULL as "-".
Rows rows_of(const Connection& conn, const std::string& sql) {
  // Columns come back as text whatever their storage type, so an INTEGER 1 and a TEXT '1' both
  // read "1" and expected rows can be written as plain strings. The SQL text is compiled as it
  // stands, with nothing bound, so a table name pasted into it must not contain a quote.
  sqlite3_stmt* stmt = nullptr;
  // A query that does not compile throws with SQLite's own message, so a typo in a test query
  // cannot pass for an empty result.
  if (sqlite3_prepare_v2(conn.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(conn.get()));
  }
  Rows out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // SQLite gives a null pointer for SQL NULL, which is why the pointer is tested before it is
      // appended. The text belongs to the statement and is lost at the next step, so it is copied
      // into the row at once.
      const auto* text = sqlite3_column_text(stmt, c);
      if (c > 0) row += ' ';
      row += text != nullptr ? reinterpret_cast<const char*>(text) : "-";
    }
    out.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return out;
}

// "name TYPE notnull default pk" per column, in column order.
Rows columns(const Connection& conn, const std::string& table) {
  // The word notnull is a keyword in SQLite and needs the double quotes to be read as a column.
  // The default is the text of its SQL expression, so an empty-string default shows as two quotes:
  // "limits TEXT 1 '' 0" is a NOT NULL column with default '' outside the primary key.
  return rows_of(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

// The schema as the database describes it: columns, foreign keys, indexes
// with their columns.
std::map<std::string, Rows> described_schema(const Connection& conn) {
  // Keyed by table name, so the order in which scripts created the tables does not affect a
  // comparison. Within a table the order does count: columns, then foreign keys, then indexes, and
  // the expected rows must follow it.
  std::map<std::string, Rows> out;
  // SQLite's internal tables are left out by their sqlite_ prefix, because they are not part of
  // what the scripts declare.
  for (const auto& table :
       query_texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    Rows rows = columns(conn, table);
    // The quoted names are SQL keywords used here as column names. A row reads "fk contract_id
    // exercise_contracts id NO ACTION": own column, parent table, parent column, delete action. No
    // order is requested, which is enough while a table has at most one foreign key, as in the
    // expected schema; a second one would need an ORDER BY.
    for (auto& fk : rows_of(conn, "SELECT 'fk', \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" +
                                      table + "')")) {
      rows.push_back(std::move(fk));
    }
    // Sorting by name fixes the order of the rows. For entities, idx_entities_org_kind comes
    // before sqlite_autoindex_entities_1, so the created index is listed ahead of the primary
    // key's.
    for (const auto& index : rows_of(conn, "SELECT name, origin, \"unique\" FROM pragma_index_list('" + table +
                                               "') ORDER BY name")) {
      // The row is "name origin unique", so the text before the first space is the name, provided
      // no index name contains a space. From "sqlite_autoindex_links_2 u 1" the name goes into the
      // next query and "u 1" is kept for the description.
      const std::string name = index.substr(0, index.find(' '));
      std::string row = "index " + index.substr(index.find(' ') + 1) + " (";
      // The order of columns is part of an index's meaning, since a lookup can use it from the
      // left, so they are listed by their position in the index.
      const Rows cols = rows_of(conn, "SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno");
      for (std::size_t i = 0; i < cols.size(); ++i) row += (i ? ", " : "") + cols[i];
      // Names starting with sqlite_ are made up by SQLite for primary keys and unique constraints
      // and are dropped. A name given by CREATE INDEX is kept at the end, as in "index c 0
      // (organization_id, kind) idx_entities_org_kind".
      rows.push_back(row + ")" + (name.starts_with("sqlite_") ? "" : " " + name));
    }
    out[table] = std::move(rows);
  }
  return out;
}

// In index rows the origin is pk for a primary key, u for a UNIQUE constraint and c for CREATE
// INDEX, and the digit after it is 1 when the index is unique. A TEXT primary key shows NOT NULL
// as 0 because SQLite does not imply it. The table schema_migrations has no index row, since its
// INTEGER PRIMARY KEY is the rowid itself. A column added by ALTER TABLE goes after the existing
// ones, so a new one belongs at the end of its table's columns.
const std::map<std::string, Rows>& expected_schema() {
  // Built on the first call and shared by later ones, so the returned reference stays valid for
  // the whole test run.
  static const std::map<std::string, Rows> schema{
      {"organizations",
       {"id TEXT 0 - 1", "name TEXT 1 - 0", "created_at INTEGER 1 - 0", "schema_epoch INTEGER 1 1 0",
        "creator_role_id TEXT 0 - 0", "is_demo INTEGER 1 0 0", "index pk 1 (id)"}},
      {"entities",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "kind TEXT 1 - 0", "name TEXT 1 - 0",
        "payload_json TEXT 1 - 0", "created_at INTEGER 1 - 0", "updated_at INTEGER 1 - 0",
        "fk organization_id organizations id CASCADE", "index c 0 (organization_id, kind) idx_entities_org_kind",
        "index pk 1 (id)"}},
      {"capabilities",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "expected_result TEXT 1 - 0", "quality_level TEXT 1 - 0",
        "max_delay_secs INTEGER 0 - 0", "validation_owner_role_id TEXT 0 - 0", "dependency_json TEXT 1 - 0",
        "selected INTEGER 1 1 0", "fk id entities id CASCADE", "index pk 1 (id)"}},
      {"roles",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "responsibility TEXT 1 - 0", "identified_relay_id TEXT 0 - 0",
        "fk id entities id CASCADE", "index pk 1 (id)"}},
      {"links",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "src_id TEXT 1 - 0", "dst_id TEXT 1 - 0",
        "rel_type TEXT 1 - 0", "status TEXT 1 - 0", "note TEXT 0 - 0", "created_at INTEGER 1 - 0",
        "index pk 1 (id)", "index u 1 (organization_id, src_id, dst_id, rel_type)"}},
      {"proofs",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "status TEXT 1 - 0", "subject_id TEXT 1 - 0",
        "source_id TEXT 0 - 0", "exercise_id TEXT 0 - 0", "reviewer_role_id TEXT 0 - 0", "content_hash TEXT 0 - 0",
        "observed_at INTEGER 1 - 0", "limits TEXT 1 '' 0", "fk id entities id CASCADE", "index pk 1 (id)"}},
      {"sources",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "kind TEXT 1 - 0", "locator TEXT 1 - 0",
        "last_seen_hash TEXT 0 - 0", "authorized INTEGER 1 0 0", "watch INTEGER 1 0 0", "fk id entities id CASCADE",
        "index pk 1 (id)"}},
      {"exercise_contracts",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "capability_id TEXT 1 - 0", "kind TEXT 1 - 0",
        "body_json TEXT 1 - 0", "plan_version INTEGER 1 - 0", "parameters_hash TEXT 1 - 0",
        "authorization_json TEXT 0 - 0", "created_at INTEGER 1 - 0", "index pk 1 (id)"}},
      {"exercise_runs",
       {"id TEXT 0 - 1", "contract_id TEXT 1 - 0", "organization_id TEXT 1 - 0", "state TEXT 1 - 0",
        "outcome_json TEXT 0 - 0", "started_at INTEGER 0 - 0", "ended_at INTEGER 0 - 0",
        "fk contract_id exercise_contracts id NO ACTION", "index pk 1 (id)"}},
      {"exercise_events",
       {"id TEXT 0 - 1", "run_id TEXT 1 - 0", "lane TEXT 1 - 0", "at INTEGER 1 - 0", "payload_json TEXT 1 - 0",
        "fk run_id exercise_runs id CASCADE", "index pk 1 (id)"}},
      {"mission_sheets",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "capability_id TEXT 1 - 0", "version INTEGER 1 - 0",
        "body_markdown TEXT 1 - 0", "content_hash TEXT 1 - 0", "created_at INTEGER 1 - 0", "title TEXT 1 '' 0",
        "exceptions_json TEXT 1 '[]' 0", "decisions_json TEXT 1 '[]' 0", "index pk 1 (id)",
        "index u 1 (capability_id, version)"}},
      {"takeover_acts",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "capability_id TEXT 1 - 0", "run_id TEXT 1 - 0",
        "number INTEGER 1 - 0", "body_markdown TEXT 1 - 0", "payload_json TEXT 1 - 0", "content_hash TEXT 1 - 0",
        "created_at INTEGER 1 - 0", "index pk 1 (id)", "index u 1 (run_id)"}},
      {"audit_events",
       {"id TEXT 0 - 1", "organization_id TEXT 0 - 0", "at INTEGER 1 - 0", "actor TEXT 1 - 0", "action TEXT 1 - 0",
        "scope_json TEXT 1 - 0", "prev_hash TEXT 0 - 0", "hash TEXT 1 - 0", "index pk 1 (id)"}},
      {"schema_migrations", {"version INTEGER 0 - 1", "name TEXT 1 - 0", "applied_at INTEGER 1 - 0"}},
      {"scan_jobs",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "source_id TEXT 1 - 0", "state TEXT 1 - 0",
        "preview_json TEXT 0 - 0", "started_at INTEGER 0 - 0", "finished_at INTEGER 0 - 0", "index pk 1 (id)"}},
      {"passports",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "asset_id TEXT 1 - 0", "version INTEGER 1 - 0",
        "body_json TEXT 1 - 0", "manifest_hash TEXT 1 - 0", "created_at INTEGER 1 - 0", "index pk 1 (id)",
        "index u 1 (asset_id, version)"}},
      {"imported_scores",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "subject_id TEXT 0 - 0", "method TEXT 1 - 0",
        "methodology_version TEXT 1 - 0", "payload_json TEXT 1 - 0", "imported_at INTEGER 1 - 0", "index pk 1 (id)"}},
      {"validity_events",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "source_id TEXT 1 - 0", "affected_capability_ids TEXT 1 - 0",
        "affected_proof_ids TEXT 1 - 0", "summary TEXT 1 - 0", "at INTEGER 1 - 0", "index pk 1 (id)"}},
      {"exploitation_hypotheses",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "subject_id TEXT 1 - 0", "body_json TEXT 1 - 0",
        "created_at INTEGER 1 - 0", "index pk 1 (id)"}},
      {"packs",
       {"id TEXT 0 - 1", "organization_id TEXT 1 - 0", "recipient_kind TEXT 1 - 0", "manifest_hash TEXT 1 - 0",
        "included_json TEXT 1 - 0", "excluded_json TEXT 1 - 0", "created_at INTEGER 1 - 0", "index pk 1 (id)"}},
  };
  return schema;
}

// A file brought to `version` with the shipped scripts, as an older release
// left it (version 0: the first form without any migration row).
void make_file_at_version(const std::filesystem::path& dir, int version) {
  // SQLite creates a missing database file but not a missing directory, so the directory has to
  // exist before the connection is opened.
  std::filesystem::create_directories(dir);
  auto conn = must(open_connection(dir / kDatabaseFileName));
  // Version 0 still needs the tables of the first script, hence the lower bound of 1: versions 0
  // and 1 both run script 1, and version 3 runs scripts 1, 2 and 3.
  for (const auto& m : detail::kMigrations) {
    if (m.version <= std::max(version, 1)) must(detail::apply_migration(conn, m));
  }
  // Removing the rows leaves the first script's tables in place with no record of them, which is
  // what sets version 0 apart from version 1.
  if (version == 0) must(exec(conn, "DELETE FROM schema_migrations"));
}

// The comparison works in both directions: each expected table must exist with exactly its rows,
// and the equal table counts at the end rule out an extra one.
TEST(FileFormat, AFreshFileHoldsExactlyTheSchema) {
  TempDir tmp;
  const auto handle = must(create_dossier_db(tmp.path()));
  const auto described = described_schema(handle.conn);
  for (const auto& [table, rows] : expected_schema()) {
    // Stops the test at a missing table, because the lookup on the next line would otherwise throw
    // without naming it.
    ASSERT_TRUE(described.contains(table)) << table;
    EXPECT_EQ(described.at(table), rows) << table;
  }
  EXPECT_EQ(described.size(), expected_schema().size());
}

// Each check lets exactly its listed texts in, whatever else the column holds.
TEST(FileFormat, ChecksAdmitExactlyTheirValues) {
  struct Check {
    const char* insert;  // ?1 is the checked value
    std::vector<const char*> allowed;
    // One text outside the list. "Capability" and "Tested" differ from an allowed value by case
    // alone, so they also show that the comparison is case-sensitive.
    const char* refused;
  };
  // Each insert makes a random id, so repeated runs of one statement never fail on the primary
  // key. The links insert also makes a random src_id: its unique constraint covers organization,
  // both ends and the relation type but not the status, so a fixed src_id would make the second
  // allowed status collide with the first. Inserts without a column list must give a value for
  // each column, in table order.
  const Check checks[] = {
      {"INSERT INTO entities VALUES (hex(randomblob(8)), 'o', ?1, 'n', '{}', 1, 1)",
       {"capability", "know_how", "digital_asset", "role", "technical_dependency", "proof", "source", "document"},
       "Capability"},
      {"INSERT INTO links VALUES (hex(randomblob(8)), 'o', hex(randomblob(8)), 'd', 'r', ?1, NULL, 1)",
       {"proposal", "established", "rejected"}, "accepted"},
      {"INSERT INTO proofs (id, organization_id, status, subject_id, observed_at) "
       "VALUES (hex(randomblob(8)), 'o', ?1, 's', 1)",
       {"declared", "observed", "tested", "reviewed"}, "Tested"},
      {"INSERT INTO sources (id, organization_id, kind, locator) VALUES (hex(randomblob(8)), 'o', ?1, 'l')",
       {"dir", "git", "file", "twin_import", "pi_import", "scanner_import"}, "url"},
      {"INSERT INTO exercise_contracts VALUES (hex(randomblob(8)), 'o', 'm', ?1, '{}', 1, 'h', NULL, 1)",
       {"human_takeover", "technical_reconstruction", "substitution"}, "drill"},
      {"INSERT INTO exercise_runs (id, contract_id, organization_id, state) VALUES (hex(randomblob(8)), 'c', 'o', ?1)",
       {"draft", "authorized", "in_progress", "interrupted", "completed", "aborted"}, "paused"},
      {"INSERT INTO exercise_events VALUES (hex(randomblob(8)), 'r', ?1, 1, '{}')",
       {"technical", "participant", "verifier"}, "creator"},
  };
  TempDir tmp;
  const auto handle = must(create_dossier_db(tmp.path()));
  const Connection& conn = handle.conn;
  // The inserts name parents such as 'o', 'c' and 'r' that do not exist, and with foreign keys on
  // they would be refused for that instead of reaching a verdict on the check. SQLite ignores this
  // setting inside a transaction, so it is made before any insert.
  must(exec(conn, "PRAGMA foreign_keys = OFF"));
  // Gives "ok" when the insert ran to its end and SQLite's message otherwise, so a caller can tell
  // a failed check from another refusal.
  const auto run = [&](const char* sql, const std::string& value) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn.get(), sql, -1, &stmt, nullptr);
    // The statements for capabilities and roles below have no parameter. For them this bind is
    // refused as out of range, which leaves the statement itself able to run.
    sqlite3_bind_text(stmt, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    // Finalizing reports the error of the last step again, so the message read on the next line is
    // still that of the failed insert.
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? std::string("ok") : std::string(sqlite3_errmsg(conn.get()));
  };
  for (const auto& c : checks) {
    for (const char* value : c.allowed) EXPECT_EQ(run(c.insert, value), "ok") << c.insert << " " << value;
    // Just the start of the message is compared, because SQLite adds the constraint's name or
    // expression after it.
    EXPECT_TRUE(run(c.insert, c.refused).starts_with("CHECK constraint failed")) << c.insert;
  }
  // The selected column takes the numbers 0 and 1. They are pasted into the SQL as integer
  // literals because the helper binds text. The expected word is matched as a prefix, so "CHECK"
  // stands for the full failure message.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::string>>{{"1", "ok"}, {"0", "ok"}, {"2", "CHECK"}}) {
    const std::string sql = "INSERT INTO capabilities VALUES (hex(randomblob(8)), 'o', 'e', 'q', NULL, NULL, '{}', " +
                            value + ")";
    EXPECT_TRUE(run(sql.c_str(), "").starts_with(expected)) << value;
  }
  // SQLite lets NULL into a TEXT primary key that is not declared NOT NULL, and the schema reports
  // this id as nullable. The refusal therefore has to come from a check on the table, which the
  // message confirms.
  EXPECT_TRUE(run("INSERT INTO roles VALUES (NULL, 'o', 'r', NULL)", "").starts_with("CHECK constraint failed"));
}

// Starting versions 0 to 3 each get a directory of their own and are opened once through the
// normal path, which has to apply whatever is missing. The outcome is compared with a newly
// created file rather than with the written list, so this test needs no change when a column is
// added.
TEST(FileFormat, EveryOlderVersionEndsWithTheSameSchemaAndItsMigrationRows) {
  TempDir tmp;
  // The description consists of plain strings, so it outlives the handle, which is gone at the end
  // of this statement.
  const auto fresh = described_schema(must(create_dossier_db(tmp.path() / "fresh")).conn);
  // The full record, as "version name". A file that started at version 0 ends with the last three
  // rows: its first script is taken as already applied, and no row is written for it afterwards.
  const Rows all{"1 001_init", "2 002_sheet_fields", "3 003_takeover_acts", "4 004_organization_fields"};
  for (int version = 0; version <= 3; ++version) {
    const auto dir = tmp.path() / std::to_string(version);
    make_file_at_version(dir, version);
    // Taken before the opening, so a migration applied by it cannot carry an earlier time in whole
    // seconds.
    const std::int64_t before = core::now_secs();
    auto handle = must(open_dossier_db(dir));
    EXPECT_EQ(described_schema(handle.conn), fresh) << "from version " << version;
    // Rows of the migrations this opening applied carry its time.
    EXPECT_EQ(rows_of(handle.conn, "SELECT version, name FROM schema_migrations ORDER BY version"),
              version == 0 ? Rows(all.begin() + 1, all.end()) : all)
        << "from version " << version;
    // The bound picks out the rows this opening wrote: for version 2 those are 3 and 4, and for
    // version 0 they are 2, 3 and 4, as no row 1 is written. If none were found, MIN would be NULL
    // and the row "-" instead of "1", so missing rows fail here too.
    EXPECT_EQ(rows_of(handle.conn, "SELECT MIN(applied_at) >= " + std::to_string(before) +
                                       " FROM schema_migrations WHERE version > " + std::to_string(std::max(version, 1))),
              Rows{"1"});
  }
}

// Version 5 is one past the last shipped script. Opening such a file has to succeed and must
// neither remove nor rewrite the row it does not know.
TEST(FileFormat, AFileAtALaterVersionIsLeftAsItIs) {
  TempDir tmp;
  make_file_at_version(tmp.path(), 4);
  {
    // The inner block ends this connection before the file is opened again, so the dossier is read
    // from what was committed to disk.
    auto conn = must(open_connection(tmp.path() / kDatabaseFileName));
    must(exec(conn, "INSERT INTO schema_migrations VALUES (5, '005_later', 7); CREATE TABLE later (x)"));
  }
  auto handle = must(open_dossier_db(tmp.path()));
  // The time 7 could not come from the clock, so finding it again shows that the row was kept and
  // not written anew.
  EXPECT_EQ(rows_of(handle.conn, "SELECT version, name, applied_at FROM schema_migrations WHERE version = 5"),
            Rows{"5 005_later 7"});
  // Four shipped migrations and the later one make 5, so no row was added or lost.
  EXPECT_EQ(query_int(handle.conn, "SELECT COUNT(*) FROM schema_migrations"), 5);
}

// The migration scripts open with the comment that says what each is for.
TEST(FileFormat, EachMigrationStatesItsPurpose) {
  const std::pair<const char*, const char*> expected[] = {
      {"001_init", "-- Orvane Lumeth schema v1"},
      {"002_sheet_fields", "-- champs structurés de la fiche de mission"},
      {"003_takeover_acts", "-- constat humain daté, pas un score"},
      {"004_organization_fields", "-- rôle créateur désigné explicitement + marqueur démo"},
  };
  // Entries are matched by position, so each shipped migration needs one in the list above, in the
  // same order.
  for (std::size_t i = 0; i < detail::kMigrations.size(); ++i) {
    const auto& m = detail::kMigrations[i];
    // Versions run from 1 without gaps: the script at index 0 is version 1, the one at index 3 is
    // version 4.
    EXPECT_EQ(m.version, static_cast<int>(i) + 1);
    EXPECT_STREQ(m.name, expected[i].first);
    const std::string script = m.script.c_str();
    // Leading line feeds are skipped before the comparison. Lengths are in bytes on both sides, so
    // accented letters that take two bytes do not shift the cut.
    EXPECT_EQ(script.substr(script.find_first_not_of('\n'), std::string(expected[i].second).size()), expected[i].second);
  }
  // Index 3 is version 4. The whole statement is compared with its comment and line break, because
  // the literal name in it decides which existing organizations become demo ones.
  EXPECT_NE(std::string(detail::kMigrations[3].script.c_str())
                .find("-- Les bases de démo antérieures à 004 sont reconnues par leur nom scellé.\n"
                      "UPDATE organizations SET is_demo = 1 WHERE name = 'Atelier Corlis';"),
            std::string::npos);
}

// Every connection a dossier operation hands out has the same settings, and
// migrating turns foreign keys back on whatever the connection had.
TEST(FileFormat, ConnectionsAreSetUpAlike) {
  TempDir tmp;
  const auto check = [](const Connection& conn, const std::string& what) {
    // WAL mode is stored in the database file, while the foreign key switch and the busy timeout
    // belong to a connection and are lost when it closes. The latter two therefore have to be set
    // at each opening, and checking one connection would say nothing about the next.
    EXPECT_EQ(query_texts(conn, "PRAGMA journal_mode"), Rows{"wal"}) << what;
    EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1) << what;
    EXPECT_EQ(query_int(conn, "PRAGMA busy_timeout"), 5000) << what;
    // Autocommit is on when no transaction is open, so this shows that creating or migrating left
    // none behind.
    EXPECT_TRUE(conn.autocommit()) << what;
  };
  check(must(create_dossier_db(tmp.path() / "a")).conn, "created");
  check(must(open_dossier_db(tmp.path() / "a")).conn, "opened");
  // Directory "b" does not exist yet, so this call takes the creating branch.
  check(must(open_or_create_dossier_db(tmp.path() / "b")).conn, "open or create");
  check(must(open_connection(tmp.path() / "a" / kDatabaseFileName)), "bare connection");

  auto conn = must(open_connection(tmp.path() / "a" / kDatabaseFileName));
  // The file is already at the latest version, so the migration run that follows has no script to
  // apply. The switch has to come back on even then.
  must(exec(conn, "PRAGMA foreign_keys = OFF"));
  must(run_migrations(conn));
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);
}

}  // namespace
}  // namespace lumeth::storage
