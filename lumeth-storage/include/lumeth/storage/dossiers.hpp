#pragma once

// Creating, opening and renaming dossiers. A dossier id is either exactly
// "demo" or the text of a parsed identifier: nothing else ever becomes part
// of a path.

#include <filesystem>
#include <string_view>

#include "lumeth/core/types.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/dossier_lock.hpp"
#include "lumeth/storage/error.hpp"
#include "lumeth/storage/summary.hpp"

namespace lumeth::storage {

// A dossier just created or opened: the hold taken before anything touched
// it (empty when it was opened under the caller's own hold), its handle,
// which the caller keeps as the open dossier, and its summary. The hold is
// declared first, so that it is released last.
struct OpenedDossier {
  DossierLock lock;
  DossierHandle handle;
  DossierSummary summary;
};

// Whether the caller holds the dossier of the folder `dir` already (the
// dossier open in its window, opened again): that opening goes on under the
// caller's hold and takes none of its own.
using HeldByCaller = bool (*)(const std::filesystem::path& dir);

// A new dossier in `data_dir/dossiers/<new id>` holding one organisation of
// the trimmed name, recorded by "dossier_create". It is held from its staging
// folder on, so no other process can take it before the caller uses it.
StorageResult<OpenedDossier> create_dossier(const std::filesystem::path& data_dir, std::string_view organization_name);
// Writes the organisation of a dossier that has none, with its audit event.
StorageResult<core::Organization> init_organization(const DossierHandle& handle, std::string_view name);
// "demo" opens (seeding on first use) the demo dossier; any other id must
// parse as an identifier and name an existing dossier. The hold is taken
// before the database is opened, migrated, seeded or read, so a dossier held
// by another process ("Ce dossier est déjà ouvert dans une autre fenêtre
// d’Orvane Lumeth.") is refused untouched.
StorageResult<OpenedDossier> open_dossier(const std::filesystem::path& data_dir, std::string_view id,
                                          HeldByCaller held_by_caller = nullptr);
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
StorageResult<OpenedDossier> open_user_dossier(std::string_view id, HeldByCaller held_by_caller = nullptr);

}  // namespace lumeth::storage
