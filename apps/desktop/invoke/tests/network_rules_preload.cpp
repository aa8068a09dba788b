// A preload library that gives a process two rules of the Linux NFS client,
// which a local disk does not have: rename flags are refused (EINVAL), as
// the NFS client refuses them, and an exclusive flock needs a descriptor
// open for writing (EBADF otherwise), since there flock is a whole-file
// fcntl lock (flock(2)). The tests start lumeth-invoke with it to see that
// dossiers can be made, opened and held on such a file system. Built without
// the sanitizers, so that it can be preloaded into a sanitized program.

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>

#include <cerrno>

extern "C" int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path,
                         unsigned int flags) noexcept {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return renameat(old_dir, old_path, new_dir, new_path);
}

extern "C" int flock(int fd, int operation) noexcept {
  if ((operation & LOCK_EX) != 0) {
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0 && (status & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
      return -1;
    }
  }
  using Flock = int (*)(int, int);
  static const auto next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  return next(fd, operation);
}
