#pragma once

// The edit operations on the open dossier: missions, means, deletion, the
// means list and (through proofs.hpp) the declaration of proofs.
//
// Every edit goes load → check → BEGIN → rows → audit → COMMIT. It reads the
// whole dossier, checks its input against it in a fixed order and stops at
// the first refusal, a French text of the storage message kind; nothing is
// written before every check has passed. The change and its audit event then
// go in one transaction, rolled back on any failure, so a failed edit leaves
// the dossier and its audit chain as they were.

#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/edit_checks.hpp"
#include "lumeth/storage/edit_groups.hpp"
#include "lumeth/storage/edit_input.hpp"
#include "lumeth/storage/error.hpp"
#include "lumeth/storage/proofs.hpp"

namespace lumeth::storage {

// ---------------------------------------------------------------------------
// Missions

// Creates (blank id) or updates a mission; records "capability_create" or
// "capability_update". Answers the mission as stored.
StorageResult<core::Capability> upsert_capability(const DossierHandle& handle, const CapabilityInput& input);
// Deletes a mission with its proofs and links ("capability_delete"); refused
// while an exercise of it is in progress. Missions that name it keep their
// leaf; its exercises, sheets and acts stay.
StorageResult<void> delete_capability(const DossierHandle& handle, const core::Id& id);
// Shows or hides the mission on the dashboard ("capability_set_selected"),
// even when the value does not change.
StorageResult<core::Capability> set_capability_selected(const DossierHandle& handle, const core::Id& id,
                                                        bool selected);
// The mission's dependency as editable groups. Reads only.
StorageResult<DependencyInput> dependency_groups_of(const DossierHandle& handle, const core::Id& id);

// ---------------------------------------------------------------------------
// Means

// Creates or updates a role ("role_create", "role_update"). `is_creator`
// makes it the organisation's creator role; false clears the creator only
// when it was this role.
StorageResult<core::Role> upsert_role(const DossierHandle& handle, const RoleInput& input);
StorageResult<core::KnowHow> upsert_know_how(const DossierHandle& handle, const KnowHowInput& input);
StorageResult<core::DigitalAsset> upsert_digital_asset(const DossierHandle& handle, const DigitalAssetInput& input);
StorageResult<core::TechnicalDependency> upsert_technical_dependency(const DossierHandle& handle,
                                                                     const TechnicalDependencyInput& input);
StorageResult<core::Document> upsert_document(const DossierHandle& handle, const DocumentInput& input);

// ---------------------------------------------------------------------------
// Deletion

// Who in the dossier still points to the element, as the refusal words it:
// every mission first (as a means, then as validation owner), then every
// role (as required access, then as identified relay).
std::vector<std::string> find_references(const core::Bundle& bundle, const core::Id& id);
// The element's row (its mirror row goes with it), the proofs about it and
// the links from or to it. Runs inside the caller's transaction.
StorageResult<void> delete_entity_rows(const Connection& conn, const core::Id& id);
// Deletes a means or a source that nothing refers to ("{kind}_delete"),
// hands a mission to delete_capability and refuses a proof.
StorageResult<void> delete_entity(const DossierHandle& handle, const core::Id& id);

// ---------------------------------------------------------------------------
// Means list

// One means of the dossier, as the mission editor's selectors show it.
struct MeanItem {
  core::Id id;
  // "role", "know_how", "digital_asset", "technical_dependency", "document"
  std::string kind;
  std::string name;
  core::Availability availability = core::Availability::Unknown;
  // Only for the role stored as the organisation's creator role.
  bool is_creator = false;
  bool operator==(const MeanItem&) const = default;
};

// Every role, know-how, digital asset, technical dependency and document, in
// that order and each kind in load order. Reads only.
StorageResult<std::vector<MeanItem>> list_means(const DossierHandle& handle);

}  // namespace lumeth::storage

namespace lumeth::core {
// {"id", "kind", "name", "availability", "is_creator"}
template <>
struct JsonCodec<storage::MeanItem> {
  static void write(JsonWriter& w, const storage::MeanItem& v);
};
}  // namespace lumeth::core

namespace lumeth::storage {
// The means list as one JSON array.
inline std::string write_mean_items_json(const std::vector<MeanItem>& items) { return core::write_json(items); }
}  // namespace lumeth::storage
