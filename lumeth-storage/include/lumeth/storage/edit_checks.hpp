#pragma once

// The checks that every edit of an element shares, and the element row it
// writes.
//
// An edit loads the whole dossier, checks its input against it, and only
// then opens its transaction: every function here but the last two reads the
// loaded dossier and nothing else, so a refused edit has written nothing.
// The refusals are French texts shown to the user as they stand; the element
// kinds appear in them by their French labels (`core::entity_kind_label`:
// "mission", "savoir-faire", "actif numérique", "rôle", "dépendance
// technique", "preuve", "source", "document") and are stored by their texts
// (`entity_kind_text`: "capability", "know_how", ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/types.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The text of a kind in `entities`.`kind` and in audit scopes.
inline std::string_view entity_kind_text(core::EntityKind kind) { return core::enum_name(kind); }

// The text trimmed of Unicode white space, or "{label} : champ obligatoire"
// when nothing is left.
StorageResult<std::string> require_text(std::string_view text, std::string_view label);

// An identifier typed by the user (already trimmed by the caller), in either
// case; "identifiant invalide : {text}" when it does not parse.
StorageResult<core::Id> parse_input_id(std::string_view text);

// Whether an edit creates an element or updates one.
struct UpsertId {
  core::Id id;
  bool created = false;
  bool operator==(const UpsertId&) const = default;
};

// No id, or a blank one: a new id. Otherwise the trimmed text must parse and
// name an element of the expected kind: "identifiant invalide : {text}",
// "{expected label} introuvable : {text}", "l'identifiant {text} désigne
// un(e) {actual label} et non un(e) {expected label}", {text} as typed.
StorageResult<UpsertId> resolve_upsert_id(const core::Bundle& bundle, const std::optional<std::string>& id,
                                          core::EntityKind expected);

// The id must name a role: "{label} : entité introuvable ({id})", "{label} :
// {element name} n'est pas un rôle mais un(e) {kind label}".
StorageResult<void> require_role_id(const core::Bundle& bundle, const core::Id& id, std::string_view label);

// The `created_at` of the element's row, none when it has no row.
StorageResult<std::optional<std::int64_t>> existing_created_at(const Connection& conn, const core::Id& id);

// Inserts the element's row; on an existing id only `name`, `payload_json`
// and `updated_at` change, so the row keeps its organisation, kind and
// creation time. Runs inside the caller's transaction.
StorageResult<void> upsert_entity_row(const Connection& conn, std::string_view id, std::string_view organization_id,
                                      core::EntityKind kind, std::string_view name, std::string_view payload_json,
                                      std::int64_t created_at, std::int64_t updated_at);

}  // namespace lumeth::storage
