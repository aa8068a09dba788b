#pragma once

// The creation of a dossier with its steps given: the organisation (which
// tests make fail, to see that nothing is left), then the content of the
// starter, or nothing.

#include <filesystem>
#include <string_view>

#include "lumeth/storage/dossiers.hpp"

namespace lumeth::storage::detail {

using InitOrganizationFn = StorageResult<core::Organization> (*)(const DossierHandle&, std::string_view);
using FillFn = StorageResult<void> (*)(const DossierHandle&);

// Builds the dossier in a staging folder (database, `init`, then `fill` when
// given), moves it into place in one rename and opens it there.
StorageResult<OpenedDossier> create_dossier_with(const std::filesystem::path& data_dir,
                                                 std::string_view organization_name, InitOrganizationFn init,
                                                 FillFn fill);

}  // namespace lumeth::storage::detail
