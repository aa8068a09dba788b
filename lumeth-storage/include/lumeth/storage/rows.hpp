#pragma once

// Single rows of a dossier's element tables: the `entities` row that holds an
// element whole, the mirror rows that some kinds keep beside it, and links.
// Each is one statement run inside whatever transaction the caller holds.

#include <cstdint>
#include <string_view>

#include "lumeth/core/types.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// "INSERT OR REPLACE INTO entities" of the seven values in column order.
StorageResult<void> insert_entity_row(const Connection& conn, std::string_view id, std::string_view organization_id,
                                      std::string_view kind, std::string_view name, std::string_view payload_json,
                                      std::int64_t created_at, std::int64_t updated_at);

// Mirror rows, each "INSERT OR REPLACE INTO" its table. The element's own
// `entities` row must exist first (the mirror tables reference it).
StorageResult<void> upsert_capability_mirror_row(const Connection& conn, const core::Capability& capability);
StorageResult<void> upsert_role_mirror_row(const Connection& conn, const core::Role& role);
StorageResult<void> upsert_source_mirror_row(const Connection& conn, const core::Source& source);
StorageResult<void> upsert_proof_mirror_row(const Connection& conn, const core::Proof& proof);

// "INSERT OR REPLACE INTO links"; an empty note is stored as the empty text.
StorageResult<void> upsert_link_row(const Connection& conn, const core::Link& link);

}  // namespace lumeth::storage
