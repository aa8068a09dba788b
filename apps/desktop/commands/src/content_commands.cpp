// Content commands. Identifier arguments are parsed first, so a malformed
// one is answered with the core's text even when no dossier is open; an
// identifier inside an input record is storage's to check, in its own words.

#include "content_commands.hpp"

#include "forms.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "lumeth/storage/audit.hpp"
#include "session.hpp"

namespace lumeth::desktop {

Answer audit_verify() {
  return with_open_dossier([](OpenDossier& open) -> Answer {
    auto events = from_storage(storage::verify_audit_chain(open.handle));
    if (!events) return std::unexpected(std::move(events.error()));
    return answer(AuditCheck{true, *events});
  });
}

Answer capability_upsert(const storage::CapabilityInput& /*input*/) { return not_yet_available(__func__); }

Answer capability_delete(const std::string& id) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return not_yet_available(__func__);
}

Answer capability_set_selected(const std::string& id, bool /*selected*/) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return not_yet_available(__func__);
}

Answer dependency_view(const std::string& id) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return not_yet_available(__func__);
}

Answer role_upsert(const storage::RoleInput& /*input*/) { return not_yet_available(__func__); }

Answer know_how_upsert(const storage::KnowHowInput& /*input*/) { return not_yet_available(__func__); }

Answer digital_asset_upsert(const storage::DigitalAssetInput& /*input*/) { return not_yet_available(__func__); }

Answer technical_dependency_upsert(const storage::TechnicalDependencyInput& /*input*/) { return not_yet_available(__func__); }

Answer document_upsert(const storage::DocumentInput& /*input*/) { return not_yet_available(__func__); }

Answer entity_delete(const std::string& id) {
  const auto entity_id = parse_id_arg(id);
  if (!entity_id) return std::unexpected(entity_id.error());
  return not_yet_available(__func__);
}

Answer means_list() { return not_yet_available(__func__); }

Answer proof_declare(const std::string& subject_id, const std::string& /*status*/, const std::string& /*note*/) {
  const auto subject = parse_id_arg(subject_id);
  if (!subject) return std::unexpected(subject.error());
  return not_yet_available(__func__);
}

}  // namespace lumeth::desktop
