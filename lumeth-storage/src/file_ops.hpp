#pragma once

// The few file-system steps that storage takes below std::filesystem, where
// it needs descriptors: locks, syncs, identity checks and renames that never
// replace. Shared by the exports, the staging folders and the dossier lock.
//
// They keep to what works on local and network file systems alike. The NFS
// client emulates flock as a whole-file fcntl lock, and an exclusive one
// needs a descriptor open for writing, so every lock is taken on a regular
// file opened for reading and writing, never on a folder. That client also
// refuses rename flags, as FUSE file systems may, so a rename that must not
// replace falls back on steps that keep that guarantee; where hard links are
// refused too (VirtualBox shared folders, several FUSE back ends), a file is
// moved by a plain rename under a hold of the caller's. Nothing here opens a
// file in a way that can block: a FIFO left in the data folder under one of
// our names is opened without waiting and then refused by its type.

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// A descriptor of the regular file at `path`, open for reading and writing
// and locked exclusively (flock, without waiting), or -1 with `err` set:
// EWOULDBLOCK when another open file holds the lock, ENOENT when the path's
// folder is gone, kNotRegularFile when the path is a link, a folder, a FIFO
// or anything else that is not a regular file. `create` makes a missing
// file. Whether the path still names the locked file is the caller's check.
inline constexpr int kNotRegularFile = ENODEV;

inline int open_locked(const std::filesystem::path& path, bool create, int& err) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    err = errno;
    // A link (O_NOFOLLOW), a folder, or a socket or device without a reader.
    if (err == ELOOP || err == EISDIR || err == ENXIO || err == ENODEV) err = kNotRegularFile;
    return -1;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    err = kNotRegularFile;
    ::close(fd);
    return -1;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Renames the folder `from` to `to`, a fresh name that must not exist.
// Without rename flags (NFS, FUSE), `to` is checked absent first and then
// renamed plainly: a plain rename of a folder replaces only an empty folder,
// and no one else makes a folder of a name just drawn at random. 0 or an
// errno.
inline int rename_folder_to_fresh_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat existing{};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether link(2) failed because the file system makes no second name for a
// file: EPERM is its answer where hard links are not supported, FUSE and
// network back ends also answer EOPNOTSUPP or ENOSYS, and EMLINK, for a file
// that has a single name, means that one name is all it may have.
inline bool hard_links_refused(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// Moves the file `from` to `to`, failing with EEXIST when `to` exists: never
// a replacement. Without rename flags, a hard link at `to` (which fails on an
// existing name) and then the removal of `from`. Where hard links are refused
// as well, `to` is checked absent and `from` renamed plainly: the caller
// holds the lock under which alone a file is put at `to`, so that nobody
// makes one there between the check and the rename. 0 or an errno.
inline int move_file_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());  // a leftover name here goes with its staging folder
    return 0;
  }
  if (!hard_links_refused(errno)) return errno;
  struct stat existing{};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace lumeth::storage::detail
