#pragma once

// Reading a whole dossier into memory. Every read command and every edit
// starts here; nothing is cached, each call reads the file anew.

#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/overview.hpp"
#include "lumeth/core/types.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The organisation, every element from its JSON payload (by creation time,
// then id), the links, the exercise contracts (by latest save), runs and
// journal events (by time, then id); then the indexes. Opens no transaction.
StorageResult<core::Bundle> load_dossier(const DossierHandle& handle);
// The dashboard of the stored dossier.
StorageResult<core::Overview> load_overview(const DossierHandle& handle);
// The missions, in load order.
StorageResult<std::vector<core::Capability>> list_capabilities(const DossierHandle& handle);

}  // namespace lumeth::storage
