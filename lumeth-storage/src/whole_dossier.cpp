// Whole-dossier writing, used to seed the demo. The organisation goes in with
// an upsert (ON CONFLICT DO UPDATE), never INSERT OR REPLACE: replacing the
// row would delete it first and, through the cascade of `entities`, the
// whole dossier with it. Runs are written before their journal events, which
// reference them.

#include "lumeth/storage/whole_dossier.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "lumeth/core/demo.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/rows.hpp"

namespace lumeth::storage {

namespace {

// Keyed on the id: a stored organisation is updated in place, an unknown id adds a row.
// schema_epoch is set to 1 on insert and is absent from the update list, so a stored row keeps its
// own value.
StorageResult<void> upsert_organization(const Connection& conn, const core::Organization& org) {
  std::optional<std::string> creator;
  if (org.creator_role_id) creator = org.creator_role_id->str();
  return execute(conn,
                 "INSERT INTO organizations (id, name, created_at, schema_epoch, creator_role_id, is_demo) "
                 "VALUES (?1, ?2, ?3, 1, ?4, ?5) "
                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at, "
                 "creator_role_id = excluded.creator_role_id, is_demo = excluded.is_demo",
                 org.id.str(), org.name, org.created_at, creator, org.is_demo);
}

// The full record goes in as JSON, with its id, organisation, kind, name and times passed beside
// it as plain values. T needs `id` and `organization_id` members and a form that core::write_json
// accepts.
template <class T>
StorageResult<void> write_entity(const Connection& conn, const T& record, std::string_view kind, std::string_view name,
                                 std::int64_t created_at, std::int64_t updated_at) {
  return insert_entity_row(conn, record.id.str(), record.organization_id.str(), kind, name, core::write_json(record),
                           created_at, updated_at);
}

// Capabilities, roles, sources and proofs get a mirror row after their entity row; the other kinds
// have the entity row alone. The first failure returns at once, so undoing the rows before it is
// left to the caller's transaction.
StorageResult<void> write_elements(const Connection& conn, const core::Bundle& b) {
  // Stands in as both creation and update time for the kinds that are written here without times
  // of their own.
  const std::int64_t org_time = b.organization.created_at;
  for (const auto& c : b.capabilities) {
    if (auto r = write_entity(conn, c, "capability", c.name, c.created_at, c.updated_at); !r) return r;
    if (auto r = upsert_capability_mirror_row(conn, c); !r) return r;
  }
  for (const auto& r0 : b.roles) {
    if (auto r = write_entity(conn, r0, "role", r0.display_name, org_time, org_time); !r) return r;
    if (auto r = upsert_role_mirror_row(conn, r0); !r) return r;
  }
  for (const auto& k : b.know_hows) {
    if (auto r = write_entity(conn, k, "know_how", k.name, org_time, org_time); !r) return r;
  }
  for (const auto& a : b.digital_assets) {
    if (auto r = write_entity(conn, a, "digital_asset", a.name, org_time, org_time); !r) return r;
  }
  for (const auto& t : b.technical_dependencies) {
    if (auto r = write_entity(conn, t, "technical_dependency", t.name, org_time, org_time); !r) return r;
  }
  for (const auto& d : b.documents) {
    if (auto r = write_entity(conn, d, "document", d.name, org_time, org_time); !r) return r;
  }
  for (const auto& s : b.sources) {
    if (auto r = write_entity(conn, s, "source", s.name, org_time, org_time); !r) return r;
    if (auto r = upsert_source_mirror_row(conn, s); !r) return r;
  }
  for (const auto& p : b.proofs) {
    // A proof is named after its status: one formatted as `Observed` gives `preuve:Observed`.
    const std::string name = "preuve:" + core::format_proof_status_name(p.status);
    if (auto r = write_entity(conn, p, "proof", name, p.observed_at, p.observed_at); !r) return r;
    if (auto r = upsert_proof_mirror_row(conn, p); !r) return r;
  }
  return {};
}

// EXISTS yields a row with or without a match, so only an error of the step is looked at. The
// match is on the exact name: if core::build_demo_dossier names the organisation otherwise, this
// query must follow, or the demo is written again at the next call.
StorageResult<bool> demo_is_seeded(const Connection& conn) {
  auto stmt = Statement::prepare(conn, "SELECT EXISTS(SELECT 1 FROM organizations WHERE name = 'Atelier Corlis')");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  return stmt->column_bool(0);
}

}  // namespace

// Opens no transaction itself: a failure midway leaves the earlier rows written, so a caller wraps
// it in one, as seed_demo_dossier does.
StorageResult<void> write_whole_dossier(const Connection& conn, const core::Bundle& b) {
  if (auto r = upsert_organization(conn, b.organization); !r) return r;
  if (auto r = write_elements(conn, b); !r) return r;
  for (const auto& l : b.links) {
    if (auto r = upsert_link_row(conn, l); !r) return r;
  }
  for (const auto& c : b.contracts) {
    if (auto r = upsert_contract_row(conn, c); !r) return r;
  }
  for (const auto& run : b.runs) {
    if (auto r = upsert_run_row(conn, run); !r) return r;
  }
  for (const auto& e : b.events) {
    if (auto r = insert_event_row(conn, e); !r) return r;
  }
  return {};
}

// A demo already present is returned as the file holds it, later changes included; a new one is
// returned as built in memory, without being read back.
StorageResult<core::Bundle> seed_demo_dossier(const DossierHandle& handle) {
  auto seeded = demo_is_seeded(handle.conn);
  if (!seeded) return std::unexpected(seeded.error());
  if (*seeded) return load_dossier(handle);

  core::Bundle demo = core::build_demo_dossier();
  // The content and its audit event share one transaction, so that neither is kept without the
  // other.
  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = write_whole_dossier(handle.conn, demo); !r) return r;
    core::JsonValue scope = core::JsonValue::object();
    // Stored as an unsigned integer: six capabilities give the scope text `{"capabilities":6}`.
    scope["capabilities"] = static_cast<std::uint64_t>(demo.capabilities.size());
    auto appended = append_audit_event(handle.conn, demo.organization.id.str(), "seed_atelier_corlis", scope);
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return demo;
}

}  // namespace lumeth::storage
