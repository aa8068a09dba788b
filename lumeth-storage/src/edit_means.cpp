// Means edits: roles, know-how, digital assets, technical dependencies and
// documents, created or updated from the editor's input.
//
// The role is the one means that points to others: its required accesses
// (means or sources, never a mission or a proof, repeats dropped) and its
// relay (another role). It also carries the organisation's creator mark,
// which lives in `organizations`.`creator_role_id` and is written in the
// role's own transaction. The other four share one path and differ only in
// how their record is built. Records of means carry no times: the element
// row keeps the creation time it was first written with.

#include "lumeth/storage/edit.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lumeth/core/text.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"

namespace lumeth::storage {

namespace {

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> trimmed_optional(const std::optional<std::string>& text) {
  // Absent and blank text come out alike: "  " gives none, and " x " gives "x".
  if (!text) return std::nullopt;
  std::string trimmed = core::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Turns the texts of the input into ids, in input order, and stops at the first one refused. The
// caller must have settled the role's own id before, since the self-reference test compares
// against it.
StorageResult<std::vector<core::Id>> required_access(const core::Bundle& bundle, const core::Id& role_id,
                                                     const std::vector<std::string>& texts) {
  std::vector<core::Id> out;
  for (const auto& text : texts) {
    auto id = parse_input_id(core::trim(text));
    if (!id) return std::unexpected(id.error());
    // This test stands before the lookup in the dossier, so a role that names itself gets this
    // message whether or not it is already stored.
    if (*id == role_id) return std::unexpected(StorageError::msg("un rôle ne peut pas être son propre accès requis"));
    const auto kind = core::entity_kind_of(bundle, *id);
    if (!kind) return std::unexpected(StorageError::msg("accès requis : entité introuvable (" + id->str() + ")"));
    // The refusal works by exclusion: every kind other than these two is accepted, so a kind added
    // to the enumeration passes until it is named here.
    if (*kind == core::EntityKind::Capability || *kind == core::EntityKind::Proof) {
      return std::unexpected(
          StorageError::msg("accès requis : « " + core::label_of(bundle, *id) + " » n'est pas un moyen"));
    }
    // Parsed ids are compared, not the texts, so the same id with and without surrounding spaces
    // counts once. The first occurrence keeps its place. Repeats are dropped only after the
    // checks.
    if (std::find(out.begin(), out.end(), *id) == out.end()) out.push_back(std::move(*id));
  }
  return out;
}

// There are three outcomes to tell apart: an error, a success that holds no relay, and a success
// that holds one. A caller has to test the result first and the optional inside it second.
StorageResult<std::optional<core::Id>> identified_relay(const core::Bundle& bundle, const core::Id& role_id,
                                                        const std::optional<std::string>& text) {
  if (!text || core::is_blank(*text)) return std::optional<core::Id>{};
  auto id = parse_input_id(core::trim(*text));
  if (!id) return std::unexpected(id.error());
  if (*id == role_id) return std::unexpected(StorageError::msg("un rôle ne peut pas être son propre relais"));
  // The label is handed over for the failure text, so that the user can tell which field named the
  // wrong element.
  if (auto r = require_role_id(bundle, *id, "relais identifié"); !r) return std::unexpected(r.error());
  return std::optional<core::Id>{std::move(*id)};
}

// The action name is built from the text of the kind, so changing that text also changes the names
// of later audit events.
std::string upsert_action(core::EntityKind kind, bool created) {
  return std::string(entity_kind_text(kind)) + (created ? "_create" : "_update");
}

// The times of a means' element row: the stored creation time, else now.
struct RowTimes {
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The clock is read once, so a new element gets the same time twice. For one stored at 100 and
// saved again at 500 the result is 100 and 500. A failed lookup is returned as an error and not
// taken for a new element, which would replace the creation time.
StorageResult<RowTimes> row_times(const Connection& conn, const core::Id& id) {
  const std::int64_t now = core::now_secs();
  auto stored = existing_created_at(conn, id);
  if (!stored) return std::unexpected(stored.error());
  return RowTimes{stored->value_or(now), now};
}

// On a conflict only the responsibility and the relay are replaced; the organisation of an
// existing row stays as first written. The other fields of a role are kept in the payload of its
// element row, and the creator mark is not set here.
StorageResult<void> upsert_role_row(const Connection& conn, const core::Role& role) {
  std::optional<std::string> relay;
  if (role.identified_relay) relay = role.identified_relay->str();
  return execute(conn,
                 "INSERT INTO roles (id, organization_id, responsibility, identified_relay_id) "
                 "VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(id) DO UPDATE SET responsibility = excluded.responsibility, "
                 "identified_relay_id = excluded.identified_relay_id",
                 role.id.str(), role.organization_id.str(), role.responsibility, relay);
}

// The path of the means without mirror rows: load, required name, id, then
// the record from `build` (which gets the trimmed name, the id and the
// organisation), its row and its audit event.
template <class Record, class Input, class Build>
StorageResult<Record> upsert_plain_means(const DossierHandle& handle, const Input& input, core::EntityKind kind,
                                         std::string_view name_label, Build build) {
  // Loading, checks and serialisation all come before the transaction, so a refused input ends the
  // call before either write is tried. The order of the checks decides which failure the user sees
  // when there are several: the name comes before the id.
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  auto name = require_text(input.name, name_label);
  if (!name) return std::unexpected(name.error());
  // Gives both the id to write under and whether the element is new; the second decides the name
  // of the audit action.
  auto target = resolve_upsert_id(*bundle, input.id, kind);
  if (!target) return std::unexpected(target.error());

  Record record;
  record.id = target->id;
  record.organization_id = bundle->organization.id;
  record.name = std::move(*name);
  // `build` runs after the shared fields are set and before the payload is made. A field filled in
  // later would be in the returned record but not in the stored JSON.
  build(record);
  auto times = row_times(handle.conn, record.id);
  if (!times) return std::unexpected(times.error());
  const std::string payload = core::write_json(record);

  // The element row and its audit event are written in the same transaction. A failure of either
  // is returned from the body and then to the caller, so an edit is not reported as saved when its
  // audit event failed.
  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = upsert_entity_row(handle.conn, record.id.str(), record.organization_id.str(), kind, record.name,
                                   payload, times->created_at, times->updated_at);
        !r) {
      return r;
    }
    auto appended = append_audit_event(handle.conn, record.organization_id.str(), upsert_action(kind, target->created),
                                       audit_scope(entity_kind_text(kind), record.id.str(), record.name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return record;
}

}  // namespace

// A role has a path of its own because it needs more than `upsert_plain_means` offers: references
// to check, a row in `roles`, and the creator mark. The id is resolved before the accesses and the
// relay, since both are compared with it.
StorageResult<core::Role> upsert_role(const DossierHandle& handle, const RoleInput& input) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  auto name = require_text(input.display_name, "nom du rôle");
  if (!name) return std::unexpected(name.error());
  auto target = resolve_upsert_id(*bundle, input.id, core::EntityKind::Role);
  if (!target) return std::unexpected(target.error());
  auto access = required_access(*bundle, target->id, input.required_access);
  if (!access) return std::unexpected(access.error());
  auto relay = identified_relay(*bundle, target->id, input.identified_relay);
  if (!relay) return std::unexpected(relay.error());

  core::Role role;
  role.id = target->id;
  role.organization_id = bundle->organization.id;
  role.display_name = std::move(*name);
  role.responsibility = core::trim(input.responsibility);
  role.required_access = std::move(*access);
  role.identified_relay = std::move(*relay);
  // The input has no field for the observed takeover, so it is copied from the stored role;
  // otherwise each save from the editor would drop it from the payload. A new role finds no match
  // and keeps the default.
  for (const auto& stored : bundle->roles) {
    if (stored.id == role.id) {
      role.observed_takeover = stored.observed_takeover;
      break;
    }
  }
  role.availability = input.availability;
  auto times = row_times(handle.conn, role.id);
  if (!times) return std::unexpected(times.error());
  // Serialised only now that every field is set, the copied takeover included.
  const std::string payload = core::write_role_json(role);

  const core::Organization& org = bundle->organization;
  // Taken from the dossier as loaded, before any write. An organisation without a creator compares
  // unequal to every role.
  const bool was_creator = org.creator_role_id == role.id;
  core::JsonValue scope = audit_scope("role", role.id.str(), role.display_name);
  // The flag is added to the event's scope as it was sent, whether or not it changes anything.
  scope["is_creator"] = input.is_creator;

  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = upsert_entity_row(handle.conn, role.id.str(), role.organization_id.str(), core::EntityKind::Role,
                                   role.display_name, payload, times->created_at, times->updated_at);
        !r) {
      return r;
    }
    if (auto r = upsert_role_row(handle.conn, role); !r) return r;
    // The organisation has one creator column, so marking a role takes the mark from whichever
    // role held it. Say A is the creator: saving B with the mark moves it to B, saving B without
    // it leaves A in place, and saving A without it clears the column.
    if (input.is_creator) {
      if (auto r = execute(handle.conn, "UPDATE organizations SET creator_role_id = ?1 WHERE id = ?2", role.id.str(),
                           org.id.str());
          !r) {
        return r;
      }
    } else if (was_creator) {
      // Reached only when this role held the mark. Clearing without that condition would let the
      // save of any ordinary role remove the creator.
      if (auto r = execute(handle.conn, "UPDATE organizations SET creator_role_id = NULL WHERE id = ?1", org.id.str());
          !r) {
        return r;
      }
    }
    auto appended = append_audit_event(handle.conn, role.organization_id.str(),
                                       upsert_action(core::EntityKind::Role, target->created), scope);
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return role;
}

// The lambda refers to the input by reference, which holds because `upsert_plain_means` calls it
// before returning. Only the name has to be filled; the other texts are trimmed and may end up
// empty.
StorageResult<core::KnowHow> upsert_know_how(const DossierHandle& handle, const KnowHowInput& input) {
  return upsert_plain_means<core::KnowHow>(handle, input, core::EntityKind::KnowHow, "nom du savoir-faire",
                                           [&](core::KnowHow& k) {
                                             k.method = core::trim(input.method);
                                             k.decisions = core::trim(input.decisions);
                                             k.exceptions = core::trim(input.exceptions);
                                             k.examples = core::trim(input.examples);
                                             k.conditions_of_use = core::trim(input.conditions_of_use);
                                             k.availability = input.availability;
                                           });
}

// As with know-how, the input replaces the stored record: a field missing from the JSON arrives
// with its default and overwrites the former value.
StorageResult<core::DigitalAsset> upsert_digital_asset(const DossierHandle& handle, const DigitalAssetInput& input) {
  return upsert_plain_means<core::DigitalAsset>(handle, input, core::EntityKind::DigitalAsset, "nom de l'actif",
                                                [&](core::DigitalAsset& a) {
                                                  a.kind = core::trim(input.kind);
                                                  a.locator = core::trim(input.locator);
                                                  a.version = core::trim(input.version);
                                                  a.availability = input.availability;
                                                });
}

StorageResult<core::TechnicalDependency> upsert_technical_dependency(const DossierHandle& handle,
                                                                     const TechnicalDependencyInput& input) {
  return upsert_plain_means<core::TechnicalDependency>(
      handle, input, core::EntityKind::TechnicalDependency, "nom de la dépendance", [&](core::TechnicalDependency& t) {
        t.service_or_machine_or_vendor = core::trim(input.service_or_machine_or_vendor);
        // These two are optional in the record, so blank text becomes none, whereas the trimmed
        // text above stays as an empty string.
        t.licence = trimmed_optional(input.licence);
        t.authorization_note = trimmed_optional(input.authorization_note);
        t.critical = input.critical;
        t.availability = input.availability;
      });
}

StorageResult<core::Document> upsert_document(const DossierHandle& handle, const DocumentInput& input) {
  return upsert_plain_means<core::Document>(handle, input, core::EntityKind::Document, "nom du document",
                                            [&](core::Document& d) {
                                              // Trimmed before it is hashed, so spaces around the
                                              // locator do not alter the hash. With an empty
                                              // locator the hash keeps its default.
                                              d.locator = core::trim(input.locator);
                                              // The hash of the locator text itself, not of a file it may name.
                                              if (!d.locator.empty()) d.content_hash = core::content_hash_str(d.locator);
                                              d.availability = input.availability;
                                            });
}

}  // namespace lumeth::storage
