// Shared edit checks and the element row.
//
// Messages repeat what the user typed (an id in lower case stays in lower
// case) except where they name an element found in the dossier, which is
// shown by its canonical id. The element row is an upsert rather than a
// replace: replacing would delete the row first, and with it, through the
// cascades, the element's mirror row.

#include "lumeth/storage/edit_checks.hpp"

#include "lumeth/core/text.hpp"

namespace lumeth::storage {

// Works on a trimmed copy and returns that copy, so text made only of blanks is refused like empty
// text, and a caller that stores the result stores no outer blanks. The label only opens the
// refusal, to tell the user which field is at fault.
StorageResult<std::string> require_text(std::string_view text, std::string_view label) {
  std::string trimmed = core::trim(text);
  if (trimmed.empty()) return std::unexpected(StorageError::msg(std::string(label) + " : champ obligatoire"));
  return trimmed;
}

StorageResult<core::Id> parse_input_id(std::string_view text) {
  auto id = core::parse_id(text);
  if (!id) return std::unexpected(StorageError::msg("identifiant invalide : " + std::string(text)));
  return std::move(*id);
}

// Decides between creating and editing. A missing or blank id gets a fresh one with the flag true;
// any other text must parse and name an element already in the bundle, and comes back with the
// flag false. An unknown id is refused rather than created, so a mistyped id cannot add an
// element.
StorageResult<UpsertId> resolve_upsert_id(const core::Bundle& bundle, const std::optional<std::string>& id,
                                          core::EntityKind expected) {
  const std::string text = id ? core::trim(*id) : std::string();
  if (text.empty()) return UpsertId{core::new_id(), true};
  auto parsed = parse_input_id(text);
  if (!parsed) return std::unexpected(parsed.error());
  const auto actual = core::entity_kind_of(bundle, *parsed);
  const std::string expected_label(core::entity_kind_label(expected));
  if (!actual) return std::unexpected(StorageError::msg(expected_label + " introuvable : " + text));
  // The kind must match here because upsert_entity_row leaves the stored kind alone on a conflict:
  // a document saved under a role's id would put its name and payload in a row still marked as a
  // role.
  if (*actual != expected) {
    return std::unexpected(StorageError::msg("l'identifiant " + text + " désigne un(e) " +
                                             std::string(core::entity_kind_label(*actual)) + " et non un(e) " +
                                             expected_label));
  }
  return UpsertId{std::move(*parsed), false};
}

StorageResult<void> require_role_id(const core::Bundle& bundle, const core::Id& id, std::string_view label) {
  const auto kind = core::entity_kind_of(bundle, id);
  if (!kind) return std::unexpected(StorageError::msg(std::string(label) + " : entité introuvable (" + id.str() + ")"));
  if (*kind == core::EntityKind::Role) return {};
  return std::unexpected(StorageError::msg(std::string(label) + " : " + core::label_of(bundle, id) +
                                           " n'est pas un rôle mais un(e) " +
                                           std::string(core::entity_kind_label(*kind))));
}

// Three outcomes to keep apart: an error when the query fails, an empty optional when no row has
// this id, and the stored time otherwise.
StorageResult<std::optional<std::int64_t>> existing_created_at(const Connection& conn, const core::Id& id) {
  auto stmt = Statement::prepare(conn, "SELECT created_at FROM entities WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, id.str()); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // A step that succeeds without a row is not an error; this test must come before the column is
  // read.
  if (!*row) return std::optional<std::int64_t>{};
  auto created = stmt->column_int64(0);
  if (!created) return std::unexpected(created.error());
  return std::optional<std::int64_t>{*created};
}

// On a conflict only the name, payload and updated_at change; organization, kind and created_at
// keep their stored values. With a row created at 100, a call passing 500 for both times leaves
// created_at at 100 and sets updated_at to 500.
StorageResult<void> upsert_entity_row(const Connection& conn, std::string_view id, std::string_view organization_id,
                                      core::EntityKind kind, std::string_view name, std::string_view payload_json,
                                      std::int64_t created_at, std::int64_t updated_at) {
  return execute(conn,
                 "INSERT INTO entities (id, organization_id, kind, name, payload_json, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                 "ON CONFLICT(id) DO UPDATE SET name = excluded.name, payload_json = excluded.payload_json, "
                 "updated_at = excluded.updated_at",
                 id, organization_id, entity_kind_text(kind), name, payload_json, created_at, updated_at);
}

}  // namespace lumeth::storage
