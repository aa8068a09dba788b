// Creating, opening and renaming dossiers.
//
// A dossier id from outside is checked before it touches the file system:
// "demo" exactly, or an identifier, whose canonical upper-case text names the
// folder. A hostile text such as "../x" is refused with nothing created.
//
// Creation removes its own half-made dossier: when the database file exists
// but the organisation could not be written, the new folder (which this call
// created under a fresh id and which holds nothing of the user's) is deleted
// again, so the list never shows an empty, unusable entry.

#include "lumeth/storage/dossiers.hpp"

#include <system_error>

#include "dossiers_internal.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/whole_dossier.hpp"

namespace lumeth::storage {

namespace {

constexpr std::string_view kNameRequired = "le nom de l'organisation est obligatoire";

StorageResult<void> make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(StorageError::io(ec.message()));
  return {};
}

void remove_half_made(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);  // best effort: the failure to report is the creation's
}

}  // namespace

StorageResult<core::Organization> init_organization(const DossierHandle& handle, std::string_view name) {
  const std::string trimmed = core::trim(name);
  if (trimmed.empty()) return std::unexpected(StorageError::msg(std::string(kNameRequired)));
  {
    auto stmt = Statement::prepare(handle.conn, "SELECT EXISTS(SELECT 1 FROM organizations)");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto row = stmt->step(); !row) return std::unexpected(row.error());
    auto exists = stmt->column_bool(0);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return std::unexpected(StorageError::msg("ce dossier contient déjà une organisation"));
  }

  core::Organization org;
  org.id = core::to_organization_id(core::new_id());
  org.name = trimmed;
  org.created_at = core::now_secs();

  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = execute(handle.conn,
                         "INSERT INTO organizations (id, name, created_at, schema_epoch, creator_role_id, is_demo) "
                         "VALUES (?1, ?2, ?3, 1, NULL, 0)",
                         org.id.str(), org.name, org.created_at);
        !r) {
      return r;
    }
    auto appended =
        append_audit_event(handle.conn, org.id.str(), "dossier_create", audit_scope("organization", org.id.str(), org.name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return org;
}

namespace detail {

StorageResult<OpenedDossier> create_dossier_with(const std::filesystem::path& data_dir,
                                                 std::string_view organization_name, InitOrganizationFn init) {
  if (core::is_blank(organization_name)) return std::unexpected(StorageError::msg(std::string(kNameRequired)));
  if (auto r = make_dirs(data_dir / kDossiersFolderName); !r) return std::unexpected(r.error());

  const std::string dossier_id = core::new_id().str();
  const auto dir = data_dir / kDossiersFolderName / dossier_id;
  // Only a folder made by this call may be removed on failure.
  const bool fresh = !path_exists(dir);

  auto handle = create_dossier_db(dir);
  if (!handle) {
    if (fresh && path_exists(dir)) remove_half_made(dir);
    return std::unexpected(handle.error());
  }
  if (auto org = init(*handle, organization_name); !org) {
    handle->conn = Connection();
    if (fresh) remove_half_made(dir);
    return std::unexpected(org.error());
  }
  auto summary = read_dossier_summary(*handle, dossier_id);
  if (!summary) return std::unexpected(summary.error());
  return OpenedDossier{std::move(*handle), std::move(*summary)};
}

}  // namespace detail

StorageResult<OpenedDossier> create_dossier(const std::filesystem::path& data_dir, std::string_view organization_name) {
  return detail::create_dossier_with(data_dir, organization_name, &init_organization);
}

StorageResult<OpenedDossier> open_dossier(const std::filesystem::path& data_dir, std::string_view id) {
  if (id == "demo") {
    const auto dir = data_dir / kDemoFolderName;
    if (auto r = make_dirs(dir); !r) return std::unexpected(r.error());
    auto handle = open_or_create_dossier_db(dir);
    if (!handle) return std::unexpected(handle.error());
    if (auto seeded = seed_demo_dossier(*handle); !seeded) return std::unexpected(seeded.error());
    auto summary = read_dossier_summary(*handle, "demo");
    if (!summary) return std::unexpected(summary.error());
    return OpenedDossier{std::move(*handle), std::move(*summary)};
  }

  auto parsed = core::parse_id(id);
  if (!parsed) return std::unexpected(StorageError::msg("identifiant de dossier invalide : " + std::string(id)));
  const auto dir = data_dir / kDossiersFolderName / parsed->str();
  if (!path_exists(dir / kDatabaseFileName)) {
    return std::unexpected(StorageError::msg("dossier introuvable : " + std::string(id)));
  }
  auto handle = open_dossier_db(dir);
  if (!handle) return std::unexpected(handle.error());
  auto summary = read_dossier_summary(*handle, id);
  if (!summary) return std::unexpected(summary.error());
  return OpenedDossier{std::move(*handle), std::move(*summary)};
}

StorageResult<core::Organization> rename_dossier(const DossierHandle& handle, std::string_view organization_name) {
  const std::string trimmed = core::trim(organization_name);
  if (trimmed.empty()) return std::unexpected(StorageError::msg(std::string(kNameRequired)));
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  core::Organization org = std::move(bundle->organization);
  if (org.is_demo) {
    return std::unexpected(StorageError::msg("le dossier de démonstration Atelier Corlis ne se renomme pas"));
  }
  org.name = trimmed;
  auto written = in_transaction(handle.conn, [&]() -> StorageResult<void> {
    if (auto r = execute(handle.conn, "UPDATE organizations SET name = ?1 WHERE id = ?2", org.name, org.id.str()); !r) {
      return r;
    }
    auto appended =
        append_audit_event(handle.conn, org.id.str(), "dossier_rename", audit_scope("organization", org.id.str(), org.name));
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
  if (!written) return std::unexpected(written.error());
  return org;
}

StorageResult<OpenedDossier> create_user_dossier(std::string_view organization_name) {
  return create_dossier(user_data_dir(), organization_name);
}

StorageResult<OpenedDossier> open_user_dossier(std::string_view id) { return open_dossier(user_data_dir(), id); }

}  // namespace lumeth::storage
