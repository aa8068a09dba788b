#pragma once

// A folder in which a new dossier file is built out of sight, then moved into
// place with one rename, so that a process killed in the middle leaves no
// half-made dossier where the list looks. Its name, "." followed by a prefix,
// "-" and a fresh identifier, is never read as a dossier id.
//
// The building process holds the folder's dossier lock (its `dossier.lock`,
// see dossier_lock.hpp) for as long as it builds; renaming the folder into
// place hands that lock over as the new dossier's hold, so that no other
// process can take the dossier between its making and its first use.
// Leftovers of a killed build are removed by the next caller of
// `remove_abandoned_staging`, which removes only the folders whose lock it
// can take: never those of a build still running in another process.

#include <filesystem>
#include <string_view>

#include "lumeth/storage/dossier_lock.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

inline constexpr std::string_view kCreatingPrefix = "creating";
inline constexpr std::string_view kSeedingPrefix = "seeding";

class StagingFolder {
 public:
  // A new locked folder `parent/.{prefix}-{id}`; `parent` must exist.
  static StorageResult<StagingFolder> make(const std::filesystem::path& parent, std::string_view prefix);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  // Removes the folder with what it holds, unless it was moved into place.
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }

  // Renames the folder to `target`, a fresh name that must not exist yet, and
  // answers the folder's lock, now the hold on `target`; from then on the
  // folder is no longer removed.
  StorageResult<DossierLock> move_to(const std::filesystem::path& target);
  // Renames the file `name` of the folder to `target`. Fails with `Io`
  // (EEXIST) when `target` exists: nothing is ever replaced. The caller holds
  // the lock under which alone a file is put at `target` (the demo's hold):
  // where the file system refuses both rename flags and hard links, the move
  // is a plain rename after a check that `target` is absent.
  StorageResult<void> move_file_to(std::string_view name, const std::filesystem::path& target);

 private:
  StagingFolder(std::filesystem::path path, DossierLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  // Empty once the folder was moved into place.
  DossierLock lock_;
};

// Removes the folders `parent/.{prefix}-*` left by builds that ended without
// finishing. Best effort: a folder that cannot be read or removed stays.
void remove_abandoned_staging(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace lumeth::storage
