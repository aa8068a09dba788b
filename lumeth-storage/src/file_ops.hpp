#pragma once

// The few file-system steps that storage takes below std::filesystem, where
// it needs descriptors: locks, syncs and identity checks. Shared by the
// exports, the staging folders and the dossier lock.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "lumeth/storage/error.hpp"

namespace lumeth::storage::detail {

inline StorageError io_error(int err) { return StorageError::io(std::generic_category().message(err)); }

// Closes a descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Whether `path` still names the file open as `fd` (same device and inode);
// a link at `path` is not followed.
inline bool same_file(int fd, const std::filesystem::path& path) {
  struct stat held{};
  struct stat named{};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Syncs a folder after a rename in it, so that the new name outlives a crash
// of the machine; the rename is done either way, so a folder that cannot be
// synced changes nothing more.
inline void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace lumeth::storage::detail
