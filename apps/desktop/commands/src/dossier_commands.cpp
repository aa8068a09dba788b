// Dossier commands. Opening and creating do their file work outside the
// session lock and take it only to install the result, so a failure leaves
// the dossier open before untouched; renaming works on the open dossier and
// answers its refreshed summary.
//
// The status with no dossier open looks into the demo file on its own short
// connection, and drops any failure there: the home screen only wants to
// know whether an exercise waits in the demo.

#include "dossier_commands.hpp"

#include <algorithm>

#include "forms.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/storage/dossiers.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/summary.hpp"
#include "session.hpp"

namespace lumeth::desktop {

namespace {

// Whether the demo dossier holds an exercise run in progress; false whenever
// its file is missing or cannot be read. The connection closes on return.
bool demo_in_progress(const std::filesystem::path& demo_dir) {
  if (!storage::path_exists(demo_dir / storage::kDatabaseFileName)) return false;
  auto handle = storage::open_dossier_db(demo_dir);
  if (!handle) return false;
  auto sessions = storage::list_exercises(*handle);
  if (!sessions) return false;
  return std::ranges::any_of(
      *sessions, [](const core::ExerciseSession& s) { return s.run.state == core::ExerciseRunState::InProgress; });
}

// Installs a dossier just created and answers its summary.
Answer install_created(storage::StorageResult<storage::OpenedDossier>&& created) {
  auto opened = from_storage(std::move(created));
  if (!opened) return std::unexpected(std::move(opened.error()));
  const storage::DossierSummary summary = opened->summary;
  if (auto installed = install_open_dossier(std::move(*opened)); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  return answer(summary);
}

}  // namespace

Answer dossier_status() {
  const auto demo_dir = storage::demo_dossier_dir();
  auto current = open_dossier_summary();
  if (!current) return std::unexpected(std::move(current.error()));

  DossierStatus status;
  if (*current) {
    status.path = (*current)->path;
    status.in_progress = (*current)->in_progress;
  } else {
    status.path = storage::display_path(demo_dir);
    status.in_progress = demo_in_progress(demo_dir);
  }
  status.demo_exists = storage::path_exists(demo_dir / storage::kDatabaseFileName);
  status.current = std::move(*current);
  return answer(status);
}

Answer dossier_list() {
  auto dossiers = from_storage(storage::list_user_dossiers());
  if (!dossiers) return std::unexpected(std::move(dossiers.error()));
  return answer(*dossiers);
}

Answer dossier_create(const std::string& organization_name) {
  return install_created(storage::create_user_dossier(organization_name));
}

Answer dossier_create_tpe_starter(const std::string& organization_name) {
  return install_created(storage::create_user_starter_dossier(organization_name));
}

Answer dossier_open(const std::string& id) {
  auto opened = from_storage(storage::open_user_dossier(core::trim(id), &holds_open_dossier));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // A dossier that does not load is not installed; its connection closes
  // and its hold is released here.
  auto bundle = from_storage(storage::load_dossier(opened->handle));
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  if (auto installed = install_open_dossier(std::move(*opened)); !installed) {
    return std::unexpected(std::move(installed.error()));
  }
  return answer(*bundle);
}

Answer demo_open() { return dossier_open("demo"); }

Answer dossier_close() {
  if (auto closed = close_open_dossier(); !closed) return std::unexpected(std::move(closed.error()));
  return null_answer();
}

Answer dossier_rename(const std::string& organization_name) {
  auto renamed = with_open_dossier([&](OpenDossier& open) -> Step<void> {
    auto org = from_storage(storage::rename_dossier(open.handle, organization_name));
    if (!org) return std::unexpected(std::move(org.error()));
    return {};
  });
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  // The answer is the summary read after the rename, with its new name.
  auto summary = refresh_open_summary();
  if (!summary) return std::unexpected(std::move(summary.error()));
  return answer(*summary);
}

}  // namespace lumeth::desktop
