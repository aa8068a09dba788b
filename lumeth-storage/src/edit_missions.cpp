// Mission edits: create or update from the editor's input, delete, show on
// the dashboard, and the dependency as groups for the editor.
//
// A mission's groups become its expression before anything else about them
// is checked, so a refused group is named by its number; then every leaf must
// name a means of the dossier. A mission may depend on another mission or on
// a source, never on itself nor on a proof. Its creation time is carried over
// from the stored record at every save.

#include "lumeth/storage/edit.hpp"

#include <optional>
#include <string>

#include "lumeth/core/text.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/load.hpp"

namespace lumeth::storage {

namespace {

StorageError mission_not_found(const core::Id& id) { return StorageError::msg("mission introuvable : " + id.str()); }

// Every leaf names a means: not the mission itself, an element of the
// dossier, and not a proof.
StorageResult<void> check_means(const core::Bundle& bundle, const core::Id& mission_id,
                                const core::DependencyExpr& expr) {
  // The expression is flattened, so a leaf is checked however deeply it is nested. The `required`
  // flag plays no part: an optional means has to exist just like a required one. An expression
  // without leaves passes.
  for (const auto& [leaf_id, required] : core::list_leaves(expr)) {
    if (leaf_id == mission_id) return std::unexpected(StorageError::msg("une mission ne peut pas dépendre d'elle-même"));
    const auto kind = core::entity_kind_of(bundle, leaf_id);
    if (!kind) return std::unexpected(StorageError::msg("moyen : entité introuvable (" + leaf_id.str() + ")"));
    // Only proofs are turned away by kind. Another mission is accepted here, whereas
    // `required_access` refuses it for a role.
    if (*kind == core::EntityKind::Proof) {
      return std::unexpected(StorageError::msg("moyen : une preuve (" + leaf_id.str() + ") n'est pas un moyen"));
    }
  }
  return {};
}

// No owner when the text is absent or blank; otherwise a role of the dossier.
StorageResult<std::optional<core::Id>> validation_owner(const core::Bundle& bundle,
                                                        const std::optional<std::string>& text) {
  // Blank text is a valid answer, meaning no owner, and is returned as a success holding an empty
  // optional. Only text that is there but does not name a role fails.
  if (!text || core::is_blank(*text)) return std::optional<core::Id>{};
  auto id = parse_input_id(core::trim(*text));
  if (!id) return std::unexpected(id.error());
  if (auto r = require_role_id(bundle, *id, "responsable de validation"); !r) return std::unexpected(r.error());
  return std::optional<core::Id>{std::move(*id)};
}

// Copies the mission's own fields into columns beside the payload. The name and the times are not
// among them; they go to the element row. The dependency is stored as an expression, not as the
// groups of the input. On a conflict the organisation is left as it was.
StorageResult<void> upsert_capability_row(const Connection& conn, const core::Capability& c) {
  std::optional<std::string> owner;
  if (c.validation_owner_role_id) owner = c.validation_owner_role_id->str();
  return execute(conn,
                 "INSERT INTO capabilities (id, organization_id, expected_result, quality_level, max_delay_secs, "
                 "validation_owner_role_id, dependency_json, selected) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                 "ON CONFLICT(id) DO UPDATE SET expected_result = excluded.expected_result, "
                 "quality_level = excluded.quality_level, max_delay_secs = excluded.max_delay_secs, "
                 "validation_owner_role_id = excluded.validation_owner_role_id, "
                 "dependency_json = excluded.dependency_json, selected = excluded.selected",
                 c.id.str(), c.organization_id.str(), c.expected_result, c.quality_level, c.max_delay_secs, owner,
                 core::write_dependency_expr(c.dependency), c.selected_for_dashboard);
}

}  // namespace

// Everything that can be refused is checked before the transaction begins. The id has to be
// resolved before the dependency is checked, because a mission that names itself is found by
// comparing with it, even when the mission is new.
StorageResult<core::Capability> upsert_capability(const DossierHandle& handle, const CapabilityInput& input) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  auto name = require_text(input.name, "nom de la mission");
  if (!name) return std::unexpected(name.error());
  // The input reader lets this field be absent, so this is where a mission without an expected
  // result is stopped.
  auto expected_result = require_text(input.expected_result, "résultat attendu");
  if (!expected_result) return std::unexpected(expected_result.error());
  auto target = resolve_upsert_id(*bundle, input.id, core::EntityKind::Capability);
  if (!target) return std::unexpected(target.error());
  auto dependency = groups_to_expr(input.dependency);
  if (!dependency) return std::unexpected(dependency.error());
  if (auto r = check_means(*bundle, target->id, *dependency); !r) return std::unexpected(r.error());
  auto owner = validation_owner(*bundle, input.validation_owner_role_id);
  if (!owner) return std::unexpected(owner.error());

  const std::int64_t now = core::now_secs();
  // Points into the loaded dossier, which lives until the function returns. It is null when the
  // mission is new.
  const core::Capability* existing = core::find_capability(*bundle, target->id);
  core::Capability mission;
  mission.id = target->id;
  mission.organization_id = bundle->organization.id;
  mission.name = std::move(*name);
  mission.expected_result = std::move(*expected_result);
  mission.quality_level = core::trim(input.quality_level);
  mission.max_delay_secs = input.max_delay_secs;
  mission.validation_owner_role_id = std::move(*owner);
  mission.dependency = std::move(*dependency);
  // A save replaces the mission as a whole: what the JSON left out arrives as a default and
  // overwrites the stored value, this dashboard choice included.
  mission.selected_for_dashboard = input.selected_for_dashboard;
  // A mission carries its times in its own record, so they come from there and not from
  // `row_times`. One created at 100 and saved at 500 keeps 100 and gets 500 as its update time.
  mission.created_at = existing ? existing->created_at : now;
  mission.updated_at = now;
  // Made after the last assignment, so that payload, columns and returned record agree.
  const std::string payload = core::write_capability_json(mission);
  const char* action = target->created ? "capability_create" : "capability_update";

  // Element row, mission row and audit event are written together. The first failure leaves the
  // body early and becomes the result of the call.
  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = upsert_entity_row(handle.conn, mission.id.str(), mission.organization_id.str(),
                                   core::EntityKind::Capability, mission.name, payload, mission.created_at,
                                   mission.updated_at);
        !r) {
      return r;
    }
    if (auto r = upsert_capability_row(handle.conn, mission); !r) return r;
    auto appended = append_audit_event(handle.conn, mission.organization_id.str(), action,
                                       audit_scope("capability", mission.id.str(), mission.name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return mission;
}

StorageResult<void> delete_capability(const DossierHandle& handle, const core::Id& id) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  // The name and the organisation are still read from this record after its rows are deleted,
  // since the audit event needs both.
  const core::Capability* mission = core::find_capability(*bundle, id);
  if (!mission) return std::unexpected(mission_not_found(id));
  // Two levels to test: the outer result says whether the lookup worked, the inner one whether an
  // exercise is running. A failed lookup stops the deletion as well.
  auto running = find_running_exercise(handle, id);
  if (!running) return std::unexpected(running.error());
  if (*running) {
    return std::unexpected(StorageError::msg("suppression refusée : un exercice est en cours sur « " + mission->name +
                                             " ». Terminez-le ou interrompez-le d'abord."));
  }
  return in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = delete_entity_rows(handle.conn, id); !r) return r;
    auto appended = append_audit_event(handle.conn, mission->organization_id.str(), "capability_delete",
                                       audit_scope("capability", id.str(), mission->name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
}

// Changes the dashboard choice alone. The rest of the stored mission is carried over as it is, so
// its dependency and owner are not checked again.
StorageResult<core::Capability> set_capability_selected(const DossierHandle& handle, const core::Id& id,
                                                        bool selected) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const core::Capability* found = core::find_capability(*bundle, id);
  if (!found) return std::unexpected(mission_not_found(id));
  // A copy, so the loaded record stays untouched; the copy is what gets serialised and returned.
  core::Capability mission = *found;
  mission.selected_for_dashboard = selected;
  mission.updated_at = core::now_secs();
  const std::string payload = core::write_capability_json(mission);

  core::JsonValue scope = audit_scope("capability", mission.id.str(), mission.name);
  scope["selected"] = selected;
  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    // The choice is held twice, in the payload and in the `selected` column, so both are updated
    // in the same transaction; with only one of them written they would disagree. Plain updates
    // are enough because the mission was found above.
    if (auto r = execute(handle.conn, "UPDATE entities SET payload_json = ?1, updated_at = ?2 WHERE id = ?3", payload,
                         mission.updated_at, mission.id.str());
        !r) {
      return r;
    }
    if (auto r = execute(handle.conn, "UPDATE capabilities SET selected = ?1 WHERE id = ?2", selected,
                         mission.id.str());
        !r) {
      return r;
    }
    auto appended = append_audit_event(handle.conn, mission.organization_id.str(), "capability_set_selected", scope);
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return mission;
}

// Only reads, so there is no transaction and no audit event. The result is returned by value, as
// the dossier it is derived from ends with the call.
StorageResult<DependencyInput> dependency_groups_of(const DossierHandle& handle, const core::Id& id) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const core::Capability* mission = core::find_capability(*bundle, id);
  if (!mission) return std::unexpected(mission_not_found(id));
  // The way back from the expression that `groups_to_expr` made at the save. The result also
  // carries the `lossy` flag, which `write_dependency_input` passes on to the editor.
  return expr_to_groups(mission->dependency);
}

}  // namespace lumeth::storage
