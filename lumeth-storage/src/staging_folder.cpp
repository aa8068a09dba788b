// Staging folders. The lock of a staging folder is a dossier lock on the
// folder (its file `dossier.lock`), so that it works where flock needs a file
// open for writing, and so that it becomes the new dossier's hold when the
// folder is renamed into place: the lock stays with the open file.
//
// The builder makes the folder and takes its lock; a cleaner may lock and
// remove it in between, so the builder makes another one when a cleaner
// holds the folder's lock or the folder is gone. Any other failure to take
// the lock (no inode for the lock file, no descriptor to open it) is
// answered, and the folder, still empty and known to nobody else by its
// name, is removed at once. The cleaner, once it has a lock, checks that the
// folder's name still leads to the file it locked before removing, so that a
// folder renamed into place by its builder meanwhile is never touched; it
// moves the folder to a name no builder uses, and removes it there. A folder
// left under that name is gathered like any other. A folder in which the
// cleaner cannot make a lock file (no inode to spare) is removed only when
// it is empty: its builder has not locked it yet, and finds it gone, or was
// killed before it could.
// After a rename the parent folder is synced, so that the new name outlives
// a crash of the machine as well as one of the process.

#include "lumeth/storage/staging_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_ops.hpp"
#include "lumeth/core/ids.hpp"

namespace lumeth::storage {

namespace {

using detail::io_error;
using detail::same_file;
using detail::sync_folder;

// A folder name that a cleaner keeps taking (locked or removed between our
// making and our locking) is given up after this many fresh names.
constexpr int kStagingAttempts = 8;

std::string staging_name_start(std::string_view prefix) { return "." + std::string(prefix) + "-"; }

// Removes a staging folder whose lock is held here, lock file included,
// while still locked, as every holder does; then drops the lock with
// `unlock` and removes what is left. An NFS or FUSE file system keeps a file
// removed while open under a hidden name in the folder until it is closed,
// so the folder itself can go only then. No builder ever makes its folder
// under `path` again: a builder's name is fresh, and a cleaner moves the
// folder to a name of its own first. So finishing unlocked loses nothing.
template <class Unlock>
void remove_locked_folder(const std::filesystem::path& path, Unlock unlock) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  unlock();
  if (std::filesystem::exists(path, ignored)) std::filesystem::remove_all(path, ignored);
}

}  // namespace

StorageResult<StagingFolder> StagingFolder::make(const std::filesystem::path& parent, std::string_view prefix) {
  for (int attempt = 1;; ++attempt) {
    auto path = parent / (staging_name_start(prefix) + core::new_id().str());
    if (::mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST && attempt < kStagingAttempts) continue;
      return std::unexpected(io_error(errno));
    }
    auto lock = DossierLock::try_take(path);
    if (lock) return StagingFolder(std::move(path), std::move(*lock));
    // A cleaner that took the folder first holds it or removed it already:
    // it will not be ours (a folder removed by another NFS client answers
    // ESTALE). Otherwise the folder cannot be locked at all.
    const int err = lock.error();
    const bool taken_by_cleaner = err == EWOULDBLOCK || err == ENOENT || err == ESTALE;
    if (!taken_by_cleaner && ::rmdir(path.c_str()) != 0) {
      // The lock file was made before the lock failed: it goes too.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    if (!taken_by_cleaner || attempt >= kStagingAttempts) return std::unexpected(lock_refusal(path, err));
  }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {}

StagingFolder::~StagingFolder() {
  if (!lock_) return;
  remove_locked_folder(path_, [this] { lock_.release(); });
}

StorageResult<DossierLock> StagingFolder::move_to(const std::filesystem::path& target) {
  if (const int err = detail::rename_folder_to_fresh_name(path_, target); err != 0) {
    return std::unexpected(io_error(err));
  }
  sync_folder(target.parent_path());
  DossierLock hold = std::move(lock_);
  if (!hold.follow_rename(target)) return std::unexpected(io_error(ENOENT));
  return hold;
}

StorageResult<void> StagingFolder::move_file_to(std::string_view name, const std::filesystem::path& target) {
  if (const int err = detail::move_file_without_replacing(path_ / std::string(name), target); err != 0) {
    return std::unexpected(io_error(err));
  }
  sync_folder(target.parent_path());
  return {};
}

void remove_abandoned_staging(const std::filesystem::path& parent, std::string_view prefix) {
  const std::string start = staging_name_start(prefix);
  // The names are gathered first: the folder is not changed while it is read.
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  std::filesystem::directory_iterator it(parent, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().native().starts_with(start)) candidates.push_back(it->path());
  }
  for (const auto& path : candidates) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    // A folder left before its lock file was made gets one here, so that a
    // builder making it at this moment and this cleaner meet on one file.
    const auto lock_path = path / kLockFileName;
    int err = 0;
    detail::Fd lock{detail::open_locked(lock_path, /*create=*/true, err)};
    if (lock.fd < 0 && err != EWOULDBLOCK && err != detail::kNotRegularFile) {
      // No lock file can be made here: only an empty folder goes, which
      // rmdir alone removes.
      ::rmdir(path.c_str());
      continue;
    }
    if (lock.fd < 0 || !same_file(lock.fd, lock_path)) continue;
    // Under the lock, the folder leaves its name first: a builder that made
    // it and has not locked it yet then finds no folder to lock there, where
    // it could otherwise make a new lock file beside the hidden one.
    const auto doomed = parent / (start + "removed-" + core::new_id().str());
    if (detail::rename_folder_to_fresh_name(path, doomed) != 0) continue;
    remove_locked_folder(doomed, [&lock] { ::close(lock.release()); });
  }
}

}  // namespace lumeth::storage
