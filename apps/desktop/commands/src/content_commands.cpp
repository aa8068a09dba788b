// Content commands. Identifier arguments are parsed first, so a malformed
// one is answered with the core's text even when no dossier is open; an
// identifier inside an input record is storage's to check, in its own words.
// Storage makes every check of content and writes each change with its audit
// event in one transaction; the summary refresh after a change is the
// dispatcher's, from the command's row.

#include "content_commands.hpp"

#include "forms.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/edit.hpp"
#include "lumeth/storage/edit_groups.hpp"
#include "lumeth/storage/proofs.hpp"
#include "session.hpp"

namespace lumeth::desktop {

namespace {

// One storage call on the open dossier, its result answered in its form.
template <class Call>
Answer store_and_answer(Call call) {
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto result = from_storage(call(open.handle));
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      return null_answer();
    } else {
      return answer(*result);
    }
  });
}

// The same for a command whose argument names an element: the identifier is
// checked before the session is looked at, and storage gets its upper-case form.
template <class Call>
Answer on_element(const std::string& id, Call call) {
  const auto element = parse_id_arg(id);
  if (!element) return std::unexpected(element.error());
  return store_and_answer([&](const storage::DossierHandle& h) { return call(h, *element); });
}

}  // namespace

Answer audit_verify() {
  return with_open_dossier([](OpenDossier& open) -> Answer {
    auto events = from_storage(storage::verify_audit_chain(open.handle));
    if (!events) return std::unexpected(std::move(events.error()));
    return answer(AuditCheck{true, *events});
  });
}

Answer capability_upsert(const storage::CapabilityInput& input) {
  return store_and_answer([&](const storage::DossierHandle& h) { return storage::upsert_capability(h, input); });
}

Answer capability_delete(const std::string& id) { return on_element(id, storage::delete_capability); }

Answer capability_set_selected(const std::string& id, bool selected) {
  return on_element(id, [&](const storage::DossierHandle& h, const core::Id& capability) {
    return storage::set_capability_selected(h, capability, selected);
  });
}

Answer dependency_view(const std::string& id) {
  const auto capability = parse_id_arg(id);
  if (!capability) return std::unexpected(capability.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto groups = from_storage(storage::dependency_groups_of(open.handle, *capability));
    if (!groups) return std::unexpected(std::move(groups.error()));
    return storage::write_dependency_input_json(*groups);
  });
}

Answer role_upsert(const storage::RoleInput& input) {
  return store_and_answer([&](const storage::DossierHandle& h) { return storage::upsert_role(h, input); });
}

Answer know_how_upsert(const storage::KnowHowInput& input) {
  return store_and_answer([&](const storage::DossierHandle& h) { return storage::upsert_know_how(h, input); });
}

Answer digital_asset_upsert(const storage::DigitalAssetInput& input) {
  return store_and_answer([&](const storage::DossierHandle& h) { return storage::upsert_digital_asset(h, input); });
}

Answer technical_dependency_upsert(const storage::TechnicalDependencyInput& input) {
  return store_and_answer(
      [&](const storage::DossierHandle& h) { return storage::upsert_technical_dependency(h, input); });
}

Answer document_upsert(const storage::DocumentInput& input) {
  return store_and_answer([&](const storage::DossierHandle& h) { return storage::upsert_document(h, input); });
}

Answer entity_delete(const std::string& id) { return on_element(id, storage::delete_entity); }

Answer means_list() { return store_and_answer(storage::list_means); }

Answer proof_declare(const std::string& subject_id, const std::string& status, const std::string& note) {
  return on_element(subject_id, [&](const storage::DossierHandle& h, const core::Id& subject) {
    return storage::declare_proof(h, subject, status, note);
  });
}

}  // namespace lumeth::desktop
