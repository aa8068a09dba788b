// Opening, creating and migrating dossier files.

#include <gtest/gtest.h>

#include <fstream>

#include "migrations.hpp"
#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// A file brought to `version` with the shipped scripts, as an older release
// of the application left it.
void make_file_at_version(const std::filesystem::path& dir, int version) {
  // Some callers pass a subfolder that does not exist yet, others the temporary folder itself.
  // create_directories accepts both and makes missing parents too.
  std::filesystem::create_directories(dir);
  auto conn = must(open_connection(dir / kDatabaseFileName));
  for (const auto& m : detail::kMigrations) {
    // Scripts run in the order of kMigrations, so version 3 applies 001 to 003 and leaves out 004.
    // Each one is recorded in schema_migrations, which is how a later opening knows where to
    // resume.
    if (m.version <= version) must(detail::apply_migration(conn, m));
  }
}

std::vector<std::string> columns_of(const Connection& conn, Sql pragma) { return query_texts(conn, pragma); }

TEST(DossierDatabase, AFreshFileHasEveryMigrationAndTable) {
  TempDir tmp;
  // Neither "a" nor "b" exists, so creation has to make the whole chain of folders before the
  // file.
  auto handle = must(create_dossier_db(tmp.path() / "a" / "b"));
  EXPECT_EQ(query_texts(handle.conn, "SELECT name FROM schema_migrations ORDER BY version"),
            (std::vector<std::string>{"001_init", "002_sheet_fields", "003_takeover_acts", "004_organization_fields"}));
  EXPECT_EQ(query_texts(handle.conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"audit_events", "capabilities", "entities", "exercise_contracts",
                                      "exercise_events", "exercise_runs", "exploitation_hypotheses", "imported_scores",
                                      "links", "mission_sheets", "organizations", "packs", "passports", "proofs",
                                      "roles", "scan_jobs", "schema_migrations", "sources", "takeover_acts",
                                      "validity_events"}));
  EXPECT_EQ(query_texts(handle.conn, "SELECT name FROM pragma_table_info('organizations')"),
            (std::vector<std::string>{"id", "name", "created_at", "schema_epoch", "creator_role_id", "is_demo"}));
  // SQLite names the indexes it builds for primary keys and unique constraints
  // sqlite_autoindex_..., and the filter drops those. What remains is the index the scripts create
  // themselves.
  EXPECT_EQ(query_texts(handle.conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
            std::vector<std::string>{"idx_entities_org_kind"});
  EXPECT_EQ(query_texts(handle.conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // SQLite keeps the WAL mode in the file, but foreign key enforcement is a setting of each
  // connection and is normally off by default. The cascades of the schema work just on connections
  // that switch it on.
  EXPECT_EQ(query_int(handle.conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(handle.dir, tmp.path() / "a" / "b");
}

TEST(DossierDatabase, CreateRefusesAnExistingFileAndOpenRefusesAMissingOne) {
  TempDir tmp;
  const auto dir = tmp.path() / "d";
  must(create_dossier_db(dir));
  auto again = create_dossier_db(dir);
  EXPECT_EQ(failure_text(again), "le dossier existe déjà : " + (dir / "dossier.sqlite").string());

  const auto empty = tmp.path() / "vide";
  EXPECT_EQ(failure_text(open_dossier_db(empty)), "aucun dossier.sqlite dans " + empty.string());
  // SQLite by default creates a missing file when it opens a path. This checks that the refusal
  // comes before that, and before the folder itself is made.
  EXPECT_FALSE(std::filesystem::exists(empty));

  // Reopening a migrated file changes nothing.
  auto reopened = must(open_or_create_dossier_db(dir));
  // Four rows, one per script, is what the first creation left. Running a script again would add a
  // row or fail on a table that exists.
  EXPECT_EQ(query_int(reopened.conn, "SELECT COUNT(*) FROM schema_migrations"), 4);
}

TEST(DossierDatabase, AFileAtVersionOneIsBroughtUpToDate) {
  TempDir tmp;
  make_file_at_version(tmp.path(), 1);
  auto handle = must(open_dossier_db(tmp.path()));
  EXPECT_EQ(query_int(handle.conn, "SELECT MAX(version) FROM schema_migrations"), 4);
  // cid counts columns from zero and mission_sheets has seven at version 1, numbered 0 to 6. The
  // condition cid >= 7 therefore picks out just the columns that later scripts append.
  EXPECT_EQ(columns_of(handle.conn, "SELECT name FROM pragma_table_info('mission_sheets') WHERE cid >= 7"),
            (std::vector<std::string>{"title", "exceptions_json", "decisions_json"}));
  EXPECT_EQ(query_int(handle.conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'takeover_acts'"), 1);
}

TEST(DossierDatabase, AFailingMigrationLeavesTheFileAtItsVersion) {
  TempDir tmp;
  make_file_at_version(tmp.path(), 1);
  {
    // A table in the way of 003: the whole upgrade must be undone, 002 included.
    auto conn = must(open_connection(tmp.path() / kDatabaseFileName));
    // The inner scope ends this connection before the upgrade opens the same file, so the two do
    // not compete for it.
    must(exec(conn, "CREATE TABLE takeover_acts (x INTEGER)"));
  }
  auto failed = open_dossier_db(tmp.path());
  EXPECT_EQ(failure_text(failed), "sqlite : table takeover_acts already exists");
  auto conn = must(open_connection(tmp.path() / kDatabaseFileName));
  // 002 had already succeeded when 003 hit the existing table. A version still at 1 shows that all
  // pending scripts share one transaction rather than committing one at a time.
  EXPECT_EQ(query_int(conn, "SELECT MAX(version) FROM schema_migrations"), 1);
  // SQLite rolls back schema changes along with rows, so the three columns added by 002 are gone
  // again and the count is 7, not 10.
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('mission_sheets')"), 7);
  EXPECT_TRUE(conn.autocommit());
}

TEST(DossierDatabase, AFileThatIsNotOneOfOursIsRefusedUnchanged) {
  TempDir tmp;
  {
    auto conn = must(open_connection(tmp.path() / kDatabaseFileName));
    must(exec(conn, "CREATE TABLE entities (id TEXT)"));
  }
  // The file has no schema_migrations table, so it counts as being at version zero and 001 is run
  // on it. That script stops at its own CREATE TABLE entities.
  EXPECT_EQ(failure_text(open_dossier_db(tmp.path())), "sqlite : table entities already exists");
  auto conn = must(open_connection(tmp.path() / kDatabaseFileName));
  // Tables made by 001 before the collision, and the schema_migrations table, must not stay behind
  // in a file that belongs to something else.
  EXPECT_EQ(query_texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table'"),
            std::vector<std::string>{"entities"});
}

TEST(DossierDatabase, MigrationFourMarksAnOlderDemoByItsName) {
  TempDir tmp;
  struct Case {
    std::string name;
    bool with_creator_role;
    std::int64_t is_demo;
    std::string creator;
  };
  // Two things are decided separately. The name alone sets is_demo, and the creator is filled in
  // when the name matches and the demo's creator role is present. In the third case the role and
  // the demo's organisation id are both there, yet the other name leaves the row unmarked and
  // without creator.
  const Case cases[] = {
      {"Atelier Corlis", true, 1, core::demo_creator_role_id().str()},
      {"Atelier Corlis", false, 1, "<null>"},
      {"Autre atelier", true, 0, "<null>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto dir = tmp.path() / std::to_string(n++);
    // Version 3 is the last state before 004, so the opening below runs that one script on rows
    // that exist already.
    make_file_at_version(dir, 3);
    {
      auto conn = must(open_connection(dir / kDatabaseFileName));
      must(execute(conn, "INSERT INTO organizations (id, name, created_at) VALUES (?1, ?2, 5)",
                   core::demo_organization_id().str(), c.name));
      if (c.with_creator_role) {
        // A roles row depends on the entities row with the same id, so the entity has to be
        // inserted first.
        must(insert_entity_row(conn, core::demo_creator_role_id().str(), core::demo_organization_id().str(), "role",
                               "Oriel", "{}", 5, 5));
        must(execute(conn, "INSERT INTO roles (id, organization_id, responsibility) VALUES (?1, ?2, '')",
                     core::demo_creator_role_id().str(), core::demo_organization_id().str()));
      }
    }
    auto handle = must(open_dossier_db(dir));
    EXPECT_EQ(query_int(handle.conn, "SELECT is_demo FROM organizations"), c.is_demo) << c.name;
    // query_texts shows an SQL NULL as "<null>", which keeps it apart from an empty string.
    EXPECT_EQ(query_texts(handle.conn, "SELECT creator_role_id FROM organizations"), std::vector<std::string>{c.creator})
        << c.name;
  }
}

TEST(DossierDatabase, CascadesFollowTheForeignKeys) {
  TempDir tmp;
  auto opened = must(create_dossier(tmp.path(), "Cascades"));
  const auto& conn = opened.handle.conn;
  const auto org = query_texts(conn, "SELECT id FROM organizations").front();
  const auto role = core::new_id().str();
  must(insert_entity_row(conn, role, org, "role", "r", "{}", 1, 1));
  must(execute(conn, "INSERT INTO roles (id, organization_id, responsibility) VALUES (?1, ?2, '')", role, org));
  // Deleting from entities is enough to remove the role, since the roles row follows it through ON
  // DELETE CASCADE.
  must(execute(conn, "DELETE FROM entities WHERE id = ?1", role));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM roles"), 0);

  // 'M' matches no capability and the insert still succeeds, so capability_id is not held by a
  // foreign key. A contract can therefore name a mission that is not in the file.
  must(execute(conn,
               "INSERT INTO exercise_contracts (id, organization_id, capability_id, kind, body_json, plan_version, "
               "parameters_hash, created_at) VALUES ('C', ?1, 'M', 'substitution', '{}', 1, 'h', 1)",
               org));
  must(execute(conn, "INSERT INTO exercise_runs (id, contract_id, organization_id, state) VALUES ('R', 'C', ?1, 'draft')",
               org));
  must(execute(conn, "INSERT INTO exercise_events (id, run_id, lane, at, payload_json) VALUES ('E', 'R', 'technical', 1, '{}')"));
  // Runs do not cascade from their contract: as long as run R refers to C, the deletion is
  // refused. Events do cascade from their run, so deleting R below takes E with it.
  EXPECT_EQ(failure_text(execute(conn, "DELETE FROM exercise_contracts")), "sqlite : FOREIGN KEY constraint failed");
  must(execute(conn, "DELETE FROM exercise_runs"));
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM exercise_events"), 0);
}

}  // namespace
}  // namespace lumeth::storage
