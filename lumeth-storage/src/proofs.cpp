// Storing a proof. Both the user's declarations and the tested proof of a
// successful exercise come through here, so every proof of a dossier has its
// element row, its mirror row and its audit event, or none of them.

#include "lumeth/storage/proofs.hpp"

#include <string>

#include "lumeth/core/bundle.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/rows.hpp"

namespace lumeth::storage {

StorageResult<void> save_proof(const DossierHandle& handle, const core::Proof& proof) {
  const std::string name = "preuve:" + core::format_proof_status_name(proof.status);
  const std::string payload = core::write_proof_json(proof);
  const std::string action = "proof_" + std::string(core::enum_name(proof.status));
  return in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = insert_entity_row(handle.conn, proof.id.str(), proof.organization_id.str(), "proof", name, payload,
                                   proof.observed_at, proof.observed_at);
        !r) {
      return r;
    }
    if (auto r = upsert_proof_mirror_row(handle.conn, proof); !r) return r;
    auto appended =
        append_audit_event(handle.conn, proof.organization_id.str(), action, audit_scope("proof", proof.id.str(), name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
}

}  // namespace lumeth::storage
