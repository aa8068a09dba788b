// Declaring a proof. The status is checked before the dossier is read, so a
// wrong status is refused even when the dossier cannot be loaded; "tested"
// has its own refusal, since such a proof only ever comes from a successful
// takeover exercise. A proof qualifies an element of the dossier, never
// another proof, the organisation, a link or an exercise.

#include <string>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/proofs.hpp"

namespace lumeth::storage {

namespace {

// What a declared proof of each status does not show.
std::string_view declared_limits(core::ProofStatus status) {
  switch (status) {
    case core::ProofStatus::Observed:
      return "Observé dans une source : ne prouve pas qu'un relais peut reprendre.";
    case core::ProofStatus::Reviewed:
      return "Relu par un humain : ne vaut pas exercice réussi.";
    default:
      return "Déclaration d'un utilisateur identifié : pas une observation, pas un exercice.";
  }
}

StorageResult<core::ProofStatus> declarable_status(std::string_view text) {
  const std::string status = core::trim(text);
  if (status == "tested") {
    return std::unexpected(
        StorageError::msg("une preuve « testé » ne se déclare pas : elle ne vient que d'un exercice réussi"));
  }
  if (status == "declared") return core::ProofStatus::Declared;
  if (status == "observed") return core::ProofStatus::Observed;
  if (status == "reviewed") return core::ProofStatus::Reviewed;
  return std::unexpected(
      StorageError::msg("statut de preuve inconnu : " + status + " (attendu declared, observed ou reviewed)"));
}

}  // namespace

StorageResult<core::Proof> declare_proof(const DossierHandle& handle, const core::Id& subject_id,
                                         std::string_view status, std::string_view note) {
  auto parsed = declarable_status(status);
  if (!parsed) return std::unexpected(parsed.error());
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const auto kind = core::entity_kind_of(*bundle, subject_id);
  if (kind == core::EntityKind::Proof) return std::unexpected(StorageError::msg("une preuve ne porte pas sur une preuve"));
  if (!kind) return std::unexpected(StorageError::msg("sujet de la preuve introuvable : " + subject_id.str()));

  core::Proof proof;
  proof.id = core::new_id();
  proof.organization_id = bundle->organization.id;
  proof.status = *parsed;
  proof.subject_id = subject_id;
  if (std::string protocol = core::trim(note); !protocol.empty()) proof.protocol = std::move(protocol);
  proof.observed_at = core::now_secs();
  proof.limits = std::string(declared_limits(*parsed));
  if (auto saved = save_proof(handle, proof); !saved) return std::unexpected(saved.error());
  return proof;
}

}  // namespace lumeth::storage
