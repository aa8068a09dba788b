// Creating, opening and renaming dossiers.
//
// A dossier id from outside is checked before it touches the file system:
// "demo" exactly, or an identifier, whose canonical upper-case text names the
// folder. A hostile text such as "../x" is refused with nothing created.
//
// A new dossier is built out of sight, in a staging folder of `dossiers`
// whose name the list never reads: its database, its organisation and, for
// the starter, its content; its connection is then closed, which folds the
// write-ahead journal into the file, and the folder is renamed to the new
// dossier id in one step. A creation that fails, or a process killed while it
// creates, therefore never leaves an empty, unusable entry in the list; the
// staging folder of a killed creation is removed by the next creation or
// listing. The demo's database is built the same way inside the demo folder
// and moved in as a whole file, so that a seeding that fails (a full disk)
// leaves no file behind; the staging folder of a killed seeding is removed
// by the next opening of the demo or listing.
//
// The hold comes before anything touches a dossier. A new dossier's hold is
// its staging folder's lock, which goes with the folder through the rename;
// an opening takes the hold before the database is opened, so that a process
// that will be refused never migrates or reads a dossier held elsewhere.

#include "lumeth/storage/dossiers.hpp"

#include <system_error>

#include "dossiers_internal.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/staging_folder.hpp"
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

// Closes the connection of a database built in a staging folder, folding its
// journal into the file, and makes sure that the file now stands alone.
StorageResult<void> finish_built_file(DossierHandle& handle) {
  if (auto closed = handle.conn.close(); !closed) return closed;
  if (path_exists(handle.dir / (std::string(kDatabaseFileName) + "-wal"))) {
    return std::unexpected(StorageError::msg("le journal du nouveau dossier n'a pas pu être replié dans le fichier"));
  }
  return {};
}

// Writes the demo's database in a staging folder of the demo folder and moves
// the finished file in, under the demo's hold. A file found there all the
// same (one that an older version moved in unheld) is then the demo.
StorageResult<void> build_demo_file(const std::filesystem::path& demo_dir) {
  auto staging = StagingFolder::make(demo_dir, kSeedingPrefix);
  if (!staging) return std::unexpected(staging.error());
  auto handle = create_dossier_db(staging->path());
  if (!handle) return std::unexpected(handle.error());
  if (auto seeded = seed_demo_dossier(*handle); !seeded) return std::unexpected(seeded.error());
  if (auto finished = finish_built_file(*handle); !finished) return finished;
  if (auto moved = staging->move_file_to(kDatabaseFileName, demo_dir / kDatabaseFileName); !moved) {
    if (path_exists(demo_dir / kDatabaseFileName)) return {};
    return moved;
  }
  return {};
}

// The hold to open the dossier of `dir` under: none of its own when the
// caller holds it already.
StorageResult<DossierLock> take_hold(const std::filesystem::path& dir, HeldByCaller held_by_caller) {
  if (held_by_caller != nullptr && held_by_caller(dir)) return DossierLock();
  return DossierLock::take(dir);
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
                                                 std::string_view organization_name, InitOrganizationFn init,
                                                 FillFn fill) {
  if (core::is_blank(organization_name)) return std::unexpected(StorageError::msg(std::string(kNameRequired)));
  const auto dossiers_dir = data_dir / kDossiersFolderName;
  if (auto r = make_dirs(dossiers_dir); !r) return std::unexpected(r.error());
  remove_abandoned_staging(dossiers_dir, kCreatingPrefix);

  const std::string dossier_id = core::new_id().str();
  const auto dir = dossiers_dir / dossier_id;
  StorageResult<void> filled;
  DossierLock hold;
  {
    // Until the rename, every failure leaves with the staging folder removed.
    auto staging = StagingFolder::make(dossiers_dir, kCreatingPrefix);
    if (!staging) return std::unexpected(staging.error());
    auto built = create_dossier_db(staging->path());
    if (!built) return std::unexpected(built.error());
    if (auto org = init(*built, organization_name); !org) return std::unexpected(org.error());
    // A refused step of the content keeps what was stored before it: the
    // dossier is moved into place all the same, and the refusal answered.
    if (fill != nullptr) filled = fill(*built);
    if (auto finished = finish_built_file(*built); !finished) return std::unexpected(finished.error());
    auto moved = staging->move_to(dir);
    if (!moved) return std::unexpected(moved.error());
    hold = std::move(*moved);
  }
  if (!filled) return std::unexpected(filled.error());

  auto handle = open_dossier_db(dir);
  if (!handle) return std::unexpected(handle.error());
  auto summary = read_dossier_summary(*handle, dossier_id);
  if (!summary) return std::unexpected(summary.error());
  return OpenedDossier{std::move(hold), std::move(*handle), std::move(*summary)};
}

}  // namespace detail

StorageResult<OpenedDossier> create_dossier(const std::filesystem::path& data_dir, std::string_view organization_name) {
  return detail::create_dossier_with(data_dir, organization_name, &init_organization, nullptr);
}

StorageResult<OpenedDossier> open_dossier(const std::filesystem::path& data_dir, std::string_view id,
                                          HeldByCaller held_by_caller) {
  if (id == "demo") {
    const auto dir = data_dir / kDemoFolderName;
    if (auto r = make_dirs(dir); !r) return std::unexpected(r.error());
    auto hold = take_hold(dir, held_by_caller);
    if (!hold) return std::unexpected(hold.error());
    remove_abandoned_staging(dir, kSeedingPrefix);
    if (!path_exists(dir / kDatabaseFileName)) {
      if (auto built = build_demo_file(dir); !built) return std::unexpected(built.error());
    }
    // A demo file that an earlier version left without its content is
    // seeded here, in one transaction.
    auto handle = open_dossier_db(dir);
    if (!handle) return std::unexpected(handle.error());
    if (auto seeded = seed_demo_dossier(*handle); !seeded) return std::unexpected(seeded.error());
    auto summary = read_dossier_summary(*handle, "demo");
    if (!summary) return std::unexpected(summary.error());
    return OpenedDossier{std::move(*hold), std::move(*handle), std::move(*summary)};
  }

  auto parsed = core::parse_id(id);
  if (!parsed) return std::unexpected(StorageError::msg("identifiant de dossier invalide : " + std::string(id)));
  const auto dir = data_dir / kDossiersFolderName / parsed->str();
  const auto missing = [&] { return StorageError::msg("dossier introuvable : " + std::string(id)); };
  if (!path_exists(dir / kDatabaseFileName)) return std::unexpected(missing());
  auto hold = take_hold(dir, held_by_caller);
  if (!hold) return std::unexpected(hold.error());
  // Looked for again under the hold: opening makes a missing file.
  if (!path_exists(dir / kDatabaseFileName)) return std::unexpected(missing());
  auto handle = open_dossier_db(dir);
  if (!handle) return std::unexpected(handle.error());
  auto summary = read_dossier_summary(*handle, id);
  if (!summary) return std::unexpected(summary.error());
  return OpenedDossier{std::move(*hold), std::move(*handle), std::move(*summary)};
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

StorageResult<OpenedDossier> open_user_dossier(std::string_view id, HeldByCaller held_by_caller) {
  return open_dossier(user_data_dir(), id, held_by_caller);
}

}  // namespace lumeth::storage
