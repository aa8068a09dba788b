#pragma once

// The creation of a dossier with its organisation step given, so that tests
// can make that step fail and see the half-made dossier removed.

#include <filesystem>
#include <string_view>

#include "lumeth/storage/dossiers.hpp"

namespace lumeth::storage::detail {

using InitOrganizationFn = StorageResult<core::Organization> (*)(const DossierHandle&, std::string_view);

StorageResult<OpenedDossier> create_dossier_with(const std::filesystem::path& data_dir,
                                                 std::string_view organization_name, InitOrganizationFn init);

}  // namespace lumeth::storage::detail
