#pragma once

// The bodies of the content commands: the audit check, the mission
// commands, the five means upserts, the deletion of any other element, the
// list of means and the declaration of a proof. Storage does every check of
// content; the bodies check only the form of identifier arguments, before
// the session is looked at.

#include <string>

#include "answer.hpp"
#include "lumeth/storage/edit_input.hpp"

namespace lumeth::desktop {

Answer audit_verify();
Answer capability_upsert(const storage::CapabilityInput& input);
Answer capability_delete(const std::string& id);
Answer capability_set_selected(const std::string& id, bool selected);
Answer dependency_view(const std::string& id);
Answer role_upsert(const storage::RoleInput& input);
Answer know_how_upsert(const storage::KnowHowInput& input);
Answer digital_asset_upsert(const storage::DigitalAssetInput& input);
Answer technical_dependency_upsert(const storage::TechnicalDependencyInput& input);
Answer document_upsert(const storage::DocumentInput& input);
Answer entity_delete(const std::string& id);
Answer means_list();
// `status` and `note` go to storage as received; storage trims them.
Answer proof_declare(const std::string& subject_id, const std::string& status, const std::string& note);

}  // namespace lumeth::desktop
