// lumeth-invoke on file systems that are not a local disk. Under a preload
// library that gives the program two rules of the Linux NFS client (rename
// flags refused, an exclusive flock only on a descriptor open for writing),
// under those rules with hard links refused as well (VirtualBox shared
// folders, several FUSE back ends), and on a bindfs mount, a FUSE file
// system, wherever the machine allows one, the everyday steps work:
// creating, the demo, opening, an edit, an export and the list. A second
// process is still refused a held dossier, a staging folder is gathered only
// when its lock can be taken, and the dossiers and the demo are left holding
// their database alone.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "invoke_calls.hpp"

namespace {

using namespace lumeth::invoke_testing;

// The environment of a program with the NFS client's rules preloaded, and
// with `more` preloaded after them. A sanitized program wants its own runtime
// first among the libraries; it is told not to check, since the preloaded
// libraries carry no sanitizer.
std::vector<std::string> nfs_client_rules(const std::string& more = "") {
  const char* options = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + LUMETH_NETWORK_RULES + (more.empty() ? "" : ":" + more),
          std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
              "verify_asan_link_order=0"};
}

// The steps, by two processes on the data folder `home`, each with
// `environment`.
void run_everyday_steps(const fs::path& home, const std::vector<std::string>& environment) {
  const fs::path dossiers = home / "Orvane" / "Lumeth" / "dossiers";
  // A staging folder left by a killed creation, and one that a creation
  // under way elsewhere holds (its lock file locked here).
  const fs::path abandoned = dossiers / ".creating-abandonne";
  const fs::path under_way = dossiers / ".creating-en-cours";
  fs::create_directories(abandoned);
  fs::create_directories(under_way);
  const int held = ::open((under_way / "dossier.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  Invoke a(home, environment);
  const std::string id = ok(a, "dossier_create", {{"organization_name", "Atelier Sarn"}})["id"];
  ASSERT_FALSE(id.empty());
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(under_way / "dossier.lock"));
  EXPECT_EQ(ok(a, "demo_open")["organization"]["is_demo"], true);
  EXPECT_EQ(ok(a, "dossier_open", {{"id", id}})["organization"]["name"], "Atelier Sarn");
  ok(a, "role_upsert", {{"input", {{"display_name", "Gérante"}}}});
  ok(a, "transmission_export");
  const Json listed = ok(a, "dossier_list");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "demo");
  EXPECT_EQ(listed[1]["id"], id);

  Invoke b(home, environment);
  b.send(line("dossier_open", {{"id", id}}));
  EXPECT_EQ(b.receive(), "ERR " + kHeld);
  ok(b, "demo_open");
  a.send(line("demo_open"));
  EXPECT_EQ(a.receive(), "ERR " + kHeld);
  EXPECT_EQ(ok(b, "dossier_create_tpe_starter", {{"organization_name", "Atelier Corde"}})["capabilities"], 3);
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  // A FUSE file system keeps a file removed while open under a hidden name
  // until its last descriptor is released, which may come a moment after
  // the process ended: that name is the file system's, not a leftover.
  const auto left = [](const fs::path& dir) {
    std::vector<std::string> names = files_of(dir);
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".fuse_hidden"); });
    return names;
  };
  EXPECT_EQ(left(dossier_dir(home, id)), (std::vector<std::string>{"dossier.sqlite", "transmission-pack.md"}));
  EXPECT_EQ(left(home / "Orvane" / "Lumeth" / "demo"), std::vector<std::string>{"dossier.sqlite"});
  ::close(held);
}

TEST(NetworkFileSystems, TheEverydayStepsWorkUnderTheRulesOfTheNfsClient) {
  const TempDataHome home;
  run_everyday_steps(home.path(), nfs_client_rules());
}

TEST(NetworkFileSystems, TheEverydayStepsWorkWhereHardLinksAreRefusedToo) {
  const TempDataHome home;
  run_everyday_steps(home.path(), nfs_client_rules(LUMETH_NO_HARD_LINKS));
}

// Whether `name` is a program on PATH.
bool on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// `source` mounted at `point` through bindfs for the scope, when the machine
// allows it; unmounted on every way out.
class BindfsMount {
 public:
  BindfsMount(const fs::path& source, const fs::path& point) : point_(point) {
    const std::string mount = "bindfs '" + source.string() + "' '" + point.string() + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) return;
    struct statfs info{};
    constexpr long kFuseMagic = 0x65735546;
    mounted_ = true;
    if (::statfs(point.c_str(), &info) != 0 || info.f_type != kFuseMagic) unmount();
  }
  ~BindfsMount() { unmount(); }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;
  explicit operator bool() const { return mounted_; }

 private:
  void unmount() {
    if (!mounted_) return;
    const std::string command = "fusermount3 -u -z '" + point_.string() + "' 2>/dev/null || umount -l '" +
                                point_.string() + "' 2>/dev/null";
    static_cast<void>(std::system(command.c_str()));
    mounted_ = false;
  }
  fs::path point_;
  bool mounted_ = false;
};

TEST(NetworkFileSystems, TheEverydayStepsWorkOnABindfsMount) {
  if (!on_path("bindfs")) GTEST_SKIP() << "bindfs is not installed (scripts/setup installs it)";
  const TempDataHome source;
  const TempDataHome point;
  const BindfsMount mount(source.path(), point.path());
  if (!mount) GTEST_SKIP() << "this machine does not allow FUSE mounts here";
  run_everyday_steps(point.path(), {});
}

}  // namespace
