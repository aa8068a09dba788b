#pragma once

// Creating, opening and renaming dossiers. A dossier id is either exactly
// "demo" or the text of a parsed identifier: nothing else ever becomes part
// of a path.

#include <filesystem>
#include <string_view>

#include "lumeth/core/types.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"
#include "lumeth/storage/summary.hpp"

namespace lumeth::storage {

// A dossier just created or opened: its handle, which the caller keeps as the
// open dossier, and its summary.
struct OpenedDossier {
  DossierHandle handle;
  DossierSummary summary;
};

// A new dossier in `data_dir/dossiers/<new id>` holding one organisation of
// the trimmed name, recorded by "dossier_create".
StorageResult<OpenedDossier> create_dossier(const std::filesystem::path& data_dir, std::string_view organization_name);
// Writes the organisation of a dossier that has none, with its audit event.
StorageResult<core::Organization> init_organization(const DossierHandle& handle, std::string_view name);
// "demo" opens (seeding on first use) the demo dossier; any other id must
// parse as an identifier and name an existing dossier.
StorageResult<OpenedDossier> open_dossier(const std::filesystem::path& data_dir, std::string_view id);
// Gives the organisation a new trimmed name ("dossier_rename"); the demo
// refuses.
StorageResult<core::Organization> rename_dossier(const DossierHandle& handle, std::string_view organization_name);

// A new dossier filled, through the ordinary edits, with the small-business
// starter: two roles, two technical dependencies, three documents and three
// missions, each edit in its own transaction with its audit event. A failing
// edit stops there and leaves what was stored before it.
StorageResult<OpenedDossier> create_starter_dossier(const std::filesystem::path& data_dir,
                                                    std::string_view organization_name);

// The command entry points, on user_data_dir taken afresh.
StorageResult<OpenedDossier> create_user_dossier(std::string_view organization_name);
StorageResult<OpenedDossier> create_user_starter_dossier(std::string_view organization_name);
StorageResult<OpenedDossier> open_user_dossier(std::string_view id);

}  // namespace lumeth::storage
