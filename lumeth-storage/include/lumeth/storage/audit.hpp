#pragma once

// The audit chain: one event per change of a dossier, each carrying the hash
// of the event stored before it and a hash over its own fields, so that a
// changed, removed or inserted row shows when the chain is checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumeth/core/json.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The actor of every event.
inline constexpr std::string_view kAuditActor = "opérateur local";

// The most common scope: {"id", "kind", "name"}.
core::JsonValue audit_scope(std::string_view kind, std::string_view id, std::string_view name);

// Appends one event inside the caller's transaction (which the caller has
// begun on the same connection and commits or rolls back) and returns its
// hash. The scope is written compact, keys in byte order.
StorageResult<std::string> append_audit_event(const Connection& conn, std::string_view organization_id,
                                              std::string_view action, const core::JsonValue& scope);

// Checks the whole chain in insertion order; answers the number of events
// checked, or the refusal naming the first broken event.
StorageResult<std::uint64_t> verify_audit_chain(const DossierHandle& handle);

// The text an event's hash is taken over: its fields joined by line feeds,
// an absent organisation or previous hash as nothing.
std::string audit_hash_text(std::string_view id, const std::optional<std::string>& organization_id,
                            std::int64_t at, std::string_view actor, std::string_view action,
                            std::string_view scope_json, const std::optional<std::string>& prev_hash);

}  // namespace lumeth::storage
