// The hold on a dossier. Removing the lock file on release opens a race that
// the taker closes: a second process may have opened the file just before it
// was removed and then lock the removed file. So the taker, once it has the
// lock, checks that the path still names the file it locked (same device and
// inode); when it does not, it starts again on the file now at the path. The
// holder removes the file before it drops the lock, so whoever gets the lock
// on a removed file always sees it.
//
// The lock file is opened for writing and without waiting (file_ops.hpp), so
// the hold works on network file systems and a FIFO under its name cannot
// stop the program; a lock file that is not a regular file, or that the user
// may not write, is refused with a text that names it.

#include "lumeth/storage/dossier_lock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "file_ops.hpp"
#include "lumeth/storage/paths.hpp"

namespace lumeth::storage {

using detail::io_error;

StorageError lock_refusal(const std::filesystem::path& dir, int err) {
  const auto path = dir / kLockFileName;
  const auto naming = [&](std::string_view text) { return StorageError::msg(std::string(text) + display_path(path)); };
  if (err == EWOULDBLOCK) return StorageError::msg(std::string(kDossierHeldText));
  if (err == detail::kNotRegularFile) return naming(kUnusableLockFileText);
  if (err == EACCES || err == EPERM) return naming(kLockFileNotWritableText);
  if (err == EROFS) return naming(kLockFileOnReadOnlyMediumText);
  return io_error(err);
}

StorageResult<DossierLock> DossierLock::take(const std::filesystem::path& dir) {
  auto lock = try_take(dir);
  if (!lock) return std::unexpected(lock_refusal(dir, lock.error()));
  return std::move(*lock);
}

std::expected<DossierLock, int> DossierLock::try_take(const std::filesystem::path& dir) {
  const auto path = dir / kLockFileName;
  while (true) {
    int err = 0;
    const int fd = detail::open_locked(path, /*create=*/true, err);
    if (fd < 0) return std::unexpected(err);
    struct stat locked{};
    if (::fstat(fd, &locked) != 0) {
      const int fstat_err = errno;
      ::close(fd);
      return std::unexpected(fstat_err);
    }
    if (!detail::same_file(fd, path)) {
      // The holder before removed the file between our open and our lock.
      ::close(fd);
      continue;
    }
    DossierLock lock;
    lock.fd_ = fd;
    lock.path_ = path;
    lock.dev_ = locked.st_dev;
    lock.ino_ = locked.st_ino;
    return lock;
  }
}

DossierLock& DossierLock::operator=(DossierLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

bool DossierLock::holds(const std::filesystem::path& dir) const {
  if (fd_ < 0) return false;
  struct stat named{};
  if (::lstat((dir / kLockFileName).c_str(), &named) != 0) return false;
  return named.st_dev == dev_ && named.st_ino == ino_;
}

bool DossierLock::follow_rename(const std::filesystem::path& dir) {
  if (!holds(dir)) return false;
  path_ = dir / kLockFileName;
  return true;
}

void DossierLock::release() {
  if (fd_ < 0) return;
  // Only the file this hold locked: one made anew at the path by another
  // holder stays. Best effort: a file left behind only costs a stat at the
  // next taking.
  if (holds(path_.parent_path())) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace lumeth::storage
