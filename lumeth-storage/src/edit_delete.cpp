// Deleting elements. A means or a source goes only when no mission and no
// role still points to it; the refusal names each of them so the user knows
// what to change first. Proofs are the dossier's history and never go on
// their own: they leave with their subject. Links, proofs' sources and
// reviewers, and exercise records are not references: links and the proofs
// about the element go with it, the rest stays as it is.

#include "lumeth/storage/edit.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lumeth/core/text.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"

namespace lumeth::storage {

std::vector<std::string> find_references(const core::Bundle& bundle, const core::Id& id) {
  std::vector<std::string> out;
  for (const auto& mission : bundle.capabilities) {
    const auto leaves = core::list_leaves(mission.dependency);
    if (std::any_of(leaves.begin(), leaves.end(), [&](const auto& leaf) { return leaf.first == id; })) {
      out.push_back("la mission « " + mission.name + " » (moyen)");
    }
    if (mission.validation_owner_role_id == id) {
      out.push_back("la mission « " + mission.name + " » (responsable de validation)");
    }
  }
  for (const auto& role : bundle.roles) {
    if (std::find(role.required_access.begin(), role.required_access.end(), id) != role.required_access.end()) {
      out.push_back("le rôle « " + role.display_name + " » (accès requis)");
    }
    if (role.identified_relay == id) out.push_back("le rôle « " + role.display_name + " » (relais identifié)");
  }
  return out;
}

StorageResult<void> delete_entity_rows(const Connection& conn, const core::Id& id) {
  const std::string& text = id.str();
  if (auto r = execute(conn, "DELETE FROM entities WHERE id IN (SELECT id FROM proofs WHERE subject_id = ?1)", text);
      !r) {
    return r;
  }
  if (auto r = execute(conn, "DELETE FROM proofs WHERE subject_id = ?1", text); !r) return r;
  if (auto r = execute(conn, "DELETE FROM entities WHERE id = ?1", text); !r) return r;
  return execute(conn, "DELETE FROM links WHERE src_id = ?1 OR dst_id = ?1", text);
}

StorageResult<void> delete_entity(const DossierHandle& handle, const core::Id& id) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const auto kind = core::entity_kind_of(*bundle, id);
  if (!kind) return std::unexpected(StorageError::msg("entité introuvable : " + id.str()));
  if (*kind == core::EntityKind::Capability) return delete_capability(handle, id);
  if (*kind == core::EntityKind::Proof) {
    return std::unexpected(
        StorageError::msg("une preuve ne se supprime pas : elle fait partie de l'historique du dossier"));
  }

  const std::string label = core::label_of(*bundle, id);
  const auto references = find_references(*bundle, id);
  if (!references.empty()) {
    return std::unexpected(StorageError::msg("suppression refusée : « " + label + " » est encore référencé(e) par " +
                                             core::join(references, ", ") + ". Retirez ces références d'abord."));
  }

  const core::Organization& org = bundle->organization;
  const std::string action = std::string(entity_kind_text(*kind)) + "_delete";
  return in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = delete_entity_rows(handle.conn, id); !r) return r;
    if (org.creator_role_id == id) {
      if (auto r = execute(handle.conn, "UPDATE organizations SET creator_role_id = NULL WHERE id = ?1", org.id.str());
          !r) {
        return r;
      }
    }
    auto appended =
        append_audit_event(handle.conn, org.id.str(), action, audit_scope(entity_kind_text(*kind), id.str(), label));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
}

}  // namespace lumeth::storage
