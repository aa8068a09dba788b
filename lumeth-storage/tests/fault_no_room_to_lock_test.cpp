// A creation or a first opening of the demo that cannot take its staging
// folder's lock: no inode left for the lock file (a small tmpfs with a few
// inodes, where the machine lets the test mount one), or no descriptor left
// to open it (a low limit of open files, on any machine). The failure is
// answered with its own words and leaves no staging folder behind; a folder
// that a builder killed before its lock left is gathered by the next list,
// even on a disk without an inode to spare; and once there is room, every
// dossier answered as created is listed and opens, and the demo opens
// seeded.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>

#include "fault_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// The staging folders under `data`, as paths relative to it.
std::vector<std::string> staging_folders(const std::filesystem::path& data) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".creating-") || name.starts_with(".seeding-")) {
      out.push_back(std::filesystem::relative(it->path(), data).string());
    }
  }
  return out;
}

// A failure a lack of room may cause: the system's words or the database's.
bool a_lack_of_room(const std::string& failure) {
  return failure.starts_with("io : ") || failure.starts_with("sqlite : ");
}

// Checks that every dossier answered as created is listed, and that every
// listed one opens.
void every_dossier_listed_opens(const std::filesystem::path& data, const std::vector<std::string>& created) {
  std::vector<std::string> ids;
  for (const auto& s : must(list_dossiers(data))) {
    ids.push_back(s.id);
    EXPECT_EQ(failure_text(open_dossier(data, s.id)), "<ok>") << s.id;
  }
  for (const auto& id : created) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " is lost";
}

// Rounds of `attempt` (each a creation and a first opening of the demo, the
// dossiers let go at once) until neither succeeds any more; every failure is
// checked to leave no staging folder. Answers the ids of the dossiers
// created.
using Attempt = std::function<void(const std::function<void()>&)>;
std::vector<std::string> create_and_open_until_refused(const std::filesystem::path& data, const Attempt& attempt) {
  std::vector<std::string> created;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string made;
    std::string opened;
    attempt([&] {
      auto dossier = create_dossier(data, "Atelier " + std::to_string(round));
      made = failure_text(dossier);
      if (dossier) created.push_back(dossier->summary.id);
    });
    EXPECT_TRUE(made == "<ok>" || a_lack_of_room(made)) << made;
    EXPECT_EQ(staging_folders(data), std::vector<std::string>{}) << "after the creation: " << made;
    attempt([&] { opened = failure_text(open_dossier(data, "demo")); });
    EXPECT_TRUE(opened == "<ok>" || a_lack_of_room(opened)) << opened;
    EXPECT_EQ(staging_folders(data), std::vector<std::string>{}) << "after the demo: " << opened;
    if (opened == "<ok>" && std::find(created.begin(), created.end(), "demo") == created.end()) {
      created.push_back("demo");
    }
    if (made != "<ok>" && opened != "<ok>") break;
  }
  return created;
}

TEST(NoInodeToSpare, NothingIsLeftBehindAndAListGathersWhatACrashLeft) {
  for (std::size_t inodes = 6; inodes <= 12; ++inodes) {
    SCOPED_TRACE(std::to_string(inodes) + " inodes");
    SmallDisk disk(4 * 1024 * 1024, inodes);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why() << ")";
    const auto data = disk.path();
    const auto created = create_and_open_until_refused(data, [](const std::function<void()>& step) { step(); });

    // A builder killed between making its folder and locking it, in the
    // dossiers and in the demo, on a disk that then has no inode to spare.
    disk.allow_inodes(inodes + 4);
    std::filesystem::create_directories(data / "demo");
    const auto killed_creation = data / "dossiers" / ".creating-interrompu";
    const auto killed_seeding = data / "demo" / ".seeding-interrompu";
    std::filesystem::create_directories(killed_creation);
    std::filesystem::create_directories(killed_seeding);
    for (int filler = 0; ::mkdir((data / ("plein-" + std::to_string(filler))).c_str(), 0755) == 0; ++filler) {
    }
    EXPECT_EQ(errno, ENOSPC);
    static_cast<void>(list_dossiers(data));
    EXPECT_EQ(staging_folders(data), std::vector<std::string>{}) << "after a list with no inode to spare";

    disk.allow_inodes(1000);
    every_dossier_listed_opens(data, created);
    EXPECT_EQ(must(open_dossier(data, "demo")).summary.organization_name, "Atelier Corlis");
  }
}

// Lowers the soft limit of open files of the process and takes every free
// descriptor under it but `spare`, for its lifetime.
class FewDescriptors {
 public:
  explicit FewDescriptors(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    for (; spare > 0 && !taken_.empty(); --spare) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~FewDescriptors() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST(NoDescriptorToSpare, NothingIsLeftBehindAndAllWorksOnceThereAreSome) {
  for (int spare = 0; spare <= 8; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " descriptors to spare");
    TempDir data;
    const auto created = create_and_open_until_refused(data.path(), [&](const std::function<void()>& step) {
      const FewDescriptors few(spare);
      step();
    });
    every_dossier_listed_opens(data.path(), created);
    must(create_dossier(data.path(), "Atelier après"));
    EXPECT_EQ(must(open_dossier(data.path(), "demo")).summary.organization_name, "Atelier Corlis");
  }
}

TEST(NoDescriptorToSpare, ACreationAnswersTheSystemsWordsAndLeavesNoStagingFolder) {
  TempDir data;
  must(create_dossier(data.path(), "Atelier d'abord"));
  std::string failure;
  {
    const FewDescriptors none(0);
    failure = failure_text(create_dossier(data.path(), "Atelier sans descripteur"));
  }
  EXPECT_EQ(failure, "io : " + std::generic_category().message(EMFILE));
  EXPECT_EQ(staging_folders(data.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumeth::storage
