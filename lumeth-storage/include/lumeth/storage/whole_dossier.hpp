#pragma once

// Writing a whole in-memory dossier into a database, and seeding the demo
// dossier with it the first time the demo file is opened.

#include "lumeth/core/bundle.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The organisation (an upsert that keeps schema_epoch), every element with its
// mirror row, the links, then contracts, runs and journal events. Stops at the
// first failure; the caller holds the transaction.
StorageResult<void> write_whole_dossier(const Connection& conn, const core::Bundle& bundle);

// The demo dossier: loaded when the file already holds an organisation named
// "Atelier Corlis", else built,
// written and recorded ("seed_atelier_corlis") in one transaction.
StorageResult<core::Bundle> seed_demo_dossier(const DossierHandle& handle);

}  // namespace lumeth::storage
