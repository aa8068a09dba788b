// The audit chain. The chain order is SQLite's row order (insertion), never
// the times of the events: two changes in the same second still chain in the
// order they were made. Appending reads the last hash and inserts inside the
// writer's own transaction, so a change and its event are stored or dropped
// together.

#include "lumeth/storage/audit.hpp"

#include "lumeth/core/ids.hpp"

namespace lumeth::storage {

core::JsonValue audit_scope(std::string_view kind, std::string_view id, std::string_view name) {
  core::JsonValue scope = core::JsonValue::object();
  scope["id"] = std::string(id);
  scope["kind"] = std::string(kind);
  scope["name"] = std::string(name);
  return scope;
}

std::string audit_hash_text(std::string_view id, const std::optional<std::string>& organization_id,
                            std::int64_t at, std::string_view actor, std::string_view action,
                            std::string_view scope_json, const std::optional<std::string>& prev_hash) {
  std::string text;
  text.reserve(id.size() + scope_json.size() + 160);
  text += id;
  text += '\n';
  if (organization_id) text += *organization_id;
  text += '\n';
  text += std::to_string(at);
  text += '\n';
  text += actor;
  text += '\n';
  text += action;
  text += '\n';
  text += scope_json;
  text += '\n';
  if (prev_hash) text += *prev_hash;
  return text;
}

StorageResult<std::string> append_audit_event(const Connection& conn, std::string_view organization_id,
                                              std::string_view action, const core::JsonValue& scope) {
  // The last hash must be read under the write lock. A writer whose first
  // statement is this read (an export's transaction holds only its event)
  // would otherwise hold a read snapshot when it asks for the lock, and
  // SQLite refuses that at once, without the busy timeout, whenever another
  // process writes to the file. A write that changes nothing takes the lock
  // first, waiting like every other change; inside a writer that already
  // holds it, it costs nothing.
  if (auto locked = exec(conn, "UPDATE audit_events SET hash = hash WHERE 0"); !locked) {
    return std::unexpected(locked.error());
  }
  std::optional<std::string> prev_hash;
  {
    auto last = Statement::prepare(conn, "SELECT hash FROM audit_events ORDER BY rowid DESC LIMIT 1");
    if (!last) return std::unexpected(last.error());
    auto row = last->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto hash = last->column_text(0);
      if (!hash) return std::unexpected(hash.error());
      prev_hash = std::move(*hash);
    }
  }

  const std::string id = core::new_id().str();
  const std::int64_t at = core::now_secs();
  const std::string scope_json = core::write_value(scope);
  const std::optional<std::string> org(std::in_place, organization_id);
  const std::string hash =
      core::content_hash_str(audit_hash_text(id, org, at, kAuditActor, action, scope_json, prev_hash));

  auto inserted = execute(conn,
                          "INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, prev_hash, "
                          "hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                          id, organization_id, at, kAuditActor, action, scope_json, prev_hash, hash);
  if (!inserted) return std::unexpected(inserted.error());
  return hash;
}

StorageResult<std::uint64_t> verify_audit_chain(const DossierHandle& handle) {
  auto stmt = Statement::prepare(handle.conn,
                                 "SELECT id, organization_id, at, actor, action, scope_json, prev_hash, hash "
                                 "FROM audit_events ORDER BY rowid");
  if (!stmt) return std::unexpected(stmt.error());

  std::optional<std::string> expected_prev;
  std::uint64_t count = 0;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = stmt->column_text(0);
    auto org = stmt->column_optional_text(1);
    auto at = stmt->column_int64(2);
    auto actor = stmt->column_text(3);
    auto action = stmt->column_text(4);
    auto scope = stmt->column_text(5);
    auto prev = stmt->column_optional_text(6);
    auto hash = stmt->column_text(7);
    if (!id) return std::unexpected(id.error());
    if (!org) return std::unexpected(org.error());
    if (!at) return std::unexpected(at.error());
    if (!actor) return std::unexpected(actor.error());
    if (!action) return std::unexpected(action.error());
    if (!scope) return std::unexpected(scope.error());
    if (!prev) return std::unexpected(prev.error());
    if (!hash) return std::unexpected(hash.error());

    const std::string where = "chaîne d'audit rompue à l'événement " + *id + " (" + *action + ") : ";
    if (*prev != expected_prev) return std::unexpected(StorageError::msg(where + "prev_hash ne correspond pas"));
    const std::string rebuilt = core::content_hash_str(audit_hash_text(*id, *org, *at, *actor, *action, *scope, *prev));
    if (rebuilt != *hash) return std::unexpected(StorageError::msg(where + "hash altéré"));
    ++count;
    expected_prev = std::move(*hash);
  }
  return count;
}

}  // namespace lumeth::storage
