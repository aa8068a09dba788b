#pragma once

// The hold of one process on one dossier: an advisory lock (flock) on the
// file `dossier.lock` in the dossier's folder. A dossier held by one process
// cannot be held by another, so two windows never write over each other's
// changes. The kernel drops the lock when the process ends, however it ends,
// so a killed holder never leaves its dossier locked; a clean release also
// removes the file, so that the folder holds its database alone.
//
// The lock is on a file of its own and never on `dossier.sqlite`: SQLite
// keeps POSIX locks on the database, and closing any descriptor of that file
// would drop them.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

inline constexpr const char* kLockFileName = "dossier.lock";
inline constexpr std::string_view kDossierHeldText =
    "Ce dossier est déjà ouvert dans une autre fenêtre d’Orvane Lumeth.";
// Followed by the lock file's path: a link, a folder, a FIFO or anything but
// a regular file stands at that name.
inline constexpr std::string_view kUnusableLockFileText =
    "Le fichier de verrou de ce dossier n’est pas utilisable : ";
// Followed by the lock file's path: the user may not write in the dossier's
// folder (a folder of another owner, one copied without its write rights),
// or may not write that file.
inline constexpr std::string_view kLockFileNotWritableText =
    "Le fichier de verrou de ce dossier ne peut pas être créé, l’écriture y est refusée : ";
// Followed by the lock file's path: the dossier is on a medium mounted read-only.
inline constexpr std::string_view kLockFileOnReadOnlyMediumText =
    "Le fichier de verrou de ce dossier ne peut pas être créé, le support est en lecture seule : ";

class DossierLock {
 public:
  // Takes the hold on the dossier folder `dir`, creating its lock file. Fails
  // with the refusal of `lock_refusal`.
  static StorageResult<DossierLock> take(const std::filesystem::path& dir);
  // The same, failing with the system's error number, for a caller that
  // decides by the cause: EWOULDBLOCK when another holder has the hold,
  // ENOENT (ESTALE over NFS) when `dir` is gone.
  static std::expected<DossierLock, int> try_take(const std::filesystem::path& dir);

  DossierLock() = default;
  DossierLock(DossierLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), dev_(other.dev_), ino_(other.ino_) {}
  DossierLock& operator=(DossierLock&& other) noexcept;
  DossierLock(const DossierLock&) = delete;
  DossierLock& operator=(const DossierLock&) = delete;
  ~DossierLock() { release(); }

  explicit operator bool() const { return fd_ >= 0; }
  // Whether this is the hold on the folder `dir`: its lock file is the one
  // this hold locked.
  bool holds(const std::filesystem::path& dir) const;
  // After the folder holding the lock file was renamed to `dir` (the lock
  // stays with the open file): the hold is from now on the hold on `dir`.
  // False, with nothing changed, when `dir` does not hold this lock file.
  bool follow_rename(const std::filesystem::path& dir);
  // Removes the lock file, then drops the lock. Nothing when not held.
  void release();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// The refusal for a hold on `dir` that could not be taken for the system's
// error number `err`: kDossierHeldText when another holder has it (another
// process, or another hold of this one); kUnusableLockFileText and the lock
// file's path when that file is not a regular file; kLockFileNotWritableText
// or kLockFileOnReadOnlyMediumText and the path when it cannot be written;
// otherwise `Io` with the system's words (no inode or no descriptor left).
StorageError lock_refusal(const std::filesystem::path& dir, int err);

}  // namespace lumeth::storage
