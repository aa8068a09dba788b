// Staging folders. The builder makes the folder, opens it and locks it; a
// cleaner may lock and remove it in between, so the builder checks, once it
// has the lock, that the name still leads to the folder it locked, and makes
// another one when it does not. The cleaner checks the same before removing,
// so that a folder renamed into place by its builder meanwhile is never
// touched. After a rename the parent folder is synced, so that the new name
// outlives a crash of the machine as well as one of the process.

#include "lumeth/storage/staging_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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

}  // namespace

StorageResult<StagingFolder> StagingFolder::make(const std::filesystem::path& parent, std::string_view prefix) {
  for (int attempt = 1;; ++attempt) {
    auto path = parent / (staging_name_start(prefix) + core::new_id().str());
    if (::mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST && attempt < kStagingAttempts) continue;
      return std::unexpected(io_error(errno));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT && attempt < kStagingAttempts) continue;  // a cleaner removed it already
      return std::unexpected(io_error(err));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      // A cleaner holds it: it will not be ours.
      if (err == EWOULDBLOCK && attempt < kStagingAttempts) continue;
      return std::unexpected(io_error(err));
    }
    if (!same_file(fd, path)) {
      // A cleaner removed it between our making and our lock.
      ::close(fd);
      if (attempt < kStagingAttempts) continue;
      return std::unexpected(io_error(ENOENT));
    }
    return StagingFolder(std::move(path), fd);
  }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), moved_(std::exchange(other.moved_, true)) {}

StagingFolder::~StagingFolder() {
  if (fd_ < 0) return;
  if (!moved_) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ::close(fd_);
}

StorageResult<void> StagingFolder::move_to(const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(io_error(errno));
  }
  moved_ = true;
  sync_folder(target.parent_path());
  return {};
}

StorageResult<void> StagingFolder::move_file_to(std::string_view name, const std::filesystem::path& target) {
  const auto source = path_ / std::string(name);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(io_error(errno));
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path)) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    ::close(fd);
  }
}

}  // namespace lumeth::storage
