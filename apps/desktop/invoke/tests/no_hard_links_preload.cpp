// A preload library that refuses hard links, as VirtualBox shared folders
// and several FUSE back ends do: link and linkat fail with EPERM, the answer
// link(2) gives where a file system does not support them. Preloaded beside
// the NFS client's rules (network_rules_preload.cpp), so that neither rename
// flags nor hard links can put a file in place without replacing. Built
// without the sanitizers, so that it can be preloaded into a sanitized
// program.

#include <unistd.h>

#include <cerrno>

extern "C" int link(const char*, const char*) noexcept {
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) noexcept {
  errno = EPERM;
  return -1;
}
