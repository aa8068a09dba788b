#pragma once

// Shared pieces of the edit tests: the demo dossier written into a temporary
// data folder (its fixed ids name every kind of element and reference), a
// snapshot of every row of every table to show that a refused or failed edit
// wrote nothing, and small input builders.

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "storage_test_support.hpp"

namespace lumeth::storage::testing {

// The demo's fixed id n, e.g. demo_id(2) for the creator role.
inline core::Id demo_id(std::uint64_t n) { return core::fixed_id(n); }
inline std::string demo_text(std::uint64_t n) { return core::fixed_id(n).str(); }

// The demo dossier, seeded into its own file.
struct DemoFixture : ::testing::Test {
  TempDir data;
  OpenedDossier dossier = must(open_dossier(data.path(), "demo"));
  const DossierHandle& handle() const { return dossier.handle; }
  const Connection& conn() const { return dossier.handle.conn; }
  core::Bundle bundle() const { return must(load_dossier(handle())); }

  // Starts an exercise on the demo mission n and stores it in progress.
  core::ExerciseSession start_exercise(std::uint64_t n) {
    const auto b = bundle();
    const core::Capability* mission = core::find_capability(b, demo_id(n));
    if (!mission) throw std::runtime_error("no such demo mission");
    auto session = core::draft_exercise_for_capability(b.organization.id, *mission, {});
    if (!session) throw std::runtime_error("draft refused");
    session->run.state = core::ExerciseRunState::InProgress;
    session->run.started_at = core::now_secs();
    must(save_exercise(handle(), *session));
    return *session;
  }
};

// Every row of every table, each row as its columns' texts; the whole content
// of the file as far as an edit can change it.
using DossierSnapshot = std::map<std::string, std::vector<std::string>>;

inline DossierSnapshot dossier_snapshot(const Connection& conn) {
  DossierSnapshot out;
  for (const auto& table :
       query_texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(conn.get()));
    }
    auto& rows = out[table];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row += text ? reinterpret_cast<const char*>(text) : "<null>";
        row += '\x1f';
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
  }
  return out;
}

// The audit actions in chain order.
inline std::vector<std::string> audit_actions(const Connection& conn) {
  return query_texts(conn, "SELECT action FROM audit_events ORDER BY rowid");
}
// The last audit event as "{action} {scope_json}".
inline std::string last_audit(const Connection& conn) {
  auto rows = query_texts(conn, "SELECT action || ' ' || scope_json FROM audit_events ORDER BY rowid DESC LIMIT 1");
  return rows.empty() ? std::string() : rows.front();
}

// One group of mode "all" over the given means, each required.
inline DependencyInput all_of(const std::vector<std::string>& ids) {
  DependencyGroup group;
  for (const auto& id : ids) group.means.push_back(MeanRef{id, true});
  DependencyInput input;
  input.groups.push_back(std::move(group));
  return input;
}

inline CapabilityInput mission_input(std::string name, DependencyInput dependency = {}) {
  CapabilityInput in;
  in.name = std::move(name);
  in.expected_result = "Un résultat";
  in.dependency = std::move(dependency);
  return in;
}

inline RoleInput role_input(std::string name) {
  RoleInput in;
  in.display_name = std::move(name);
  return in;
}

inline DocumentInput document_input(std::string name, std::string locator = "") {
  DocumentInput in;
  in.name = std::move(name);
  in.locator = std::move(locator);
  return in;
}

}  // namespace lumeth::storage::testing
