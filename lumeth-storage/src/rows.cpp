// Element, mirror and link rows. Enumerations go into the database as the
// texts of their JSON forms, booleans as 1 and 0, absent values as NULL. The
// mirror tables are written for the dossier's file format and never read back
// as records: an element in memory is exactly its payload.

#include "lumeth/storage/rows.hpp"

#include <optional>
#include <string>

#include "lumeth/core/json.hpp"

namespace lumeth::storage {

namespace {

// Gives execute an optional text, so that an absent identifier is stored as NULL and not as an
// empty string.
std::optional<std::string> optional_id_text(const std::optional<core::Id>& id) {
  if (!id) return std::nullopt;
  return id->str();
}

}  // namespace

// Write this row before its mirror row, as save_proof does. With foreign keys on, the mirror row
// needs the entity to exist; and when the id is already there, REPLACE deletes the old entity
// first, which cascades to its mirror row.
StorageResult<void> insert_entity_row(const Connection& conn, std::string_view id, std::string_view organization_id,
                                      std::string_view kind, std::string_view name, std::string_view payload_json,
                                      std::int64_t created_at, std::int64_t updated_at) {
  // Both times come from the caller and nothing is kept from a replaced row. A changed created_at
  // therefore moves the element within the order load_entities uses.
  return execute(conn,
                 "INSERT OR REPLACE INTO entities (id, organization_id, kind, name, payload_json, created_at, "
                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 id, organization_id, kind, name, payload_json, created_at, updated_at);
}

// The dependency is written again as JSON for its own column, next to the copy inside the payload.
// Call this after each change of the capability, or the two drift apart.
StorageResult<void> upsert_capability_mirror_row(const Connection& conn, const core::Capability& c) {
  return execute(conn,
                 "INSERT OR REPLACE INTO capabilities (id, organization_id, expected_result, quality_level, "
                 "max_delay_secs, validation_owner_role_id, dependency_json, selected) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 c.id.str(), c.organization_id.str(), c.expected_result, c.quality_level, c.max_delay_secs,
                 optional_id_text(c.validation_owner_role_id), core::write_dependency_expr(c.dependency),
                 c.selected_for_dashboard);
}

// set_demo_creator_role looks for the demo's role in this table, not in entities, so a role
// without this row is not found there.
StorageResult<void> upsert_role_mirror_row(const Connection& conn, const core::Role& r) {
  return execute(conn,
                 "INSERT OR REPLACE INTO roles (id, organization_id, responsibility, identified_relay_id) "
                 "VALUES (?1, ?2, ?3, ?4)",
                 r.id.str(), r.organization_id.str(), r.responsibility, optional_id_text(r.identified_relay));
}

// The text of the kind has to be one that the CHECK on sources.kind lists, or the statement fails.
StorageResult<void> upsert_source_mirror_row(const Connection& conn, const core::Source& s) {
  return execute(conn,
                 "INSERT OR REPLACE INTO sources (id, organization_id, kind, locator, last_seen_hash, authorized, "
                 "watch) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 s.id.str(), s.organization_id.str(), core::enum_name(s.kind), s.locator, s.last_seen_hash,
                 s.authorized, s.watch);
}

// The three optional identifiers become NULL when absent. subject_id is required, but the schema
// does not tie it to an existing entity.
StorageResult<void> upsert_proof_mirror_row(const Connection& conn, const core::Proof& p) {
  return execute(conn,
                 "INSERT OR REPLACE INTO proofs (id, organization_id, status, subject_id, source_id, exercise_id, "
                 "reviewer_role_id, content_hash, observed_at, limits) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 p.id.str(), p.organization_id.str(), core::enum_name(p.status), p.subject_id.str(),
                 optional_id_text(p.source_id), optional_id_text(p.exercise_id), optional_id_text(p.reviewer_role_id),
                 p.content_hash, p.observed_at, p.limits);
}

// Replaces on two grounds: the same id, or the same organisation, source, target and relation type
// under another id. In the second case the older link disappears and the new id takes its place.
StorageResult<void> upsert_link_row(const Connection& conn, const core::Link& l) {
  return execute(conn,
                 "INSERT OR REPLACE INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, "
                 "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                 l.id.str(), l.organization_id.str(), l.src_id.str(), l.dst_id.str(), l.rel_type,
                 core::enum_name(l.status), l.note, l.created_at);
}

}  // namespace lumeth::storage
